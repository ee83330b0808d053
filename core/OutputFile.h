// The export's output file, written so that a failure loses nothing: the bytes written become
// the file's content only when `commit` succeeds; on any failure, and when the object goes away
// uncommitted, the file is as it was before `open`.
//
// Replace mode (a regular file, or no file yet): the bytes go to a temporary file beside the
// target, created exclusively (O_CREAT | O_EXCL | O_NOFOLLOW, so a link planted at its name is
// never followed) under a random name; `commit` gives it the target's permission bits (and,
// where allowed, its owner), closes it and renames it over the target. A new file gets 0666 less
// the umask, as creating it directly would. A symbolic link at the path is followed: the file it
// points to is replaced and the link stays. Replacing needs a writable directory, and a file the
// caller could not open for writing is not replaced either. Hard links to the old file keep the
// old content. Append mode: the bytes go to the end of the file; a failure truncates it back to
// its previous length, or removes it if `open` created it. A target that is not a regular file (a
// device, a pipe, also behind a link such as /dev/stdout) is written in place in either mode;
// nothing can be undone there. A directory, an empty path or a missing directory cannot be
// opened. No temporary file is left behind on any path the process survives.
//
// A file-size limit (RLIMIT_FSIZE) is a write failure like any other: each write holds SIGXFSZ
// blocked on its thread, so the signal cannot end the process with the temporary file in place.
//
// One OutputFile belongs to one thread; it holds no global state. Tested by
// tests/core/output_file_test.cpp and, through the writer, tests/core/list_writer_test.cpp.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quillmere {

// Source of the random part of temporary file names; replaceable so that the tests can plant a
// link at the very name that will be tried first.
using TempSaltSource = std::function<std::uint64_t()>;

// Random 64 bits from the system's generator.
[[nodiscard]] std::uint64_t randomTempSalt();

// The temporary name (no directory) tried for the target file name `base` with `salt`: hidden,
// shortened to stay within the file-name limit.
[[nodiscard]] std::string tempNameFor(std::string_view base, std::uint64_t salt);

class OutputFile {
public:
    enum class Mode { Replace, Append };

    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Undoes everything when not committed (see the first comment).
    ~OutputFile();

    // Opens the output at `path` (NUL-terminated). Returns an OutputFile that is not open when it
    // cannot be opened; nothing has changed on disk then. Throws only std::bad_alloc, with
    // nothing left on disk.
    [[nodiscard]] static OutputFile open(const char* path, Mode mode,
                                         const TempSaltSource& salts = randomTempSalt);

    // Standard output, written where it is (a copy of descriptor 1, as for a device): what
    // "-o -" writes to. Nothing can be undone there. Not open when descriptor 1 is closed.
    [[nodiscard]] static OutputFile standardOutput();

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }

    // Writes all `size` bytes. False on any failure; the file is then failed for good and only
    // the destructor's undo remains.
    [[nodiscard]] bool write(const char* data, std::size_t size);

    // Makes the written bytes the output: closes (and in replace mode renames). False on any
    // failure, after which the output is as it was before `open`.
    [[nodiscard]] bool commit();

private:
    enum class Kind { Temporary, Appended, InPlace };

    void discard() noexcept;

    int m_fd = -1;
    int m_dirFd = -1;  // the target's directory (Temporary and Appended)
    Kind m_kind = Kind::InPlace;
    std::string m_base;           // the target's name in m_dirFd
    std::string m_tempName;       // Temporary: the temporary file's name in m_dirFd
    off_t m_previousLength = -1;  // Appended: the length to restore; -1 once nothing to undo
    bool m_created = false;       // Appended: `open` created the file
    bool m_replacesFile = false;  // Temporary: a file existed, whose mode and owner follow
    mode_t m_targetMode = 0;
    uid_t m_targetUid = 0;
    gid_t m_targetGid = 0;
    bool m_failed = false;
};

}  // namespace quillmere
