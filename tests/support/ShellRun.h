// One command run by `sh -c` in a scratch folder with its output captured, for the tests that
// drive the real program through pipes and system tools. $Q in the command is the program at
// QUILLMERE_CLI, which the test program defines.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/ScratchDir.h"

namespace quillmere::testing {

struct ShellRun {
    int status;
    std::string out;
    std::string err;
};

inline std::string shellEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

// Runs `command` in `dir`; its standard output and error go through the files .stdout and
// .stderr there.
inline ShellRun runShell(const ScratchDir& dir, const std::string& command) {
    const std::string script = "cd '" + dir.path().string() + "' && Q='" QUILLMERE_CLI
                               "' && { " + command + " ; } >.stdout 2>.stderr";
    const int status = std::system(("sh -c \"" + shellEscaped(script) + "\"").c_str());
    return ShellRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.read(".stdout"),
                    dir.read(".stderr")};
}

}  // namespace quillmere::testing
