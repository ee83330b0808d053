// What the sync tests share: a scratch folder with a configuration, and runs of the real
// program (QUILLMERE_CLI) with its status, standard output and standard error. The program is
// started with an argument vector, never through a shell.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/support/ScratchDir.h"

extern char** environ;

namespace quillmere::testing {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `argv` (argv[0] the program, PATH searched) with standard output and error in files of
// `dir`; stdin is /dev/null.
inline ProgramRun runProgram(const std::vector<std::string>& argv, const ScratchDir& dir) {
    const std::string outPath = dir.file(".run-stdout");
    const std::string errPath = dir.file(".run-stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t child = 0;
    ProgramRun run;
    if (posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
            run.status = WEXITSTATUS(status);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = readBytes(outPath).value_or("");
    run.err = readBytes(errPath).value_or("");
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}

// `quillmere-cli sync` with `args`, its cache and state in the scratch folder.
inline ProgramRun runSync(const ScratchDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {QUILLMERE_CLI, "sync", "--cache-dir", dir.file("cache"),
                                     "--state-dir", dir.file("state")};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, dir);
}

}  // namespace quillmere::testing
