#include "common/LineReader.h"

#include "common/InputSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quillmere {
namespace {

// Large enough that read(2) costs nothing per line; small enough to stay in L2 cache.
constexpr std::size_t kBlockSize = 256 * 1024;

}  // namespace

InputFile::InputFile(InputFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_openError(other.m_openError) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_openError = other.m_openError;
    }
    return *this;
}

InputFile::~InputFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

InputFile InputFile::open(const char* path, const RunControl* control) {
    if (path == nullptr || *path == '\0') {
        return InputFile{-1, ENOENT};
    }
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR && !stopRequested(control));
    if (fd < 0) {
        return InputFile{-1, errno};
    }
    InputFile file{fd};
    struct stat info {};
    // open(2) succeeds on a directory; a directory is not a list file.
    if (::fstat(fd, &info) != 0) {
        return InputFile{-1, errno};
    }
    if (S_ISDIR(info.st_mode)) {
        return InputFile{-1, EISDIR};
    }
    return file;
}

LineReader::LineReader(const InputFile& file, RunControl* control)
    : m_fd(file.fd()),
      m_control(control),
      m_buffer(std::make_unique_for_overwrite<char[]>(kBlockSize)) {}

LineReader::LineReader(InputSource& source, RunControl* control)
    : m_fd(source.fd()),
      m_control(control),
      m_source(source.isPlain() ? nullptr : &source),
      m_buffer(std::make_unique_for_overwrite<char[]>(kBlockSize)) {}

LineReader::Status LineReader::refill() {
    if (m_begin != 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    while (!m_eof && m_end <= kMaxLineLength) {
        // Once per block: a stop request ends the reading before the next block, so a stop
        // takes effect within one block of where it was asked for.
        if (stopRequested(m_control)) {
            return Status::Stopped;
        }
        const ssize_t n = m_source != nullptr
                              ? m_source->read(m_buffer.get() + m_end, kBlockSize - m_end)
                              : ::read(m_fd, m_buffer.get() + m_end, kBlockSize - m_end);
        if (n < 0) {
            // A decoder retries interrupted reads itself; its -1 is final.
            if (m_source == nullptr && errno == EINTR) {
                continue;
            }
            m_error = m_source != nullptr ? m_source->error() : systemReadError(errno);
            return Status::Error;
        }
        if (n == 0) {
            m_eof = true;
        }
        m_end += static_cast<std::size_t>(n);
        if (m_source != nullptr) {
            const std::uint64_t consumed = m_source->bytesConsumed();
            addBytesDone(m_control, consumed - m_consumedSeen);
            m_consumedSeen = consumed;
        } else {
            addBytesDone(m_control, static_cast<std::uint64_t>(n));
        }
    }
    return Status::Piece;
}

LineReader::Status LineReader::next(std::string_view& text) {
    if (m_failure != Status::Piece) {
        return m_failure;
    }
    m_lastPieceCut = false;
    if (m_end - m_begin <= kMaxLineLength && !m_eof) {
        const Status refilled = refill();
        if (refilled != Status::Piece) {
            m_failure = refilled;
            return refilled;
        }
    }
    const std::size_t available = m_end - m_begin;
    if (available == 0) {
        return Status::End;
    }
    const char* piece = m_buffer.get() + m_begin;
    const std::size_t window = available < kMaxLineLength ? available : kMaxLineLength;
    const void* lineFeed = std::memchr(piece, '\n', window);
    const std::size_t length =
        lineFeed != nullptr
            ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - piece) + 1
            : window;
    m_begin += length;
    // Only a full window without a line feed can be cut, and refill buffers one byte more than
    // a window unless the file ends: bytes left over mean the line goes on.
    m_lastPieceCut = lineFeed == nullptr && length == kMaxLineLength && m_begin < m_end;
    const void* nul = std::memchr(piece, '\0', length);
    text = std::string_view(
        piece,
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - piece) : length);
    return Status::Piece;
}

}  // namespace quillmere
