// The command line as a child process, for the tests that signal it, kill it or run it under a
// limit: started with posix_spawn, its standard descriptors given, the stop signals and SIGPIPE
// at their default actions and none blocked, whatever the test runner has; waited for with a
// bound, so that a run that ignores a signal fails the test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace quillmere::testing {

// Where a child's standard descriptors come from: a path, or a descriptor of the test's own
// (`inFd`, say the read end of a pipe whose write end the test keeps); stdout and stderr may
// also be closed.
struct ChildStdio {
    std::string in = "/dev/null";
    int inFd = -1;                                 // used instead of `in` when not negative
    std::optional<std::string> out = "/dev/null";  // nothing: closed
    std::optional<std::string> err = "/dev/null";  // nothing: closed
};

// Starts `program` with `args` (argv[0] is the program) and the test's environment plus
// `extraEnvironment` ("NAME=VALUE"). -1 when it cannot be started.
inline pid_t spawnChild(const std::string& program, const std::vector<std::string>& args,
                        const ChildStdio& stdio,
                        const std::vector<std::string>& extraEnvironment = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdio.inFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdio.inFd, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, stdio.in.c_str(), O_RDONLY, 0);
    }
    for (const auto& [fd, path] : {std::pair{1, &stdio.out}, std::pair{2, &stdio.err}}) {
        if (*path) {
            posix_spawn_file_actions_addopen(&actions, fd, (*path)->c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        } else {
            posix_spawn_file_actions_addclose(&actions, fd);
        }
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        sigaddset(&defaults, signal);
    }
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    // An extra variable replaces the test's own of that name: a second entry would be ignored,
    // since getenv finds the first (the asan preset's ASAN_OPTIONS, say).
    const auto replaced = [&](std::string_view entry) {
        const std::string_view name = entry.substr(0, entry.find('=') + 1);
        return std::any_of(extraEnvironment.begin(), extraEnvironment.end(),
                           [&](const std::string& extra) { return extra.starts_with(name); });
    };
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!replaced(*e)) {
            env.push_back(*e);
        }
    }
    for (const std::string& extra : extraEnvironment) {
        env.push_back(const_cast<char*>(extra.c_str()));
    }
    env.push_back(nullptr);
    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    EXPECT_EQ(error, 0) << program;
    return error == 0 ? pid : -1;
}

// The child's status as waitpid gives it once it ended, or nothing when it still runs after
// `bound`; it is then killed (SIGKILL) and reaped.
inline std::optional<int> waitForChild(pid_t pid,
                                       std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            return status;
        }
        if (ended < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Waits (at most two seconds) until the main thread of `pid` sleeps in the kernel (state S).
inline void waitUntilAsleep(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 2000; ++i) {
        std::ifstream in(path);
        const std::string stat{std::istreambuf_iterator<char>(in), {}};
        const std::size_t end = stat.rfind(')');
        if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S') {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The thread ids of `pid` other than its main thread.
inline std::vector<pid_t> otherThreads(pid_t pid) {
    std::vector<pid_t> threads;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        const pid_t tid = std::stoi(entry.path().filename().string());
        if (tid != pid) {
            threads.push_back(tid);
        }
    }
    return threads;
}

}  // namespace quillmere::testing
