#include "common/ChunkReader.h"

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
      m_capacity(std::max<std::size_t>(chunkBytes, 1) + kMaxLineLength + 1),
      m_carry(std::make_unique_for_overwrite<char[]>(m_capacity)) {}

ChunkSource::ChunkSource(InputSource& source, RunControl* control, std::size_t chunkBytes)
    : m_source(&source),
      m_control(control),
      m_capacity(std::max<std::size_t>(chunkBytes, 1) + kMaxLineLength + 1),
      m_carry(std::make_unique_for_overwrite<char[]>(m_capacity)) {}

ssize_t ChunkSource::read(char* out, std::size_t size) {
    if (m_source != nullptr) {
        return m_source->read(out, size);
    }
    for (;;) {
        const ssize_t n = ::read(m_fd, out, size);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

void ChunkSource::recycle(char* buffer) {
    if (buffer == nullptr) {
        return;
    }
    const std::lock_guard lock(m_freeLock);
    for (auto& owned : m_all) {
        if (owned.get() == buffer) {
            m_free.push_back(std::move(owned));
            owned = nullptr;
            break;
        }
    }
    std::erase(m_all, nullptr);
}

char* ChunkSource::next(Chunk& chunk) {
    if (m_done) {
        return nullptr;
    }
    std::unique_ptr<char[]> buffer;
    {
        const std::lock_guard lock(m_freeLock);
        if (!m_free.empty()) {
            buffer = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    if (buffer == nullptr) {
        buffer = std::make_unique_for_overwrite<char[]>(m_capacity);
    }
    char* data = buffer.get();
    std::memcpy(data, m_carry.get(), m_carrySize);
    std::size_t filled = m_carrySize;
    bool eof = false;
    bool readOnce = false;
    // A regular file fills the buffer with one read; a pipe gives what it has, and that is judged
    // before waiting for more, once it holds a whole piece.
    while (filled < m_capacity && !eof && (!readOnce || filled <= kMaxLineLength)) {
        // Once per block, as LineReader: a stop takes effect before the next read.
        if (stopRequested(m_control)) {
            break;
        }
        const ssize_t n = read(data + filled, m_capacity - filled);
        if (n < 0) {
            m_done = true;
            m_status = ChunkStatus::Error;
            return nullptr;
        }
        eof = n == 0;
        readOnce = true;
        filled += static_cast<std::size_t>(n);
        addBytesDone(m_control, static_cast<std::uint64_t>(n));
    }
    // What was read while a stop came is not judged: the run ends with the chunks before it.
    if (!eof && stopRequested(m_control)) {
        m_done = true;
        m_status = ChunkStatus::Stopped;
        const std::lock_guard lock(m_freeLock);
        m_free.push_back(std::move(buffer));
        return nullptr;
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
        m_status = ChunkStatus::End;
    }
    if (cut == 0) {
        const std::lock_guard lock(m_freeLock);
        m_free.push_back(std::move(buffer));
        return nullptr;
    }
    chunk = Chunk{data, cut, m_index++, eof};
    const std::lock_guard lock(m_freeLock);
    m_all.push_back(std::move(buffer));
    return data;
}

}  // namespace quillmere
