// Runs a Python script with Debian's /usr/bin/python3 (and its python3-netaddr), for the tests
// that compare IPv6 text and arithmetic with Python's ipaddress and netaddr.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace quillmere::testing {

// The standard output (and error) of `script`, given `input` as its one argument; nothing, with a
// test failure that shows the output, when python3 fails. `script` holds no single quote.
inline std::optional<std::string> runPython(const std::string& script, const std::string& input) {
    const std::string command = "/usr/bin/python3 -c '" + script + "' " + input + " 2>&1";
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
    if (::pclose(pipe) != 0) {
        ADD_FAILURE() << "python3 failed:\n" << output;
        return std::nullopt;
    }
    return output;
}

}  // namespace quillmere::testing
