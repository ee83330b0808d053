// `quillmere-cli map`: draws the address map of the input lists as a PNG file.
//
//   quillmere-cli map [-o FILE.png] [--size 4096|1024|256] [--legend] [--filter TEXT [--or]
//                     [--exclude]] [--allow FILE]... [--input-format F] [--] FILE...
//   quillmere-cli map --diff OLD NEW [the same options]
//
// A FILE of - reads standard input (once). Without -o (or with -o -) the PNG goes to stdout and
// nothing else is printed there; with -o FILE it replaces FILE as the export replaces its output,
// and stdout gets the summary lines (core/map/AddressMapJob.h summaryLines). Messages go to stderr.
// Exit status: 0 when the map was written, 1 when an input could not be read, the output could not
// be written or memory ran out, 2 for a usage error. As gzip does, it writes no picture to a
// terminal: when `outIsTerminal` and the picture would go to stdout, that is a usage error. A
// stop request of `control` (may be null) ends the run as for the range commands
// (cli/RangeCommands.h), the picture file as it was, with 1. Tested by
// tests/cli/map_cli_test.cpp and tests/robustness/stop_test.cpp.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "cli/Options.h"
#include "common/RunControl.h"

namespace quillmere {

// `parsed` are the arguments after "map" as cli/Options.h parseArguments read them, without a
// usage error; --threads is the caller's.
[[nodiscard]] int runMapCommand(const ParsedArguments& parsed, std::ostream& out,
                                std::ostream& err, bool outIsTerminal = false,
                                RunControl* control = nullptr);

}  // namespace quillmere
