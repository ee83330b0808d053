// The statistics of `stats --family 6`: per file and in total, the lines, the IPv6 entries (the
// pieces that give no IPv4 entry of the list format and that its IPv6 form reads,
// core/formats/LineGrammar6.h), the pieces that gave none, those of them with an IPv6 address,
// duplicated and distinct ranges (as read), the ranges left after merging, the exact number of
// addresses covered (to 2^128), the largest ranges with their captions and line numbers, and for
// several files the addresses that stand in more than one of them. An IPv4 entry counts as a
// piece that gave no (IPv6) entry.
// Runs on the caller's thread, the reading in the current oneTBB arena. Tested by
// tests/cli/stats6_cli_test.cpp against netaddr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/InputSource.h"
#include "common/ReadError.h"
#include "common/RunControl.h"
#include "core/ListStats.h"
#include "core/ranges/Range6.h"

namespace quillmere {

struct LargeRange6 {
    std::size_t file;  // index into the paths
    std::int64_t line;
    std::string caption;
    Range6 range;  // as read
    AddressCount6 addresses;
};

struct RangeStatistics6 {
    std::int64_t lines = 0;
    std::int64_t entries = 0;
    std::int64_t skipped = 0;                   // pieces that gave no entry, blank ones aside
    std::int64_t addressLinesWithoutEntry = 0;  // of those, the ones with an IPv6 address
    std::int64_t duplicates = 0;                // entries whose range an earlier entry has
    std::int64_t distinct = 0;
    std::int64_t mergedRanges = 0;
    AddressCount6 addresses;
    // The largest ranges, largest first; among equal sizes the earlier file and line first.
    std::vector<LargeRange6> largest;
};

struct ListStatistics6 {
    std::vector<RangeStatistics6> files;
    RangeStatistics6 total;
    std::optional<AddressCount6> sharedAddresses;  // only for two files or more
};

// As computeListStatistics (core/ListStats.h) with the IPv6 entries.
[[nodiscard]] std::optional<std::size_t> computeListStatistics6(
    std::span<const std::string> paths, ListStatistics6& stats,
    StandardInput* standardInput = nullptr, RunControl* control = nullptr,
    ReadError* error = nullptr);

}  // namespace quillmere
