// Runs a Python script with Debian's /usr/bin/python3 (and its python3-netaddr), for the tests
// that compare IPv6 text and arithmetic with Python's ipaddress and netaddr.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/ShellRun.h"

namespace quillmere::testing {

// The standard output (and error) of `script`, given `input` as its one argument; nothing, with a
// test failure that shows the output, when python3 fails. `script` holds no single quote.
inline std::optional<std::string> runPython(const std::string& script, const std::string& input) {
    const std::string command = "/usr/bin/python3 -c '" + script + "' " + input + " 2>&1";
    const std::optional<CommandOutput> run = readCommandOutput(command);
    if (!run) {
        return std::nullopt;
    }
    if (!run->succeeded) {
        ADD_FAILURE() << "python3 failed:\n" << run->out;
        return std::nullopt;
    }
    return run->out;
}

}  // namespace quillmere::testing
