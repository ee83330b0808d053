// Preloaded into quillmere-cli by tests/robustness/stop_test.cpp: logs each fsync, with the path
// of its descriptor, and each rename, with the names as given, to the file that the variable
// QUILLMERE_SHIM_LOG names, then makes the real call. Uses only system calls, so that it works
// at any moment of the program, in any thread.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

void logLine(const char* what, const char* first, const char* second) {
    const char* path = ::getenv("QUILLMERE_SHIM_LOG");
    if (path == nullptr) {
        return;
    }
    char line[8192];
    const int length = ::snprintf(line, sizeof line, "%s %s%s%s\n", what, first,
                                  second != nullptr ? " " : "", second != nullptr ? second : "");
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || length <= 0) {
        return;
    }
    [[maybe_unused]] const ssize_t written =
        ::write(fd, line, static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length)
                                                                    : sizeof line - 1);
    ::close(fd);
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    char link[64];
    char target[4096] = "?";
    ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    target[length > 0 ? length : 1] = '\0';
    logLine("fsync", target, nullptr);
    return real<int (*)(int)>("fsync")(fd);
}

extern "C" int rename(const char* from, const char* to) {
    logLine("rename", from, to);
    return real<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) {
    logLine("rename", from, to);
    return real<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}
