#include "core/OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

namespace quillmere {
namespace {

// As the kernel's own limit on links followed while resolving one path.
constexpr int kMaxLinkHops = 40;
// Attempts at an unused temporary name; with 64 random bits, more than one means someone is
// planting names on purpose.
constexpr int kMaxTempAttempts = 64;
// Room for the dot, the separator, 16 hex digits and ".tmp" within NAME_MAX (255).
constexpr std::size_t kMaxTempBaseLength = 200;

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

int openDirectory(const std::string& path) {
#ifdef O_PATH
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    int fd;
    do {
        fd = ::open(path.c_str(), kFlags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int openAt(int dirFd, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(dirFd, name, flags | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void closeQuietly(int& fd) noexcept {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Keeps SIGXFSZ blocked on the calling thread for one write, so that a file-size limit makes
// write(2) fail with EFBIG instead of ending the process with its temporary file in place (its
// default action). The signal the limit raises is taken off the thread before the mask is put
// back. Only the thread's own mask changes; a caller that blocks the signal itself is left alone.
class FileSizeSignalBlock {
public:
    FileSizeSignalBlock() {
        sigemptyset(&m_signal);
        sigaddset(&m_signal, SIGXFSZ);
        m_active = ::pthread_sigmask(SIG_BLOCK, &m_signal, &m_previous) == 0 &&
                   sigismember(&m_previous, SIGXFSZ) == 0;
    }
    ~FileSizeSignalBlock() {
        if (!m_active) {
            return;
        }
        const timespec noWait{0, 0};
        while (::sigtimedwait(&m_signal, nullptr, &noWait) == SIGXFSZ) {
        }
        ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    FileSizeSignalBlock(const FileSizeSignalBlock&) = delete;
    FileSizeSignalBlock& operator=(const FileSizeSignalBlock&) = delete;

private:
    sigset_t m_signal;
    sigset_t m_previous;
    bool m_active = false;
};

// Opens a device or a pipe for writing where it is. Without O_TRUNC, which a device or a pipe
// ignores anyway, so that a regular file put there in the meantime is refused unharmed.
int openInPlace(int dirFd, const char* name, int flags) {
    int fd = openAt(dirFd, name, O_WRONLY | flags);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
        closeQuietly(fd);
    }
    return fd;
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

OutputFile::OutputFile(OutputFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_dirFd(std::exchange(other.m_dirFd, -1)),
      m_kind(other.m_kind),
      m_base(std::move(other.m_base)),
      m_tempName(std::move(other.m_tempName)),
      m_previousLength(std::exchange(other.m_previousLength, -1)),
      m_created(std::exchange(other.m_created, false)),
      m_replacesFile(other.m_replacesFile),
      m_targetMode(other.m_targetMode),
      m_targetUid(other.m_targetUid),
      m_targetGid(other.m_targetGid),
      m_failed(other.m_failed) {
    other.m_tempName.clear();
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        m_fd = std::exchange(other.m_fd, -1);
        m_dirFd = std::exchange(other.m_dirFd, -1);
        m_kind = other.m_kind;
        m_base = std::move(other.m_base);
        m_tempName = std::move(other.m_tempName);
        other.m_tempName.clear();
        m_previousLength = std::exchange(other.m_previousLength, -1);
        m_created = std::exchange(other.m_created, false);
        m_replacesFile = other.m_replacesFile;
        m_targetMode = other.m_targetMode;
        m_targetUid = other.m_targetUid;
        m_targetGid = other.m_targetGid;
        m_failed = other.m_failed;
    }
    return *this;
}

OutputFile::~OutputFile() { discard(); }

OutputFile OutputFile::open(const char* path, Mode mode, const TempSaltSource& salts) {
    OutputFile file;
    if (path == nullptr || *path == '\0') {
        return file;
    }
    // A device or a pipe, reached directly or through links (also the kernel's own, as in
    // /dev/stdout, whose targets are no paths): written in place, nothing beside it could be
    // renamed over it.
    struct stat followed {};
    if (::stat(path, &followed) == 0 && !S_ISREG(followed.st_mode)) {
        if (S_ISDIR(followed.st_mode)) {
            return file;
        }
        file.m_kind = Kind::InPlace;
        file.m_fd = openInPlace(AT_FDCWD, path, mode == Mode::Append ? O_APPEND : 0);
        return file;
    }
    std::optional<std::string> target = followLinks(path);
    if (!target) {
        return file;
    }
    const std::size_t slash = target->rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".")
                            : slash == 0               ? std::string("/")
                                                       : target->substr(0, slash);
    file.m_base = slash == std::string::npos ? *target : target->substr(slash + 1);
    // "name/" names a directory, or nothing that could be created as a file.
    if (file.m_base.empty() || file.m_base == "." || file.m_base == "..") {
        return file;
    }
    file.m_dirFd = openDirectory(dir);
    if (file.m_dirFd < 0) {
        return OutputFile{};
    }

    struct stat info {};
    const bool exists =
        ::fstatat(file.m_dirFd, file.m_base.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) {
        return OutputFile{};
    }
    // A link here was put in place after followLinks looked: refuse rather than guess.
    if (exists && (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode))) {
        return OutputFile{};
    }
    // Replacing goes through the directory, which would let a read-only file be replaced; it
    // may be replaced only if it could have been opened for writing.
    if (exists && ::faccessat(file.m_dirFd, file.m_base.c_str(), W_OK, AT_EACCESS) != 0) {
        return OutputFile{};
    }

    if (exists && !S_ISREG(info.st_mode)) {
        // A device or a pipe put here since the first look.
        file.m_kind = Kind::InPlace;
        file.m_fd = openInPlace(file.m_dirFd, file.m_base.c_str(),
                                O_NOFOLLOW | (mode == Mode::Append ? O_APPEND : 0));
        if (file.m_fd < 0) {
            return OutputFile{};
        }
        return file;
    }

    if (mode == Mode::Append) {
        file.m_kind = Kind::Appended;
        if (exists) {
            file.m_fd = openAt(file.m_dirFd, file.m_base.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW);
        } else {
            file.m_fd = openAt(file.m_dirFd, file.m_base.c_str(),
                               O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
            file.m_created = file.m_fd >= 0;
        }
        struct stat opened {};
        if (file.m_fd < 0 || ::fstat(file.m_fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            return OutputFile{};
        }
        file.m_previousLength = opened.st_size;
        return file;
    }

    file.m_kind = Kind::Temporary;
    file.m_replacesFile = exists;
    file.m_targetMode = info.st_mode & 07777;
    file.m_targetUid = info.st_uid;
    file.m_targetGid = info.st_gid;
    // A new output is created with 0666 so that the umask applies exactly as if the target were
    // created directly; a replacing one starts private and takes the target's bits at commit.
    const mode_t createMode = exists ? 0600 : 0666;
    for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
        std::string name = tempNameFor(file.m_base, salts());
        // O_EXCL with O_CREAT fails on any existing name, a link included: a planted link is
        // never followed. O_NOFOLLOW says so once more for systems that need it.
        const int fd = openAt(file.m_dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                              createMode);
        if (fd >= 0) {
            file.m_fd = fd;
            file.m_tempName = std::move(name);
            return file;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return OutputFile{};
}

bool OutputFile::write(const char* data, std::size_t size) {
    if (m_failed || m_fd < 0) {
        return false;
    }
    const FileSizeSignalBlock blocked;
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes for a non-empty write would loop for ever; it is a failure too.
        if (n <= 0) {
            m_failed = true;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

OutputFile OutputFile::standardOutput() {
    OutputFile file;
    file.m_kind = Kind::InPlace;
    file.m_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    return file;
}

bool OutputFile::commit() {
    if (m_failed || m_fd < 0) {
        discard();
        return false;
    }
    switch (m_kind) {
        case Kind::Temporary: {
            if (m_replacesFile) {
                // Only root may give a file away; others keep their own ownership, as the
                // target had it if they could write it.
                if (m_targetUid != ::geteuid() || m_targetGid != ::getegid()) {
                    [[maybe_unused]] const int ignored = ::fchown(m_fd, m_targetUid, m_targetGid);
                }
                if (::fchmod(m_fd, m_targetMode) != 0) {
                    discard();
                    return false;
                }
            }
            const int fd = std::exchange(m_fd, -1);
            if (::close(fd) != 0 ||
                ::renameat(m_dirFd, m_tempName.c_str(), m_dirFd, m_base.c_str()) != 0) {
                discard();
                return false;
            }
            m_tempName.clear();
            break;
        }
        case Kind::Appended: {
            const int fd = std::exchange(m_fd, -1);
            if (::close(fd) != 0) {
                discard();
                return false;
            }
            m_created = false;
            m_previousLength = -1;
            break;
        }
        case Kind::InPlace: {
            const int fd = std::exchange(m_fd, -1);
            if (::close(fd) != 0) {
                return false;
            }
            break;
        }
    }
    closeQuietly(m_dirFd);
    return true;
}

void OutputFile::discard() noexcept {
    switch (m_kind) {
        case Kind::Temporary:
            closeQuietly(m_fd);
            if (!m_tempName.empty()) {
                ::unlinkat(m_dirFd, m_tempName.c_str(), 0);
                m_tempName.clear();
            }
            break;
        case Kind::Appended:
            if (m_created) {
                closeQuietly(m_fd);
                ::unlinkat(m_dirFd, m_base.c_str(), 0);
                m_created = false;
            } else if (m_previousLength >= 0 && m_dirFd >= 0) {
                // After a failed close the descriptor is gone: reopen to cut the file back.
                int fd = m_fd >= 0 ? std::exchange(m_fd, -1)
                                   : openAt(m_dirFd, m_base.c_str(), O_WRONLY | O_NOFOLLOW);
                if (fd >= 0) {
                    [[maybe_unused]] const int ignored = ::ftruncate(fd, m_previousLength);
                }
                closeQuietly(fd);
            }
            m_previousLength = -1;
            closeQuietly(m_fd);
            break;
        case Kind::InPlace:
            closeQuietly(m_fd);
            break;
    }
    closeQuietly(m_dirFd);
}

}  // namespace quillmere
