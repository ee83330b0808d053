// The export's output file, written so that a failure loses nothing: the bytes written become
// the file's content only when `commit` succeeds; on any failure, on a stop request, and when the
// object goes away uncommitted, the file is as it was before `open`.
//
// A regular file (or no file yet) is never changed in place. The new content goes to a temporary
// file beside the target, `.NAME.<16 hex digits>.tmp`, created exclusively (O_CREAT | O_EXCL |
// O_NOFOLLOW, so a link planted at its name is never followed) under a random name; `commit`
// gives it the target's permission bits (and, where allowed, its owner), flushes it to disk
// (fsync), renames it over the target and flushes the directory, as an editor's safe save does.
// A kill at any moment, SIGKILL and power loss included, leaves the old file or the complete new
// one (after SIGKILL possibly the temporary file too). Replace mode: the temporary file holds the
// bytes written. Append mode: it holds the old content, then, when the old file is not empty and
// its last byte is not LF, CR LF, then the bytes written; an append of no bytes leaves the file
// untouched. Where no temporary file can be made beside an existing target (a directory without
// write permission) or the target cannot be read, Append writes in place instead and a failure
// cuts the file back to its previous length (this path has no protection against SIGKILL).
//
// A new file gets 0666 less the umask, as creating it directly would. A symbolic link at the path
// is followed: the file it points to is replaced and the link stays. Replacing needs a writable
// directory, and a file the caller could not open for writing is not replaced either (root may
// write any file, so for root a read-only file is replaced). Hard links to the old file keep the
// old content. A target that is not a regular file (a device, a pipe, also behind a link such as
// /dev/stdout) is written in place in either mode; nothing can be undone there. A directory, an
// empty path or a missing directory cannot be opened. No temporary file is left behind on any
// path the process survives.
//
// Runs on one output take turns: from `open` until `commit` or the undo, the object holds an
// exclusive flock(2) on the target's directory (on the device or pipe itself when written in
// place), which leaves no file behind; `open` waits for it. Two exports to one output thus end as
// if one had run after the other. Files in one directory share the lock. Where the directory
// cannot be opened for reading, or the file system has no flock, the run goes on unlocked.
//
// A run killed between `open` and the commit or undo (SIGKILL, a crash) leaves its temporary file.
// A run that holds the directory's lock removes, before it makes its own temporary file, every
// regular file beside the target named as a temporary file of that target: no live run owns one,
// since each holds the lock while its temporary file exists. An unlocked run removes none.
//
// Each write holds SIGXFSZ and SIGPIPE blocked on its thread, so that a file-size limit or a pipe
// without reader makes write(2) fail (EFBIG, EPIPE) instead of ending the process with its
// temporary file in place; a signal so raised is taken off the thread before the mask is put back.
//
// A stop request in `control` (common/RunControl.h) is a failure: `open`, `write` and `commit`
// check it, and a call blocked in the kernel (waiting for the lock, for a pipe's reader or to write
// to it) that a signal interrupts (EINTR, for a handler installed without SA_RESTART) ends when a
// stop is requested and is resumed otherwise.
//
// One OutputFile belongs to one thread; it holds no global state. Only after flushWhileWriting
// does it start a thread of its own, which does nothing but flush the file to disk. Tested by
// tests/core/output_file_test.cpp and, through the writer, tests/core/list_writer_test.cpp.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/RunControl.h"
#include "core/output/OutputEncoding.h"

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
    OutputFile(OutputFile&& other) noexcept : m_state(std::exchange(other.m_state, State{})) {}
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Undoes everything when not committed (see the first comment).
    ~OutputFile();

    // Opens the output at `path` (NUL-terminated), waiting for the lock. Returns an OutputFile
    // that is not open when it cannot be opened or a stop was requested; nothing has changed on
    // disk then. `control` may be null and must outlive the object. Throws only std::bad_alloc,
    // with nothing left on disk.
    [[nodiscard]] static OutputFile open(const char* path, Mode mode,
                                         const TempSaltSource& salts = randomTempSalt,
                                         const RunControl* control = nullptr);

    // Standard output, written where it is (a copy of descriptor 1, as for a device): what
    // "-o -" writes to. Nothing can be undone there, and nothing is locked. Not open when
    // descriptor 1 is closed.
    [[nodiscard]] static OutputFile standardOutput();

    [[nodiscard]] bool isOpen() const { return m_state.fd.get() >= 0; }

    // Why `open`, `write` or `commit` failed: the errno value of the call that failed (EISDIR
    // for a directory, ENOENT for an empty path), or 0 when none is known (a stop request).
    [[nodiscard]] int error() const { return m_state.error; }

    // Writes all `size` bytes (none: nothing happens). False on any failure and on a stop
    // request; the file is then failed for good and only the destructor's undo remains.
    [[nodiscard]] bool write(const char* data, std::size_t size);

    // From now on, for a regular file: each long stretch of written bytes is flushed to disk
    // (fdatasync) on a thread of the object's own while the writing goes on, so that the flush
    // at commit waits only for the bytes since the last one. What ends on disk, and when it is
    // durable, stays as without it; an early flush that fails makes the commit fail. Where no
    // thread can be started, the file is written as without it. Devices and pipes: no effect.
    void flushWhileWriting() { m_state.flushesEarly = m_state.kind != Kind::InPlace; }
    // Bytes that `commit` writes after everything else, as `write` would (the IPv6 part of an
    // export of both families, core/Export6.h, after the IPv4 writer's last line). Replaces
    // what an earlier call gave.
    void writeAtCommit(std::string bytes) { m_state.closingBytes = std::move(bytes); }

    // From now on, before anything is written: every byte written goes through an encoder
    // (core/output/OutputEncoding.h) of `encoding` on its way to the file, and `commit` first
    // writes what the encoder still holds. The line that an append puts after an old last line
    // without a line end is encoded too. Throws only std::bad_alloc.
    void encodeWith(const OutputEncoding& encoding);

    // Makes the written bytes the output: flushes, closes and renames (or, in place, closes).
    // False on any failure and on a stop request before the rename, after which the output is as
    // it was before `open`. A failed flush of the directory after the rename is not reported: the
    // new content is in place, only its durability is in doubt.
    [[nodiscard]] bool commit();

private:
    // One owned descriptor; closes on destruction.
    class Fd {
    public:
        Fd() = default;
        explicit Fd(int fd) : m_fd(fd) {}
        Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
        Fd& operator=(Fd&& other) noexcept {
            if (this != &other) {
                reset(std::exchange(other.m_fd, -1));
            }
            return *this;
        }
        ~Fd() { reset(); }
        [[nodiscard]] int get() const { return m_fd; }
        [[nodiscard]] int release() { return std::exchange(m_fd, -1); }
        void reset(int fd = -1) noexcept;

    private:
        int m_fd = -1;
    };

    struct EarlyFlush;

    enum class Kind {
        Temporary,      // a temporary file renamed over the target at commit
        AppendInPlace,  // appended where it is; cut back to previousLength on failure
        InPlace,        // a device or a pipe
    };

    struct State {
        Fd fd;          // what the bytes go to
        Fd dirFd;       // the target's directory (not InPlace); holds the lock when readable
        bool locked = false;  // dirFd holds the lock
        Fd oldContent;  // Temporary, appending: the old file, copied in front of the first bytes
        Kind kind = Kind::InPlace;
        std::string base;      // the target's name in dirFd
        std::string tempName;  // Temporary: the temporary file's name in dirFd, until renamed
        bool replacesFile = false;  // Temporary: a file existed, whose mode and owner follow
        mode_t targetMode = 0;
        uid_t targetUid = 0;
        gid_t targetGid = 0;
        bool appendPending = false;  // appending to a file: until the first bytes are written
        off_t previousLength = -1;   // AppendInPlace: the length to restore; -1: nothing to undo
        bool failed = false;
        std::string closingBytes;  // written first by commit
        const RunControl* control = nullptr;
        bool flushesEarly = false;             // see flushWhileWriting
        std::size_t unflushed = 0;             // bytes written since the last early flush was asked
        std::shared_ptr<EarlyFlush> earlyFlush;  // the flushing thread, once started
        std::unique_ptr<OutputEncoder> encoder;  // see encodeWith
        int error = 0;                           // see error()
    };

    // The three ways of `open` once the target's directory is open and locked and the target
    // looked at: true when `s.fd` is open.
    // Opens and locks the directory of `target` (links followed) into s.dirFd, its name s.base.
    [[nodiscard]] static bool lockDirectoryOf(State& s, const std::string& target);
    // Under the directory's lock: checks what stands at s.base now and opens the output by mode.
    [[nodiscard]] static bool openUnderLock(State& s, Mode mode, const TempSaltSource& salts,
                                            int appendFlag);
    [[nodiscard]] static bool openReplacing(State& s, const TempSaltSource& salts);
    [[nodiscard]] static bool openAppending(State& s, const TempSaltSource& salts);
    [[nodiscard]] static bool createTemporary(State& s, const TempSaltSource& salts);

    [[nodiscard]] bool writeAll(const char* data, std::size_t size);
    // Writes bytes as they are to the descriptor, with the early flushes.
    [[nodiscard]] bool writeRaw(const char* data, std::size_t size);
    // Writes bytes through the encoder, if any.
    [[nodiscard]] bool writeEncoded(const char* data, std::size_t size);
    [[nodiscard]] bool startAppending();
    // After `written` more bytes: asks the flushing thread (started on first use) for a flush
    // once the stretch since the last one is long enough.
    void askForEarlyFlush(std::size_t written);
    // Stops the flushing thread, waiting for a flush under way; false when any flush failed.
    [[nodiscard]] bool endEarlyFlushes() noexcept;
    void discard() noexcept;
    // A failed commit: undoes what was written and keeps `code` as the reason.
    [[nodiscard]] bool failCommit(int code) noexcept;
    // A failed open: an OutputFile that is not open, with `code` as the reason.
    [[nodiscard]] static OutputFile failedOpen(int code);

    State m_state;
};

}  // namespace quillmere
