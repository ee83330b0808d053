// An input list as the readers see it: the file's text, whatever form it came in.
//
// `InputSource::open` looks at the first bytes of the file, never at its name, and decides:
// - gzip, bzip2, xz and zstd streams (each of one or more members) are decompressed by
//   common/StreamDecoders.h, which checks all their integrity data; the entries of a zip archive
//   (libarchive, which checks each entry's CRC; its end record is checked here) are each decoded
//   on their own as a file is and read in archive order as one text, with a line feed put between
//   two entries where the first does not end with one (so line numbers run on across entries).
//   Compressed data inside compressed data or in a zip entry is decoded again, in any order, up
//   to 8 levels. A damaged, cut or padded stream is a read error, with its reason
//   (common/ReadError.h); so is an input shorter than a magic number and equal to its front.
// - a text (also a decompressed one) that starts with a UTF-16 byte-order mark, little- or
//   big-endian, is converted to UTF-8 when it is UTF-16 by content: an even length after the mark
//   and at least half of the first 512 code units in U+0001-U+007F (a lone surrogate becomes
//   U+FFFD). A stream whose length is not known is judged by its first 1,024 bytes after the
//   mark; if it then ends in half a code unit, that is a read error. Any other text is plain,
//   marks included. A UTF-8 byte-order mark at the start is dropped, so it is not part of the
//   first line.
// - anything else is plain: its bytes as they are.
// A plain regular file is handed to the reader as its descriptor, positioned at its first byte
// after any UTF-8 mark (`isPlain`): reading it costs what reading the file costs. Every other
// source is read with `read`, and counts the file's bytes it took (`bytesConsumed`) for progress.
//
// The path "-" reads the run's StandardInput, when the caller gives one; otherwise it is a file
// name like any other. One source belongs to one thread. Tested by
// tests/common/input_source_test.cpp and, through the program, tests/cli/decoding_test.cpp.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/LineReader.h"
#include "common/ReadError.h"

namespace quillmere {

// Standard input as every reader of "-" in one run sees it: read as a stream, a block at a time,
// never whole into memory. When the run reads "-" more than once (`keep`: the verification and
// the export of verify-export, or "-" named twice), the bytes that the first reader takes are
// also written to an unlinked temporary file (in $TMPDIR, else /tmp) that the later readers read
// back, so that each of them sees the same bytes. The readers of one run may read at once from
// any threads. Not movable: the sources that read it point at it.
class StandardInput {
public:
    // Reads the descriptor `fd` (a read that a signal interrupts fails when `control`, may be
    // null, asks to stop), or the stream `in`.
    StandardInput(int fd, bool keep, const RunControl* control = nullptr);
    StandardInput(std::istream& in, bool keep);
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;
    ~StandardInput();

    // Up to `size` bytes of the input from `offset` (a reader's own count of what it read): their
    // number, 0 at the end, -1 on a read error (then `error` says why; every later read fails).
    [[nodiscard]] ssize_t readAt(std::uint64_t offset, char* out, std::size_t size,
                                 ReadError& error);

private:
    ssize_t readFresh(char* out, std::size_t size);

    int m_fd = -1;
    std::istream* m_stream = nullptr;
    bool m_keep;
    const RunControl* m_control = nullptr;
    std::mutex m_lock;
    int m_spool = -1;         // the kept bytes, or -1
    std::uint64_t m_read = 0;  // bytes taken from the input
    bool m_ended = false;
    ReadError m_error;
};

// One stage of decoding; the implementations live in InputSource.cpp and StreamDecoders.cpp.
class ByteStage {
public:
    virtual ~ByteStage() = default;
    // Up to `size` bytes into `out`: their number, 0 at the end, -1 on a read error.
    virtual ssize_t read(char* out, std::size_t size) = 0;
    // Why the last read returned -1.
    [[nodiscard]] const ReadError& error() const { return m_error; }

protected:
    ReadError m_error;
};

enum class InputContent { Plain, Gzip, Bzip2, Xz, Zstd, Zip };

class InputSource {
public:
    InputSource() = default;
    InputSource(InputSource&&) noexcept = default;
    InputSource& operator=(InputSource&&) noexcept = default;
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;
    ~InputSource();

    // Opens `path` as InputFile::open does ("-" reads `standardInput` when it is not null) and
    // looks at its first bytes. Not open when the file cannot be opened (`error` says why). A read
    // error while looking makes an open source whose reads fail. A wait for a pipe (to open it,
    // or in a read) that a signal interrupts ends as a failure when `control` (may be null, must
    // outlive the source) asks to stop. Throws only std::bad_alloc.
    [[nodiscard]] static InputSource open(const char* path, StandardInput* standardInput = nullptr,
                                          const RunControl* control = nullptr);

    [[nodiscard]] bool isOpen() const { return m_open; }
    // True when the text is the file's own bytes, read from `fd()` at its current offset.
    [[nodiscard]] bool isPlain() const { return m_open && !m_stage; }
    [[nodiscard]] int fd() const { return m_file.fd(); }
    // What the first bytes of a regular file said (before any text-encoding step; a file cut
    // inside a magic number names that format); Plain for a pipe or standard input.
    [[nodiscard]] InputContent content() const { return m_content; }

    // Decoded text (any source): up to `size` bytes, 0 at the end, -1 on a read error (every
    // later call fails too).
    [[nodiscard]] ssize_t read(char* out, std::size_t size);

    // Why the source is not open, or why its last read failed.
    [[nodiscard]] ReadError error() const;

    // The bytes of the file (or of standard input) taken so far by a source that is not plain,
    // compressed bytes for a compressed file: what its progress is counted in.
    [[nodiscard]] std::uint64_t bytesConsumed() const { return m_consumed ? *m_consumed : 0; }

private:
    InputFile m_file;
    std::unique_ptr<ByteStage> m_stage;
    std::unique_ptr<std::uint64_t> m_consumed;  // kept where the lowest stage counts
    InputContent m_content = InputContent::Plain;
    bool m_open = false;
    ReadError m_error;  // why a plain read failed, or the file did not open
    const RunControl* m_control = nullptr;
};

// The narrow paths of `paths` when each names a regular file ("-" does not): such files may be
// read at once. Pipes and the like are read one after another, as their writers may wait for that.
[[nodiscard]] std::optional<std::vector<std::string>> regularFilePaths(
    std::span<const std::u16string> paths);

}  // namespace quillmere
