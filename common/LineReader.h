// Reading list files in the pieces that a line read of at most 1,023 bytes gives.
//
// The verifier and the loader judge a file piece by piece, where a piece is what one `fgets`
// into a 1,024-byte buffer would return: the bytes up to and including the next line feed, but
// at most kMaxLineLength of them; the last piece of a file needs no line feed. A piece's text,
// as the grammars see it, ends at its first NUL byte. Line numbers count pieces, not physical
// lines: a line of 1,500 bytes is two pieces and takes two numbers.
//
// A piece is *cut* when the length limit ended it inside a line: it holds kMaxLineLength bytes,
// does not end in a line feed, and more bytes of the file follow it. Its end is then no line end
// of the file, so an address at its end may be only the front of the address written (a /24 read
// as /2); the jobs take nothing from a cut piece as if it were whole. The last piece of a file is
// never cut.
//
// LineReader reads the file in large blocks with read(2) and cuts the pieces out of its buffer
// without a copy or a system call per piece. A read error is reported as such, never taken for
// the end of the file, and its reason kept (`error`). With a RunControl, each block read first
// checks for a stop request and then adds its bytes to the progress: the bytes of the file taken,
// so compressed bytes for a compressed file. One reader belongs to one thread.
// Tested by tests/common/common_test.cpp and tests/common/line_reader_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/ReadError.h"
#include "common/RunControl.h"

namespace quillmere {

class InputSource;

inline constexpr std::size_t kMaxLineLength = 1023;

// Owns one file descriptor opened for reading; closes it on destruction. Move-only.
class InputFile {
public:
    InputFile() = default;
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens `path` for reading. Fails (returns an InputFile that is not open) when the file
    // cannot be opened, and for a path that names a directory or is empty.
    // Opening a pipe waits for its writer; a signal that interrupts the wait (EINTR) ends it
    // when `control` (may be null) asks to stop.
    [[nodiscard]] static InputFile open(const char* path, const RunControl* control = nullptr);

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    [[nodiscard]] int fd() const { return m_fd; }
    // Why `open` failed: an errno value (EISDIR for a directory, ENOENT for an empty path).
    [[nodiscard]] int openError() const { return m_openError; }

private:
    explicit InputFile(int fd, int openError = 0) : m_fd(fd), m_openError(openError) {}
    int m_fd = -1;
    int m_openError = 0;
};

class LineReader {
public:
    enum class Status { Piece, End, Error, Stopped };

    // Reads from `file`, which must be open and must outlive the reader, as must `control`
    // (null: never stopped, no progress kept).
    explicit LineReader(const InputFile& file, RunControl* control = nullptr);
    // Reads the text of `source` (common/InputSource.h), which must be open and outlive the
    // reader: a plain source straight from its descriptor, any other through its decoder.
    explicit LineReader(InputSource& source, RunControl* control = nullptr);

    // The next piece. On Piece, `text` is the piece's text up to its first NUL (possibly empty),
    // valid until the next call. End: the file is exhausted. Error: a read failed; the rest of
    // the file cannot be known, and every later call returns Error too. Stopped: a stop was
    // requested before the next block was read; every later call returns Stopped too.
    [[nodiscard]] Status next(std::string_view& text);

    // Whether the piece that `next` returned last was cut (see the first comment).
    [[nodiscard]] bool lastPieceCut() const { return m_lastPieceCut; }

    // Why `next` returned Error.
    [[nodiscard]] const ReadError& error() const { return m_error; }

private:
    // Moves the unread bytes to the front and reads until more than one piece's worth of bytes
    // is buffered (so that a full piece knows whether bytes follow it) or the file ends. Error on
    // a read error, Stopped at a stop request, else Piece.
    Status refill();

    int m_fd;
    RunControl* m_control;
    InputSource* m_source = nullptr;  // null: read m_fd directly
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_eof = false;
    Status m_failure = Status::Piece;  // Error or Stopped once the reader can go no further
    ReadError m_error;
    std::uint64_t m_consumedSeen = 0;  // a decoded source's bytesConsumed, as last added
    bool m_lastPieceCut = false;
};

}  // namespace quillmere
