#include "common/ChunkReader.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace quillmere {
namespace {

// 0: the default.
std::atomic<std::size_t> chunkBytesForTests{0};

}  // namespace

std::size_t jobChunkBytes() {
    const std::size_t bytes = chunkBytesForTests.load(std::memory_order_relaxed);
    return bytes != 0 ? bytes : kDefaultChunkBytes;
}

ChunkBytesForTests::ChunkBytesForTests(std::size_t bytes) {
    chunkBytesForTests.store(std::max<std::size_t>(bytes, 1), std::memory_order_relaxed);
}

ChunkBytesForTests::~ChunkBytesForTests() {
    chunkBytesForTests.store(0, std::memory_order_relaxed);
}

bool PieceCursor::next(std::string_view& text) {
    if (m_next == m_end) {
        return false;
    }
    const char* piece = m_next;
    const auto available = static_cast<std::size_t>(m_end - piece);
    const std::size_t window = std::min(available, kMaxLineLength);
    const void* lineFeed = std::memchr(piece, '\n', window);
    const std::size_t length =
        lineFeed != nullptr
            ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - piece) + 1
            : window;
    m_next += length;
    // Cut: the limit ended it inside a line, and more of the file follows.
    m_lastPieceCut =
        lineFeed == nullptr && length == kMaxLineLength && (m_next != m_end || !m_last);
    const void* nul = std::memchr(piece, '\0', length);
    text = std::string_view(
        piece,
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - piece) : length);
    return true;
}

// The buffer holds a chunk's bytes and the bytes carried over from the last one; more than one
// piece, so that a chunk without a line feed still ends at a whole piece.
ChunkSource::ChunkSource(const InputFile& file, RunControl* control, std::size_t chunkBytes)
    : m_fd(file.fd()),
      m_control(control),
      m_capacity(std::max<std::size_t>(chunkBytes, 1) + kMaxLineLength + 1) {
    choosePositioned(m_fd);
    if (!m_positioned) {
        m_carry = std::make_unique_for_overwrite<char[]>(m_capacity);
    }
}

ChunkSource::ChunkSource(InputSource& source, RunControl* control, std::size_t chunkBytes)
    : m_control(control), m_capacity(std::max<std::size_t>(chunkBytes, 1) + kMaxLineLength + 1) {
    if (source.isPlain()) {
        m_fd = source.fd();
        choosePositioned(m_fd);
    }
    if (!m_positioned) {
        m_source = &source;
        m_carry = std::make_unique_for_overwrite<char[]>(m_capacity);
    }
}

void ChunkSource::choosePositioned(int fd) {
    struct stat status {};
    // A regular file that tells no size (those of /proc and /sys, some FUSE ones) may still
    // hold text: it is read to its end, as a pipe is.
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        return;
    }
    // The descriptor may stand after a byte-order mark: the text starts there.
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    if (start < 0) {
        return;
    }
    m_positioned = true;
    m_offset = static_cast<std::uint64_t>(start);
    m_size = static_cast<std::uint64_t>(status.st_size);
    reserveRegion();
}

ssize_t ChunkSource::read(char* out, std::size_t size) {
    if (m_source != nullptr) {
        const ssize_t n = m_source->read(out, size);
        if (n < 0) {
            m_error = m_source->error();
        }
        // Progress counts the file's own bytes: for a compressed one, the compressed bytes.
        const std::uint64_t consumed = m_source->bytesConsumed();
        addBytesDone(m_control, consumed - m_consumedSeen);
        m_consumedSeen = consumed;
        return n;
    }
    for (;;) {
        const ssize_t n = ::read(m_fd, out, size);
        if (n >= 0 || errno != EINTR) {
            if (n < 0) {
                m_error = systemReadError(errno);
            } else {
                addBytesDone(m_control, static_cast<std::uint64_t>(n));
            }
            return n;
        }
    }
}

ReadError ChunkSource::error() const {
    const std::lock_guard<std::mutex> lock(m_errorLock);
    return m_error;
}

void ChunkSource::failFill(const ReadError& error) {
    const std::lock_guard<std::mutex> lock(m_errorLock);
    if (!m_fillFailed.load(std::memory_order_relaxed)) {
        m_error = error;
    }
    m_fillFailed.store(true, std::memory_order_relaxed);
}

ChunkSource::~ChunkSource() {
    if (m_region != nullptr) {
        ::munmap(m_region, m_regionBytes);
    }
}

// A large file's buffers are slices of one region that asks for huge pages: a fresh buffer then
// costs a few huge-page faults instead of one fault per 4 KiB page.
void ChunkSource::reserveRegion() {
    constexpr std::uint64_t kHugePage = std::uint64_t{2} << 20;
    if (m_size < m_offset || m_size - m_offset < 4 * std::uint64_t{m_capacity} ||
        m_capacity < kHugePage / 4) {
        return;
    }
    // No more buffers are in use at once than the pipeline has tokens.
    const auto tokens =
        static_cast<std::uint64_t>(2 * oneapi::tbb::this_task_arena::max_concurrency());
    const std::uint64_t slots = std::min(tokens, (m_size - m_offset) / m_capacity + 1);
    const std::uint64_t bytes = (slots * m_capacity + kHugePage - 1) / kHugePage * kHugePage;
    void* region =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
        return;
    }
    static_cast<void>(::madvise(region, bytes, MADV_HUGEPAGE));
    m_region = static_cast<char*>(region);
    m_regionBytes = bytes;
    m_regionSlots = static_cast<std::size_t>(slots);
}

char* ChunkSource::takeBuffer() {
    const std::lock_guard lock(m_freeLock);
    if (!m_free.empty()) {
        char* buffer = m_free.back();
        m_free.pop_back();
        return buffer;
    }
    if (m_regionUsed < m_regionSlots) {
        return m_region + m_capacity * m_regionUsed++;
    }
    m_owned.push_back(std::make_unique_for_overwrite<char[]>(m_capacity));
    return m_owned.back().get();
}

void ChunkSource::recycle(char* buffer) {
    if (buffer == nullptr) {
        return;
    }
    const std::lock_guard lock(m_freeLock);
    m_free.push_back(buffer);
}

bool ChunkSource::next(ChunkTicket& ticket) {
    if (m_done) {
        return false;
    }
    return m_positioned ? nextPositioned(ticket) : nextRead(ticket);
}

namespace {

// Reads bytes [offset, offset + size) of `fd` into `out`: how many there were (fewer at the end
// of the file), -1 on a read error.
ssize_t readAt(int fd, char* out, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// The bytes read before a planned chunk end to look for the last line feed; a longer line is
// looked through in steps of this size.
constexpr std::size_t kProbeBytes = 4096;

}  // namespace

// The chunk is what a serial read of m_capacity bytes from m_offset would cut: up to the last
// line feed in those bytes, or whole pieces when they hold none; all that is left when the file
// ends before them.
bool ChunkSource::nextPositioned(ChunkTicket& ticket) {
    if (stopRequested(m_control) || fillFailed()) {
        m_done = true;
        m_status = fillFailed() ? ReadStatus::ReadFailed : ReadStatus::Stopped;
        return false;
    }
    const auto fail = [this](int code) {
        m_done = true;
        m_status = ReadStatus::ReadFailed;
        const std::lock_guard<std::mutex> lock(m_errorLock);
        m_error = systemReadError(code);
        return false;
    };
    const std::uint64_t windowEnd = m_offset + m_capacity;
    if (windowEnd > m_size) {
        // The file may have grown since it was last looked at.
        struct stat status {};
        if (::fstat(m_fd, &status) != 0) {
            return fail(errno);
        }
        m_size = static_cast<std::uint64_t>(status.st_size);
    }
    if (windowEnd > m_size) {
        m_done = true;
        m_status = ReadStatus::Done;
        if (m_size <= m_offset) {
            return false;
        }
        ticket = ChunkTicket{
            nullptr, Chunk{nullptr, static_cast<std::size_t>(m_size - m_offset), m_index++, true},
            m_offset, false};
        m_offset = m_size;
        return true;
    }
    if (m_probe == nullptr) {
        m_probe = std::make_unique_for_overwrite<char[]>(kProbeBytes);
    }
    // Look back from the window's end for its last line feed.
    std::uint64_t probeEnd = windowEnd;
    std::uint64_t end = 0;
    bool lineFeedEnd = false;
    while (probeEnd > m_offset) {
        const std::uint64_t probeStart =
            probeEnd - std::min<std::uint64_t>(kProbeBytes, probeEnd - m_offset);
        const auto size = static_cast<std::size_t>(probeEnd - probeStart);
        const ssize_t got = readAt(m_fd, m_probe.get(), size, probeStart);
        if (got != static_cast<ssize_t>(size)) {
            // A read error, or the file shrank under the window: no sound cut can be made.
            return fail(got < 0 ? errno : ESTALE);
        }
        if (const void* lineFeed = ::memrchr(m_probe.get(), '\n', size)) {
            end = probeStart +
                  static_cast<std::uint64_t>(static_cast<const char*>(lineFeed) - m_probe.get()) +
                  1;
            lineFeedEnd = true;
            break;
        }
        probeEnd = probeStart;
    }
    if (!lineFeedEnd) {
        // No line feed: whole pieces of kMaxLineLength bytes, each with a byte behind it.
        end = m_offset + (m_capacity - 1) / kMaxLineLength * kMaxLineLength;
    }
    ticket = ChunkTicket{nullptr,
                         Chunk{nullptr, static_cast<std::size_t>(end - m_offset), m_index++, false},
                         m_offset, lineFeedEnd};
    m_offset = end;
    return true;
}

bool ChunkSource::fill(ChunkTicket& ticket) {
    if (!m_positioned) {
        return true;
    }
    char* data = takeBuffer();
    ticket.buffer = data;
    ticket.chunk.data = data;
    const ssize_t got = readAt(m_fd, data, ticket.chunk.size, ticket.offset);
    if (got > 0) {
        addBytesDone(m_control, static_cast<std::uint64_t>(got));
    }
    // Fewer bytes than planned, or no line feed where one was: the file changed under the read.
    if (got != static_cast<ssize_t>(ticket.chunk.size) ||
        (ticket.lineFeedEnd && data[ticket.chunk.size - 1] != '\n')) {
        failFill(systemReadError(got < 0 ? errno : ESTALE));
        return false;
    }
    return true;
}

bool ChunkSource::nextRead(ChunkTicket& ticket) {
    char* data = takeBuffer();
    std::memcpy(data, m_carry.get(), m_carrySize);
    std::size_t filled = m_carrySize;
    bool eof = false;
    bool readOnce = false;
    // A pipe gives what it has, and that is judged before waiting for more, once it holds a
    // whole piece.
    while (filled < m_capacity && !eof && (!readOnce || filled <= kMaxLineLength)) {
        // Once per block, as LineReader: a stop takes effect before the next read.
        if (stopRequested(m_control)) {
            break;
        }
        const ssize_t n = read(data + filled, m_capacity - filled);
        if (n < 0) {
            m_done = true;
            m_status = ReadStatus::ReadFailed;
            recycle(data);
            return false;
        }
        eof = n == 0;
        readOnce = true;
        filled += static_cast<std::size_t>(n);
    }
    // What was read while a stop came is not judged: the run ends with the chunks before it.
    if (!eof && stopRequested(m_control)) {
        m_done = true;
        m_status = ReadStatus::Stopped;
        recycle(data);
        return false;
    }
    std::size_t cut = filled;
    if (!eof) {
        const void* lastLineFeed = ::memrchr(data, '\n', filled);
        if (lastLineFeed != nullptr) {
            cut = static_cast<std::size_t>(static_cast<const char*>(lastLineFeed) - data) + 1;
        } else {
            // No line feed: the chunk is whole pieces of kMaxLineLength bytes from its start,
            // each with a byte behind it (the buffer holds more than one piece).
            cut = (filled - 1) / kMaxLineLength * kMaxLineLength;
        }
    }
    m_carrySize = filled - cut;
    std::memcpy(m_carry.get(), data + cut, m_carrySize);
    if (eof) {
        m_done = true;
        m_status = ReadStatus::Done;
    }
    if (cut == 0) {
        recycle(data);
        return false;
    }
    ticket = ChunkTicket{data, Chunk{data, cut, m_index++, eof}, 0, false};
    return true;
}

}  // namespace quillmere
