// Runs FireHOL iprange (the Debian package iprange, installed by scripts/install-deps) so that
// tests can compare the range arithmetic with the real tool, and writes and reads the texts it
// takes and gives: "a.b.c.d-e.f.g.h" ranges (`-j`), CIDR blocks (its default output, a /32
// printed as the bare address) and the "entries,unique_ips" line of `-C`.
// Include only from test programs that link quillmere::core.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/Address.h"
#include "core/ranges/RangeArithmetic.h"
#include "tests/support/ShellRun.h"

namespace quillmere::testing {

inline std::string dottedAddress(Address a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

// One "first-last" line per range, in the given order.
inline std::string rangeLines(std::span<const AddressRange> ranges) {
    std::string text;
    for (const AddressRange& r : ranges) {
        text += dottedAddress(r.first) + "-" + dottedAddress(r.last) + "\n";
    }
    return text;
}

// One "first-last" line per packed range as a record holds it (reversed ranges stay reversed).
inline std::string packedRangeLines(std::span<const PackedRange> ranges) {
    std::string text;
    for (const PackedRange r : ranges) {
        text += dottedAddress(rangeFirst(r)) + "-" + dottedAddress(rangeLast(r)) + "\n";
    }
    return text;
}

// iprange's default output for a merged set.
inline std::string cidrLines(std::span<const CidrBlock> blocks) {
    std::string text;
    for (const CidrBlock& b : blocks) {
        text += dottedAddress(b.base);
        if (b.prefix != 32) {
            text += "/" + std::to_string(b.prefix);
        }
        text += "\n";
    }
    return text;
}

// Standard output of `iprange ARGUMENTS` (a shell command line), or nothing when it could not
// run or exited with a status other than 0.
inline std::optional<std::string> runIprange(const std::string& arguments) {
    const std::string command = "iprange " + arguments + " 2>/dev/null";
    const std::optional<CommandOutput> run = readCommandOutput(command);
    if (!run || !run->succeeded) {
        return std::nullopt;
    }
    return run->out;
}

// The unique-address count of an `iprange -C` output line "entries,unique_ips".
inline std::optional<std::uint64_t> iprangeUniqueCount(std::string_view output) {
    const auto comma = output.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    return std::stoull(std::string(output.substr(comma + 1)));
}

// Fails the test unless iprange runs; call first in every test that needs it.
inline void requireIprange() {
    ASSERT_TRUE(runIprange("-C /dev/null").has_value())
        << "iprange is missing: run scripts/install-deps";
}

}  // namespace quillmere::testing
