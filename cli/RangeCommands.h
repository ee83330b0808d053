// The command line's range commands, each in a file of its own: `stats` (cli/StatsCommand.cpp),
// `lookup` (cli/LookupCommand.cpp), `diff` (cli/DiffCommand.cpp) and `sync`. Each takes the
// arguments after its name as cli/Options.h parseArguments read them (without a usage error;
// --threads is the caller's), applies its options, prints to `out`, reports usage errors and
// unreadable files on `err`, and returns the exit status its usage text names. Files are named by
// their bytes as given. A stop request of `control` (may be null; cli/Process.h sets it on a stop
// signal), looked for while a file or standard input is waited for or read and between the steps of
// the work, ends the command early: it prints nothing more and returns the status of a file that
// could not be read, and the process then ends by the signal. Tested by
// tests/cli/range_commands_test.cpp and, for the stop signals, tests/robustness/stop_test.cpp.
#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string>

#include "cli/Options.h"
#include "common/RunControl.h"

namespace quillmere {

// `stats [--json] FILE...`: 0, 1 when a file cannot be read, 2 for a usage error.
[[nodiscard]] int runStatsCommand(const ParsedArguments& parsed, std::ostream& out,
                                  std::ostream& err, RunControl* control = nullptr);

// `lookup ADDRESS... -- FILE...`; the address "-" stands for the lines of `in`, and the FILE "-"
// for the whole of `in` as a list (not both). 0 when some
// entry holds some address, 1 when none does, 2 for a usage error, an address that is none or a
// file that cannot be read.
[[nodiscard]] int runLookupCommand(const ParsedArguments& parsed, std::istream& in,
                                   std::ostream& out, std::ostream& err,
                                   RunControl* control = nullptr);

// `diff OLD NEW`: 0 when the lists hold the same entries, 1 when they differ, 2 for a usage error
// or a file that cannot be read, as diff(1).
[[nodiscard]] int runDiffCommand(const ParsedArguments& parsed, std::ostream& out,
                                 std::ostream& err, RunControl* control = nullptr);

// `sync [OPTIONS] [CONFIG]` (cli/SyncCommand.cpp, sync/SyncRun.h): its exit status, 2 for a
// usage or configuration error. `control` (may be null) stops the run.
[[nodiscard]] int runSyncCommand(const ParsedArguments& parsed, std::ostream& out,
                                 std::ostream& err, RunControl* control);

}  // namespace quillmere
