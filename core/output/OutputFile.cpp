#include "core/output/OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quillmere {
namespace {

// As the kernel's own limit on links followed while resolving one path.
constexpr int kMaxLinkHops = 40;
// Attempts at an unused temporary name; with 64 random bits, more than one means someone is
// planting names on purpose.
constexpr int kMaxTempAttempts = 64;
// Room for the dot, the separator, 16 hex digits and ".tmp" within NAME_MAX (255).
constexpr std::size_t kMaxTempBaseLength = 200;
// One copy_file_range call moves at most this much, so that a stop request is seen in between.
constexpr std::size_t kCopyChunk = 64 * 1024 * 1024;
// Where blocks cannot be copied by the kernel, the old content goes through this buffer.
constexpr std::size_t kCopyBuffer = 256 * 1024;
// With flushWhileWriting, a flush is asked for after each this many bytes. The flush's cost here
// grows with the bytes not yet on disk (a virtual disk's host writes its cache then): about
// 40 ms for 48 MiB, 10 ms for 8 MiB.
constexpr std::size_t kEarlyFlushStretch = 8 * 1024 * 1024;

// The path with the links of its last component followed, so that the file a link points to is
// the one replaced (the link itself stays). Nothing when a link cannot be read or the hops run
// out. A path whose last component does not exist is returned as it is: it will be created.
std::optional<std::string> followLinks(std::string path) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                return path;
            }
            return std::nullopt;
        }
        if (!S_ISLNK(info.st_mode)) {
            return path;
        }
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        // A link that grew between lstat and readlink fills the buffer: treat it as unreadable.
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) {
            return std::nullopt;
        }
        link.resize(static_cast<std::size_t>(length));
        if (link.front() == '/') {
            path = std::move(link);
        } else {
            const std::size_t slash = path.rfind('/');
            path = slash == std::string::npos ? std::move(link) : path.substr(0, slash + 1) + link;
        }
    }
    return std::nullopt;
}

// The directory, opened for reading so that it can be locked and flushed; where it may not be
// read, for path operations only (the run then goes unlocked).
int openDirectory(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
#ifdef O_PATH
    if (fd < 0 && errno == EACCES) {
        fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
#endif
    return fd;
}

// Opening a pipe for writing waits for its reader: a signal ends the wait when a stop is asked.
int openAt(int dirFd, const char* name, int flags, const RunControl* control, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(dirFd, name, flags | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR && !stopRequested(control));
    return fd;
}

// Waits for the exclusive lock. False only on a stop request; a descriptor that cannot be locked
// (opened for path operations only, a file system without flock) lets the run go on unlocked,
// with `held` false.
bool lockExclusive(int fd, const RunControl* control, bool& held) {
    held = false;
    if (stopRequested(control)) {
        return false;
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return true;
        }
        if (stopRequested(control)) {
            return false;
        }
    }
    held = true;
    return true;
}

// True when `name` is a temporary name that tempNameFor gives for `base` with some salt.
bool isTempNameFor(std::string_view name, std::string_view base) {
    const std::string_view front = base.substr(0, kMaxTempBaseLength);
    constexpr std::string_view kBack = ".tmp";
    constexpr std::size_t kDigits = 16;
    if (name.size() != 1 + front.size() + 1 + kDigits + kBack.size() || name[0] != '.' ||
        name.substr(1, front.size()) != front || name[1 + front.size()] != '.' ||
        !name.ends_with(kBack)) {
        return false;
    }
    const std::string_view digits = name.substr(front.size() + 2, kDigits);
    return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Under the directory's lock: removes the temporary files of `base` that runs killed before
// their commit or undo left behind. Every run with a temporary file there holds the lock until
// it is gone, so none of those still standing is a live run's. Regular files only; a name that
// cannot be removed stays.
void removeStaleTemporaries(int dirFd, std::string_view base) {
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return;
    }
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        if (isTempNameFor(entry->d_name, base)) {
            stale.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    for (const std::string& name : stale) {
        struct stat info {};
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            ::unlinkat(dirFd, name.c_str(), 0);
        }
    }
}

// Keeps SIGXFSZ and SIGPIPE blocked on the calling thread while it writes, so that a file-size
// limit or a pipe without reader makes write(2) fail (EFBIG, EPIPE) instead of ending the process
// by the signal's default action with its temporary file in place. The signals so raised are
// taken off the thread before the mask is put back. Only the thread's own mask changes; a signal
// that the caller blocks itself is left alone.
class WriteSignalBlock {
public:
    WriteSignalBlock() {
        sigset_t both;
        sigemptyset(&both);
        sigaddset(&both, SIGXFSZ);
        sigaddset(&both, SIGPIPE);
        sigemptyset(&m_added);
        if (::pthread_sigmask(SIG_BLOCK, &both, &m_previous) != 0) {
            return;
        }
        m_active = true;
        for (const int signal : {SIGXFSZ, SIGPIPE}) {
            if (sigismember(&m_previous, signal) == 0) {
                sigaddset(&m_added, signal);
            }
        }
    }
    ~WriteSignalBlock() {
        if (!m_active) {
            return;
        }
        const timespec noWait{0, 0};
        while (::sigtimedwait(&m_added, nullptr, &noWait) > 0) {
        }
        ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    WriteSignalBlock(const WriteSignalBlock&) = delete;
    WriteSignalBlock& operator=(const WriteSignalBlock&) = delete;

private:
    sigset_t m_added;
    sigset_t m_previous;
    bool m_active = false;
};

// Opens a device or a pipe for writing where it is. Without O_TRUNC, which a device or a pipe
// ignores anyway, so that a regular file put there in the meantime is refused unharmed.
int openInPlace(int dirFd, const char* name, int flags, const RunControl* control) {
    int fd = openAt(dirFd, name, O_WRONLY | flags, control);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// Writes all of `data` to `fd`. A signal that interrupts a blocked write ends it when a stop is
// requested; so does a stop request between two writes.
bool writeFully(int fd, const char* data, std::size_t size, const RunControl* control) {
    while (size > 0) {
        if (stopRequested(control)) {
            return false;
        }
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes for a non-empty write would loop for ever; it is a failure too.
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies `from` from offset 0 to its end onto the end of `to`; the number of bytes copied, or -1.
// copy_file_range lets the file system share or copy the blocks without a round trip through
// memory; where it cannot be used, plain reads and writes do the same.
off_t copyToEnd(int from, int to, const RunControl* control) {
    off_t copied = 0;
    for (;;) {
        if (stopRequested(control)) {
            return -1;
        }
        off_t in = copied;
        const ssize_t n = ::copy_file_range(from, &in, to, nullptr, kCopyChunk, 0);
        if (n > 0) {
            copied += n;
            continue;
        }
        if (n == 0) {
            return copied;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
            errno != EBADF) {
            return -1;
        }
        break;
    }
    const auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBuffer);
    for (;;) {
        const ssize_t n = ::pread(from, buffer.get(), kCopyBuffer, copied);
        if (n < 0 && errno == EINTR && !stopRequested(control)) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            return copied;
        }
        if (!writeFully(to, buffer.get(), static_cast<std::size_t>(n), control)) {
            return -1;
        }
        copied += n;
    }
}

}  // namespace

std::uint64_t randomTempSalt() {
    std::uint64_t salt = 0;
    if (::getrandom(&salt, sizeof salt, 0) == static_cast<ssize_t>(sizeof salt)) {
        return salt;
    }
    // No entropy source: a clash only costs another attempt, since the name is taken
    // exclusively.
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(::getpid()) << 40);
}

std::string tempNameFor(std::string_view base, std::uint64_t salt) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    name.reserve(kMaxTempBaseLength + 24);
    name.push_back('.');
    name.append(base.substr(0, kMaxTempBaseLength));
    name.push_back('.');
    for (int shift = 60; shift >= 0; shift -= 4) {
        name.push_back(kHex[(salt >> shift) & 0xFu]);
    }
    name.append(".tmp");
    return name;
}

void OutputFile::Fd::reset(int fd) noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

// The flushing thread's state, under `lock`.
struct OutputFile::EarlyFlush {
    std::mutex lock;
    std::condition_variable wake;
    std::uint64_t asked = 0;  // flushes asked for so far
    std::uint64_t done = 0;   // asks answered by a flush that started after them
    bool ending = false;
    bool failed = false;
    std::thread thread;

    // The thread: one fdatasync for any number of asks that came while it was idle or busy,
    // until the end is asked for. A failure is kept for the commit: the kernel reports a failed
    // write-back to one flush only, so the commit's own fsync might not see it again.
    void run(int fd) {
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [this] { return ending || asked != done; });
            if (ending) {
                return;
            }
            done = asked;
            guard.unlock();
            const bool flushed = ::fdatasync(fd) == 0;
            guard.lock();
            failed = failed || !flushed;
        }
    }
};

void OutputFile::askForEarlyFlush(std::size_t written) {
    State& s = m_state;
    s.unflushed += written;
    if (s.unflushed < kEarlyFlushStretch) {
        return;
    }
    s.unflushed = 0;
    if (!s.earlyFlush) {
        auto flush = std::make_shared<EarlyFlush>();
        EarlyFlush& f = *flush;
        try {
            f.thread = std::thread([&f, fd = s.fd.get()] { f.run(fd); });
        } catch (const std::system_error&) {
            // No thread to be had (a limit on threads or address space): the commit flushes all.
            s.flushesEarly = false;
            return;
        }
        s.earlyFlush = std::move(flush);
    }
    {
        const std::lock_guard guard(s.earlyFlush->lock);
        ++s.earlyFlush->asked;
    }
    s.earlyFlush->wake.notify_one();
}

bool OutputFile::endEarlyFlushes() noexcept {
    State& s = m_state;
    if (!s.earlyFlush) {
        return true;
    }
    EarlyFlush& f = *s.earlyFlush;
    {
        const std::lock_guard guard(f.lock);
        f.ending = true;
    }
    f.wake.notify_one();
    f.thread.join();
    const bool ok = !f.failed;
    s.earlyFlush.reset();
    return ok;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        m_state = std::exchange(other.m_state, State{});
    }
    return *this;
}

OutputFile::~OutputFile() { discard(); }

OutputFile OutputFile::open(const char* path, Mode mode, const TempSaltSource& salts,
                            const RunControl* control) {
    OutputFile file;
    State& s = file.m_state;
    s.control = control;
    if (path == nullptr || *path == '\0') {
        return failedOpen(ENOENT);
    }
    if (stopRequested(control)) {
        return file;
    }
    const int appendFlag = mode == Mode::Append ? O_APPEND : 0;
    // A device or a pipe, reached directly or through links (also the kernel's own, as in
    // /dev/stdout, whose targets are no paths): written in place, nothing beside it could be
    // renamed over it. The lock is on the device or pipe itself.
    struct stat followed {};
    if (::stat(path, &followed) == 0 && !S_ISREG(followed.st_mode)) {
        if (S_ISDIR(followed.st_mode)) {
            return failedOpen(EISDIR);
        }
        s.kind = Kind::InPlace;
        s.fd = Fd(openInPlace(AT_FDCWD, path, appendFlag, control));
        bool held = false;
        if (!file.isOpen() || !lockExclusive(s.fd.get(), control, held)) {
            return failedOpen(stopRequested(control) ? 0 : errno);
        }
        return file;
    }
    std::optional<std::string> target = followLinks(path);
    if (!target) {
        return failedOpen(errno);
    }
    const bool opened = lockDirectoryOf(s, *target) && openUnderLock(s, mode, salts, appendFlag);
    return opened ? std::move(file) : failedOpen(stopRequested(control) ? 0 : errno);
}

OutputFile OutputFile::failedOpen(int code) {
    OutputFile file;
    file.m_state.error = code;
    return file;
}

bool OutputFile::lockDirectoryOf(State& s, const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".")
                            : slash == 0               ? std::string("/")
                                                       : target.substr(0, slash);
    s.base = slash == std::string::npos ? target : target.substr(slash + 1);
    // "name/" names a directory, or nothing that could be created as a file.
    if (s.base.empty() || s.base == "." || s.base == "..") {
        return false;
    }
    s.dirFd = Fd(openDirectory(dir));
    // The target is looked at only under the lock: what another run did before is then done.
    return s.dirFd.get() >= 0 && lockExclusive(s.dirFd.get(), s.control, s.locked);
}

bool OutputFile::openUnderLock(State& s, Mode mode, const TempSaltSource& salts, int appendFlag) {
    struct stat info {};
    const bool exists = ::fstatat(s.dirFd.get(), s.base.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) {
        return false;
    }
    // A link here was put in place after followLinks looked: refuse rather than guess.
    if (exists && (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode))) {
        return false;
    }
    // Replacing goes through the directory, which would let a read-only file be replaced; it
    // may be replaced only if it could have been opened for writing.
    if (exists && ::faccessat(s.dirFd.get(), s.base.c_str(), W_OK, AT_EACCESS) != 0) {
        return false;
    }
    if (exists && !S_ISREG(info.st_mode)) {
        // A device or a pipe put here since the first look; the directory's lock stays.
        s.kind = Kind::InPlace;
        s.fd = Fd(openInPlace(s.dirFd.get(), s.base.c_str(), O_NOFOLLOW | appendFlag, s.control));
        return s.fd.get() >= 0;
    }
    s.replacesFile = exists;
    s.targetMode = info.st_mode & 07777;
    s.targetUid = info.st_uid;
    s.targetGid = info.st_gid;
    return mode == Mode::Replace ? openReplacing(s, salts) : openAppending(s, salts);
}

bool OutputFile::openReplacing(State& s, const TempSaltSource& salts) {
    s.kind = Kind::Temporary;
    return createTemporary(s, salts);
}

bool OutputFile::openAppending(State& s, const TempSaltSource& salts) {
    // Appending to no file makes the file that replacing would.
    if (!s.replacesFile) {
        return openReplacing(s, salts);
    }
    Fd old(openAt(s.dirFd.get(), s.base.c_str(), O_RDONLY | O_NOFOLLOW, s.control));
    struct stat info {};
    if (old.get() >= 0 && ::fstat(old.get(), &info) == 0 && S_ISREG(info.st_mode) &&
        createTemporary(s, salts)) {
        s.kind = Kind::Temporary;
        s.oldContent = std::move(old);
        s.appendPending = true;
        return true;
    }
    // No temporary file beside it, or the old content cannot be read: in place, undone by
    // cutting the file back. Read access, where granted, is for the last byte.
    s.kind = Kind::AppendInPlace;
    s.fd = Fd(openAt(s.dirFd.get(), s.base.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW, s.control));
    if (s.fd.get() < 0) {
        s.fd = Fd(openAt(s.dirFd.get(), s.base.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW, s.control));
    }
    if (s.fd.get() < 0 || ::fstat(s.fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        s.fd.reset();
        return false;
    }
    s.previousLength = info.st_size;
    s.appendPending = true;
    return true;
}

bool OutputFile::createTemporary(State& s, const TempSaltSource& salts) {
    if (s.locked) {
        removeStaleTemporaries(s.dirFd.get(), s.base);
    }
    // A new output is created with 0666 so that the umask applies exactly as if the target were
    // created directly; a replacing one starts private and takes the target's bits at commit.
    const mode_t createMode = s.replacesFile ? 0600 : 0666;
    for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
        std::string name = tempNameFor(s.base, salts());
        // O_EXCL with O_CREAT fails on any existing name, a link included: a planted link is
        // never followed. O_NOFOLLOW says so once more for systems that need it.
        const int fd = openAt(s.dirFd.get(), name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, nullptr, createMode);
        if (fd >= 0) {
            s.fd = Fd(fd);
            s.tempName = std::move(name);
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return false;
}

bool OutputFile::write(const char* data, std::size_t size) {
    if (m_state.failed || !isOpen()) {
        return false;
    }
    if (size == 0) {
        return true;
    }
    const WriteSignalBlock blocked;
    if ((m_state.appendPending && !startAppending()) || !writeEncoded(data, size)) {
        m_state.error = stopRequested(m_state.control) ? 0 : errno;
        m_state.failed = true;
        return false;
    }
    return true;
}

void OutputFile::encodeWith(const OutputEncoding& encoding) {
    m_state.encoder = encoding.changesBytes() ? std::make_unique<OutputEncoder>(encoding) : nullptr;
}

bool OutputFile::writeRaw(const char* data, std::size_t size) {
    if (!writeFully(m_state.fd.get(), data, size, m_state.control)) {
        return false;
    }
    if (m_state.flushesEarly) {
        askForEarlyFlush(size);
    }
    return true;
}

bool OutputFile::writeEncoded(const char* data, std::size_t size) {
    if (!m_state.encoder) {
        return writeRaw(data, size);
    }
    return m_state.encoder->write(data, size, [this](const char* bytes, std::size_t length) {
        return writeRaw(bytes, length);
    });
}

bool OutputFile::startAppending() {
    State& s = m_state;
    s.appendPending = false;
    int lastByteFrom = s.fd.get();
    off_t length = s.previousLength;
    if (s.kind == Kind::Temporary) {
        length = copyToEnd(s.oldContent.get(), s.fd.get(), s.control);
        if (length < 0) {
            return false;
        }
        lastByteFrom = s.oldContent.get();
    }
    // The first new line starts a line of its own, as the old file's lines end: CR LF. A file
    // that may be written but not read keeps its unknown last byte as it is.
    char last = '\n';
    if (length > 0 && ::pread(lastByteFrom, &last, 1, length - 1) == 1 && last != '\n') {
        return writeEncoded("\r\n", 2);
    }
    return true;
}

OutputFile OutputFile::standardOutput() {
    OutputFile file;
    file.m_state.kind = Kind::InPlace;
    file.m_state.fd = Fd(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
    return file;
}

bool OutputFile::commit() {
    State& s = m_state;
    if (s.failed || !isOpen() || stopRequested(s.control)) {
        // A failed write keeps its reason; a stop has none.
        return failCommit(s.failed || !isOpen() ? s.error : 0);
    }
    if (!s.closingBytes.empty()) {
        const std::string closing = std::move(s.closingBytes);
        s.closingBytes.clear();
        if (!write(closing.data(), closing.size())) {
            return failCommit(s.error);
        }
    }
    if (s.encoder && !s.appendPending) {
        const WriteSignalBlock blocked;
        if (!s.encoder->finish([this](const char* bytes, std::size_t length) {
                return writeRaw(bytes, length);
            })) {
            return failCommit(stopRequested(s.control) ? 0 : errno);
        }
    }
    switch (s.kind) {
        case Kind::Temporary: {
            if (s.appendPending) {
                // Nothing was appended: the old file stays exactly as it is.
                discard();
                return true;
            }
            if (s.replacesFile) {
                // Only root may give a file away; others keep their own ownership, as the
                // target had it if they could write it.
                if (s.targetUid != ::geteuid() || s.targetGid != ::getegid()) {
                    [[maybe_unused]] const int ignored =
                        ::fchown(s.fd.get(), s.targetUid, s.targetGid);
                }
                if (::fchmod(s.fd.get(), s.targetMode) != 0) {
                    return failCommit(stopRequested(s.control) ? 0 : errno);
                }
            }
            // On disk before it gets the target's name: after a crash the name holds the old
            // content or the whole new one, never a file whose blocks were not written yet.
            // The fsync runs beside an early flush under way; a failed early flush means bytes
            // that may never reach the disk, whatever a later flush says.
            if (::fsync(s.fd.get()) != 0 || !endEarlyFlushes() || ::close(s.fd.release()) != 0 ||
                stopRequested(s.control) ||
                ::renameat(s.dirFd.get(), s.tempName.c_str(), s.dirFd.get(), s.base.c_str()) !=
                    0) {
                return failCommit(stopRequested(s.control) ? 0 : errno);
            }
            s.tempName.clear();
            // Makes the rename itself durable; the new content is in place whatever this gives.
            [[maybe_unused]] const int ignored = ::fsync(s.dirFd.get());
            break;
        }
        case Kind::AppendInPlace: {
            if (!s.appendPending && (::fsync(s.fd.get()) != 0 || !endEarlyFlushes())) {
                return failCommit(stopRequested(s.control) ? 0 : errno);
            }
            if (::close(s.fd.release()) != 0) {
                return failCommit(stopRequested(s.control) ? 0 : errno);
            }
            s.previousLength = -1;
            break;
        }
        case Kind::InPlace: {
            if (::close(s.fd.release()) != 0) {
                return failCommit(stopRequested(s.control) ? 0 : errno);
            }
            break;
        }
    }
    discard();
    return true;
}

bool OutputFile::failCommit(int code) noexcept {
    discard();
    m_state.error = code;
    return false;
}

void OutputFile::discard() noexcept {
    State& s = m_state;
    // The flushing thread uses the descriptor: it ends before the descriptor is closed.
    [[maybe_unused]] const bool flushed = endEarlyFlushes();
    switch (s.kind) {
        case Kind::Temporary:
            s.fd.reset();
            if (!s.tempName.empty()) {
                ::unlinkat(s.dirFd.get(), s.tempName.c_str(), 0);
                s.tempName.clear();
            }
            break;
        case Kind::AppendInPlace:
            if (s.previousLength >= 0 && s.dirFd.get() >= 0) {
                // After a failed close the descriptor is gone: reopen to cut the file back.
                Fd fd = s.fd.get() >= 0 ? std::move(s.fd)
                                        : Fd(::openat(s.dirFd.get(), s.base.c_str(),
                                                      O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
                if (fd.get() >= 0) {
                    [[maybe_unused]] const int ignored = ::ftruncate(fd.get(), s.previousLength);
                }
            }
            s.previousLength = -1;
            s.fd.reset();
            break;
        case Kind::InPlace:
            s.fd.reset();
            break;
    }
    s.oldContent.reset();
    // Last, since it releases the lock: the undo is done under it.
    s.dirFd.reset();
}

}  // namespace quillmere
