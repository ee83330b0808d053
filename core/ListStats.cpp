#include "core/ListStats.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>

#include "core/ListScan.h"
#include "core/ranges/PackedRanges.h"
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
    sortPackedRanges(ranges, control);
    if (stopRequested(control)) {
        return {};
    }
    std::int64_t distinct = ranges.empty() ? 0 : 1;
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        distinct += ranges[i] != ranges[i - 1] ? 1 : 0;
    }
    stats.distinct = distinct;
    stats.duplicates = static_cast<std::int64_t>(ranges.size()) - stats.distinct;
    std::vector<AddressRange> merged = mergedSetOfSortedPacked(ranges);
    stats.mergedRanges = static_cast<std::int64_t>(merged.size());
    stats.addresses = addressCount(merged);
    return merged;
}

}  // namespace

StatisticsRead computeListStatistics(std::span<const std::string> paths, ListStatistics& stats,
                                     StandardInput* standardInput, RunControl* control,
                                     ReadError* error) {
    stats = ListStatistics{};
    std::vector<Range> allRanges;
    std::vector<std::vector<AddressRange>> mergedSets;
    std::vector<LargeRange> allLargest;
    for (std::size_t f = 0; f < paths.size(); ++f) {
        // The chunks' scans kept apart: their entries are only read, never joined.
        std::vector<ScannedList> parts;
        const ReadStatus status =
            scanListFileParts(paths[f].c_str(), parts, standardInput, 0, control, error);
        if (status != ReadStatus::Done || stopRequested(control)) {
            return {status == ReadStatus::Done ? ReadStatus::Stopped : status, f};
        }
        RangeStatistics fileStats;
        std::vector<std::size_t> entryStarts(parts.size() + 1, 0);
        std::vector<std::int64_t> lineStarts(parts.size() + 1, 0);
        for (std::size_t k = 0; k < parts.size(); ++k) {
            entryStarts[k + 1] = entryStarts[k] + parts[k].entries.size();
            lineStarts[k + 1] = lineStarts[k] + parts[k].lines;
            fileStats.addressLinesWithoutEntry += parts[k].addressLinesWithoutEntry;
        }
        fileStats.lines = lineStarts.back();
        fileStats.entries = static_cast<std::int64_t>(entryStarts.back());
        fileStats.skipped = fileStats.lines - fileStats.entries;

        // Each part copies its ranges into place and keeps its kLargestRangeCount largest
        // (by size alone, then the earlier line), before any caption is copied.
        struct Candidate {
            std::uint64_t addresses;
            std::int64_t line;
            const ScannedEntry* entry;
            const ScannedList* part;
        };
        const auto larger = [](const Candidate& a, const Candidate& b) {
            return a.addresses != b.addresses ? a.addresses > b.addresses : a.line < b.line;
        };
        std::vector<Range> ranges(entryStarts.back());
        std::vector<std::vector<Candidate>> partLargest(parts.size());
        oneapi::tbb::parallel_for(std::size_t{0}, parts.size(), [&](std::size_t k) {
            std::vector<Candidate>& kept = partLargest[k];
            Range* out = ranges.data() + entryStarts[k];
            for (const ScannedEntry& e : parts[k].entries) {
                *out++ = e.range;
                if (e.range == 0) {
                    continue;
                }
                const Candidate c{rangeSize(orderedRange(e.range)), lineStarts[k] + e.line, &e,
                                  &parts[k]};
                if (kept.size() < kLargestRangeCount) {
                    kept.push_back(c);
                    std::push_heap(kept.begin(), kept.end(), larger);
                } else if (larger(c, kept.front())) {
                    std::pop_heap(kept.begin(), kept.end(), larger);
                    kept.back() = c;
                    std::push_heap(kept.begin(), kept.end(), larger);
                }
            }
        });
        std::vector<Candidate> candidates;
        for (const std::vector<Candidate>& kept : partLargest) {
            candidates.insert(candidates.end(), kept.begin(), kept.end());
        }
        const std::size_t kept = std::min(candidates.size(), kLargestRangeCount);
        std::partial_sort(candidates.begin(),
                          candidates.begin() + static_cast<std::ptrdiff_t>(kept), candidates.end(),
                          larger);
        for (std::size_t i = 0; i < kept; ++i) {
            const Candidate& c = candidates[i];
            fileStats.largest.push_back({f, c.line, std::string(c.part->caption(*c.entry)),
                                         c.entry->range, c.addresses});
        }
        parts = {};
        allLargest.insert(allLargest.end(), fileStats.largest.begin(), fileStats.largest.end());

        std::vector<AddressRange> merged = countRanges(ranges, fileStats, control);
        if (paths.size() > 1) {
            // Sorted now: the total sorts one sorted stretch per file, by merging.
            allRanges.insert(allRanges.end(), ranges.begin(), ranges.end());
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
        return {ReadStatus::Stopped, paths.size()};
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
        return {ReadStatus::Stopped, paths.size()};
    }
    if (paths.size() > 1) {
        stats.sharedAddresses = addressCount(coveredByAtLeast(mergedSets, 2));
    }
    return {};
}

}  // namespace quillmere
