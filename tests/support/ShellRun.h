// One shell command line run in a scratch folder with the real program as $Q and its standard
// output and error captured, for the tests that meet a fault where a user meets it: the bytes on
// standard output, the lines on standard error and the exit status. The test program passes the
// program's path (its QUILLMERE_CLI definition). Also the standard output of any command line,
// for the tests that ask a reference tool (iprange, python3).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/ScratchDir.h"

namespace quillmere::testing {

struct ShellRun {
    int status;  // the exit status, -1 when the shell was ended by a signal
    std::string out;
    std::string err;
};

// Runs `command` with `sh -c` in `dir`, with $Q the program at `program`.
inline ShellRun runShell(const ScratchDir& dir, const std::string& program,
                         const std::string& command) {
    const std::string script = "cd '" + dir.path().string() + "' && Q='" + program + "' && { " +
                               command + " ; } >.stdout 2>.stderr";
    std::string quoted;
    for (const char c : script) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    const int status = std::system(("sh -c \"" + quoted + "\"").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.read(".stdout"),
            dir.read(".stderr")};
}

// The standard output of the shell command line `command` and whether it exited with status 0;
// nothing when it could not be started.
struct CommandOutput {
    bool succeeded;
    std::string out;
};

inline std::optional<CommandOutput> readCommandOutput(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string output;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    return CommandOutput{::pclose(pipe) == 0, std::move(output)};
}

}  // namespace quillmere::testing
