// An input list as the readers see it: the file's text, whatever form it came in.
//
// `InputSource::open` looks at the first bytes of the file, never at its name, and decides:
// - gzip (also several members one after another), bzip2, xz and zstd streams are decompressed,
//   and the entries of a zip archive are read in archive order as one text, with a line feed put
//   between two entries where the first does not end with one (so line numbers run on across
//   entries); all through libarchive. A damaged or truncated stream is a read error.
// - a text (also a decompressed one) that starts with a UTF-16 byte-order mark, little- or
//   big-endian, is converted to UTF-8 (a lone surrogate or a dangling last byte becomes U+FFFD);
//   a UTF-8 byte-order mark at the start is dropped, so it is not part of the first line.
// - anything else is plain: its bytes as they are.
// A plain regular file is handed to the reader as its descriptor, positioned at its first byte
// after any UTF-8 mark (`isPlain`): reading it costs what reading the file costs. Every other
// source is read with `read`.
//
// The path "-" reads the bytes of standard input that the caller collected once beforehand
// (StandardInput), when the caller gives them; otherwise it is a file name like any other.
// One source belongs to one thread. Tested by tests/common/input_source_test.cpp.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/LineReader.h"

namespace quillmere {

// Standard input, read to its end once, so that every reader of "-" in one run (the
// verification and the export of verify-export, or "-" named twice) sees the same text.
struct StandardInput {
    std::string bytes;
    bool failed = false;  // a read failed: "-" then cannot be read
};

// Reads `fd` to its end. A read error sets `failed` (and keeps what was read before it); so does a
// stop request of `control` (may be null) that a signal brings while a read waits.
[[nodiscard]] StandardInput readStandardInput(int fd, const RunControl* control = nullptr);

// One stage of decoding; the implementations live in InputSource.cpp.
class ByteStage {
public:
    virtual ~ByteStage() = default;
    // Up to `size` bytes into `out`: their number, 0 at the end, -1 on a read error.
    virtual ssize_t read(char* out, std::size_t size) = 0;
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
    // looks at its first bytes. Not open when the file cannot be opened. A read error while
    // looking makes an open source whose reads fail. A wait for a pipe (to open it, or in a read)
    // that a signal interrupts ends as a failure when `control` (may be null, must outlive the
    // source) asks to stop. Throws only std::bad_alloc.
    [[nodiscard]] static InputSource open(const char* path,
                                          const StandardInput* standardInput = nullptr,
                                          const RunControl* control = nullptr);

    [[nodiscard]] bool isOpen() const { return m_open; }
    // True when the text is the file's own bytes, read from `fd()` at its current offset.
    [[nodiscard]] bool isPlain() const { return m_open && !m_stage; }
    [[nodiscard]] int fd() const { return m_file.fd(); }
    // What the first bytes said (before any text-encoding step).
    [[nodiscard]] InputContent content() const { return m_content; }

    // Decoded text (any source): up to `size` bytes, 0 at the end, -1 on a read error (every
    // later call fails too).
    [[nodiscard]] ssize_t read(char* out, std::size_t size);

private:
    InputFile m_file;
    std::unique_ptr<ByteStage> m_stage;
    InputContent m_content = InputContent::Plain;
    bool m_open = false;
    const RunControl* m_control = nullptr;
};

// The narrow paths of `paths` when each names a regular file ("-" does not): such files may be
// read at once. Pipes and the like are read one after another, as their writers may wait for that.
[[nodiscard]] std::optional<std::vector<std::string>> regularFilePaths(
    std::span<const std::u16string> paths);

}  // namespace quillmere
