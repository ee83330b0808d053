// Statistics of block lists: per file and in total, the lines and entries, what gave no entry,
// duplicated and distinct ranges, the ranges left after merging, the exact number of addresses
// covered, the largest ranges with their captions and line numbers, and for several files the
// addresses that stand in more than one of them.
//
// Files are read by the entry reader (core/formats/EntryReader.h) as the list scan reads them
// (core/ListScan.h), so the entries are the ones an export would load; each chunk keeps only its
// packed ranges and its few largest ranges with their lines and captions, and the ranges are
// sorted and merged as packed ranges (core/ranges/PackedRanges.h).
// Ranges are compared as read (the duplicate removal's view: a reversed range differs from the
// range in order); addresses and merging read each range in order, as iprange does, and
// leave out 0.0.0.0-0.0.0.0, which the export treats as a dropped record and never writes; so the
// total addresses equal `iprange -C`'s count on the ranges an export would write.
// Runs on the caller's thread, the large steps on the threads of the current oneTBB arena.
// Tested by tests/core/list_stats_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/Address.h"
#include "common/InputSource.h"
#include "common/RunControl.h"

namespace quillmere {

inline constexpr std::size_t kLargestRangeCount = 5;

struct LargeRange {
    std::size_t file;  // index into the paths
    std::int64_t line;
    std::string caption;
    PackedRange range;  // as read
    std::uint64_t addresses;
};

struct RangeStatistics {
    std::int64_t lines = 0;
    std::int64_t entries = 0;
    std::int64_t skipped = 0;                   // lines that gave no entry
    std::int64_t addressLinesWithoutEntry = 0;  // of those, the ones that hold an IPv4 address
    std::int64_t duplicates = 0;                // entries whose range an earlier entry has
    std::int64_t distinct = 0;                  // distinct ranges
    std::int64_t mergedRanges = 0;              // ranges after merging
    std::uint64_t addresses = 0;                // addresses covered, exact
    // The largest ranges, largest first; among equal sizes the earlier file and line first.
    std::vector<LargeRange> largest;
};

struct ListStatistics {
    std::vector<RangeStatistics> files;  // in the order of the paths
    RangeStatistics total;
    // Addresses that stand in more than one file; only for two files or more.
    std::optional<std::uint64_t> sharedAddresses;
};

// How computeListStatistics ended: Done, or how the file at `file` was not read to its end
// (Stopped also for a stop between the counting steps, with `file` the number of files).
struct StatisticsRead {
    ReadStatus status = ReadStatus::Done;
    std::size_t file = 0;
};

// Reads every file of `paths` (NUL-free narrow strings; "-" reads `standardInput` when it is not
// null) and fills `stats`. OpenFailed or ReadFailed at the first file that could not be read
// (then `error`, may be null, is told why); Stopped at a stop request of `control` (may be
// null), looked for as the files are read and between the counting steps. Throws only
// std::bad_alloc.
[[nodiscard]] StatisticsRead computeListStatistics(std::span<const std::string> paths,
                                                   ListStatistics& stats,
                                                   StandardInput* standardInput = nullptr,
                                                   RunControl* control = nullptr,
                                                   ReadError* error = nullptr);

}  // namespace quillmere
