#include "core/ListStats.h"

#include <oneapi/tbb/parallel_sort.h>

#include <algorithm>

#include "core/ListScan.h"
#include "core/ranges/RangeArithmetic.h"

namespace quillmere {
namespace {

// Largest first; among equal sizes the earlier file, then the earlier line.
bool largerFirst(const LargeRange& a, const LargeRange& b) {
    if (a.addresses != b.addresses) {
        return a.addresses > b.addresses;
    }
    return a.file != b.file ? a.file < b.file : a.line < b.line;
}

// Keeps the kLargestRangeCount largest of `ranges`, in order.
void keepLargest(std::vector<LargeRange>& ranges) {
    const std::size_t kept = std::min(ranges.size(), kLargestRangeCount);
    std::partial_sort(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(kept),
                      ranges.end(), largerFirst);
    ranges.resize(kept);
}

// Duplicates, distinct ranges, merged ranges and addresses of the ranges as read; `ranges` is
// sorted on the way, on the threads of the current arena (equal ranges are equal values, so the
// result is the same for any number). Returns the merged set; an empty one, with the counts
// unfinished, at a stop request of `control`, looked for between the steps.
std::vector<AddressRange> countRanges(std::vector<Range>& ranges, RangeStatistics& stats,
                                      const RunControl* control) {
    oneapi::tbb::parallel_sort(ranges.begin(), ranges.end());
    if (stopRequested(control)) {
        return {};
    }
    const auto distinctEnd = std::unique(ranges.begin(), ranges.end());
    stats.distinct = distinctEnd - ranges.begin();
    stats.duplicates = static_cast<std::int64_t>(ranges.size()) - stats.distinct;
    std::vector<AddressRange> ordered;
    ordered.reserve(static_cast<std::size_t>(stats.distinct));
    for (auto it = ranges.begin(); it != distinctEnd; ++it) {
        if (*it != 0) {
            ordered.push_back(orderedRange(*it));
        }
    }
    if (stopRequested(control)) {
        return {};
    }
    oneapi::tbb::parallel_sort(ordered.begin(), ordered.end());
    if (stopRequested(control)) {
        return {};
    }
    std::vector<AddressRange> merged = mergedSetOfSortedRanges(ordered);
    stats.mergedRanges = static_cast<std::int64_t>(merged.size());
    stats.addresses = addressCount(merged);
    return merged;
}

}  // namespace

std::optional<std::size_t> computeListStatistics(std::span<const std::string> paths,
                                                 ListStatistics& stats,
                                                 StandardInput* standardInput,
                                                 RunControl* control, ReadError* error) {
    stats = ListStatistics{};
    std::vector<Range> allRanges;
    std::vector<std::vector<AddressRange>> mergedSets;
    std::vector<LargeRange> allLargest;
    for (std::size_t f = 0; f < paths.size(); ++f) {
        ScannedList scan;
        if (!scanListFile(paths[f].c_str(), scan, standardInput, control, error) ||
            stopRequested(control)) {
            return f;
        }
        RangeStatistics fileStats;
        fileStats.lines = scan.lines;
        fileStats.entries = static_cast<std::int64_t>(scan.entries.size());
        fileStats.skipped = fileStats.lines - fileStats.entries;
        fileStats.addressLinesWithoutEntry = scan.addressLinesWithoutEntry;

        std::vector<Range> ranges;
        ranges.reserve(scan.entries.size());
        // Candidates for the largest: the kLargestRangeCount largest of the file are enough,
        // found by size alone before their captions are copied.
        std::vector<const ScannedEntry*> candidates;
        for (const ScannedEntry& e : scan.entries) {
            ranges.push_back(e.range);
            if (e.range != 0) {
                candidates.push_back(&e);
            }
        }
        const std::size_t kept = std::min(candidates.size(), kLargestRangeCount);
        std::partial_sort(candidates.begin(),
                          candidates.begin() + static_cast<std::ptrdiff_t>(kept), candidates.end(),
                          [](const ScannedEntry* a, const ScannedEntry* b) {
                              const std::uint64_t sa = rangeSize(orderedRange(a->range));
                              const std::uint64_t sb = rangeSize(orderedRange(b->range));
                              return sa != sb ? sa > sb : a->line < b->line;
                          });
        for (std::size_t i = 0; i < kept; ++i) {
            const ScannedEntry& e = *candidates[i];
            fileStats.largest.push_back({f, e.line, std::string(scan.caption(e)), e.range,
                                         rangeSize(orderedRange(e.range))});
        }
        allLargest.insert(allLargest.end(), fileStats.largest.begin(), fileStats.largest.end());

        if (paths.size() > 1) {
            allRanges.insert(allRanges.end(), ranges.begin(), ranges.end());
        }
        std::vector<AddressRange> merged = countRanges(ranges, fileStats, control);
        if (paths.size() > 1) {
            mergedSets.push_back(std::move(merged));
        }

        RangeStatistics& total = stats.total;
        total.lines += fileStats.lines;
        total.entries += fileStats.entries;
        total.skipped += fileStats.skipped;
        total.addressLinesWithoutEntry += fileStats.addressLinesWithoutEntry;
        stats.files.push_back(std::move(fileStats));
    }
    if (stopRequested(control)) {
        return paths.size();
    }
    if (paths.size() == 1) {
        // One file: its ranges are the total's, counted already.
        const RangeStatistics& only = stats.files.front();
        stats.total.duplicates = only.duplicates;
        stats.total.distinct = only.distinct;
        stats.total.mergedRanges = only.mergedRanges;
        stats.total.addresses = only.addresses;
    } else {
        countRanges(allRanges, stats.total, control);
    }
    keepLargest(allLargest);
    stats.total.largest = std::move(allLargest);
    if (stopRequested(control)) {
        return paths.size();
    }
    if (paths.size() > 1) {
        stats.sharedAddresses = addressCount(coveredByAtLeast(mergedSets, 2));
    }
    return std::nullopt;
}

}  // namespace quillmere
