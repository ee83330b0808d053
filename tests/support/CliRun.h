// One run of the command line front end with its output captured, for the tests that drive it
// end to end. Include only from test programs that link quillmere::cli.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"

namespace quillmere::testing {

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

inline CliRun run(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = runCli(args, out, err);
    return {status, out.str(), err.str()};
}

}  // namespace quillmere::testing
