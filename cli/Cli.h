// The command line front end: `quillmere-cli verify | export | verify-export | --help |
// --version`. Runs the same jobs as the window on the calling thread and prints what the result
// pane would show.
//
// stdout gets the pane's text as UTF-8, each CR LF printed as one LF, and one LF added where a
// job's text does not end with one. Exit status: 0 when every job that ran returned true, 1 when
// the verification found a failure, the export returned false or memory ran out ("out of memory"
// on stderr), 2 for a usage error (message on stderr). Arguments are bytes; they become UTF-16
// by UTF-8 decoding in which each invalid byte becomes U+DC80 + byte, so every file name
// round-trips. The process around it (stop signals, the final check of stdout) is cli/Process.h.
// Tested by tests/cli/cli_test.cpp.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "common/RunControl.h"

namespace quillmere {

// What the front end knows of the process's standard streams: whether standard error is a
// terminal, and how wide, and whether standard output is one. The progress bar (cli/Progress.h)
// is drawn by default only on a terminal that no report is streamed to.
struct CliStreams {
    bool errIsTerminal = false;
    int errWidth = 80;
    bool outIsTerminal = false;
};

// `args` are the arguments after the program name. `control` (may be null) is handed to the
// jobs of every command: setting its stop request ends them at their next block (main.cpp sets
// it from SIGINT, SIGTERM and SIGHUP; cli/Process.h). The progress bar reads its counts.
[[nodiscard]] int runCli(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                         RunControl* control = nullptr, const CliStreams& streams = {});

// The least exit status of a run of `args` whose stdout could not be written: 2 for diff and
// lookup, whose 1 is an answer ("different", "not found"), else 1.
[[nodiscard]] int stdoutFailureStatus(std::span<const std::string> args);

}  // namespace quillmere
