#include "core/ListStats.h"

#include <oneapi/tbb/parallel_for.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/ChunkReader.h"
#include "common/DottedAddress.h"
#include "core/formats/EntryReader.h"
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
    // The sort's middle iterator must not pass the end, so fewer than five ranges are all kept.
    const std::size_t kept = std::min(ranges.size(), kLargestRangeCount);
    std::partial_sort(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(kept),
                      ranges.end(), largerFirst);
    ranges.resize(kept);
}

// Duplicates, distinct ranges, merged ranges and addresses of the ranges as read; `ranges` is
// sorted on the way, on the threads of the current arena (equal ranges are equal values, so the
// result is the same for any number). Returns the merged set; an empty one, with the counts
// unfinished, at a stop request of `control`, looked for between the steps.
std::vector<AddressRange> countRanges(std::vector<PackedRange>& ranges, RangeStatistics& stats,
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

// One chunk of a file as stats reads it: the records' packed ranges in line order, the
// kLargestRangeCount largest of them with their lines (from 1 in the chunk) and captions, and
// the pieces that gave no entry, are no comment and hold a dotted address. An allowed DAT range
// is no entry. Only a range that enters the largest copies its caption.
struct StatsPart {
    std::vector<PackedRange> ranges;
    std::vector<LargeRange> largest;  // a heap by smallerLast: the smallest kept at the front
    std::int64_t addressLinesWithoutEntry = 0;

    explicit StatsPart(std::size_t chunkBytes) {
        // A list line is at least 16 bytes ("a:1.1.1.1-1.1.1.1" and its line feed is 18).
        ranges.reserve(chunkBytes / 16);
    }

    // Within a chunk the lines grow, so the larger size alone decides, and an equal size keeps
    // the earlier line.
    static bool smallerLast(const LargeRange& a, const LargeRange& b) {
        return a.addresses != b.addresses ? a.addresses > b.addresses : a.line < b.line;
    }

    void entry(const ReadEntry& entry) {
        if (entry.kind != LineKind::Record) {
            return;
        }
        ranges.push_back(entry.range);
        if (entry.range == 0) {
            return;
        }
        const std::uint64_t addresses = rangeSize(orderedRange(entry.range));
        if (largest.size() < kLargestRangeCount) {
            largest.push_back({0, entry.line, std::string(entry.caption), entry.range, addresses});
            std::push_heap(largest.begin(), largest.end(), smallerLast);
        } else if (addresses > largest.front().addresses) {
            std::pop_heap(largest.begin(), largest.end(), smallerLast);
            LargeRange& slot = largest.back();
            slot.line = entry.line;
            slot.caption.assign(entry.caption);
            slot.range = entry.range;
            slot.addresses = addresses;
            std::push_heap(largest.begin(), largest.end(), smallerLast);
        }
    }
    void noEntry(const SkippedPiece& piece) {
        if (piece.kind != LineKind::Comment && holdsDottedAddress(piece.text)) {
            ++addressLinesWithoutEntry;
        }
    }
};

// Whether `path` names a regular file (not "-", standard input).
bool isRegularFilePath(const std::string& path) {
    struct stat info {};
    return path != "-" && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

StatisticsRead computeListStatistics(std::span<const std::string> paths, ListStatistics& stats,
                                     StandardInput* standardInput, RunControl* control,
                                     ReadError* error) {
    stats = ListStatistics{};
    // Each file's chunks' parts kept apart, with the lines of the chunks before each.
    struct FileRead {
        std::vector<StatsPart> parts;
        std::vector<std::int64_t> lineStarts{0};
        ReadStatus status = ReadStatus::Stopped;
        ReadError error;
    };
    std::vector<FileRead> reads(paths.size());
    const auto readFile = [&](std::size_t f) {
        FileRead& file = reads[f];
        file.status = readInputEntries<StatsPart>(
            paths[f].c_str(), standardInput, InputFormat::List, control, jobChunkBytes(),
            [](const Chunk& chunk) { return StatsPart(chunk.size); },
            [&](StatsPart&& part, const LineTally& tally) {
                file.lineStarts.push_back(file.lineStarts.back() + tally.lines);
                file.parts.push_back(std::move(part));
            },
            &file.error);
    };
    // Regular files are read at once (each on every thread); pipes, standard input and the like
    // one after another, up to the first that fails, as a stop signal can end a wait for them.
    if (std::all_of(paths.begin(), paths.end(), isRegularFilePath)) {
        oneapi::tbb::parallel_for(std::size_t{0}, paths.size(), readFile);
    } else {
        for (std::size_t f = 0; f < paths.size(); ++f) {
            readFile(f);
            if (reads[f].status != ReadStatus::Done || stopRequested(control)) {
                break;
            }
        }
    }
    std::vector<PackedRange> allRanges;
    std::vector<std::vector<AddressRange>> mergedSets;
    std::vector<LargeRange> allLargest;
    for (std::size_t f = 0; f < paths.size(); ++f) {
        // The first file in the order given that was not read to its end is the one reported.
        const ReadStatus status = reads[f].status;
        if (status != ReadStatus::Done || stopRequested(control)) {
            if (status != ReadStatus::Done && status != ReadStatus::Stopped) {
                tellReadError(error, reads[f].error);
            }
            return {status == ReadStatus::Done ? ReadStatus::Stopped : status, f};
        }
        std::vector<StatsPart> parts = std::move(reads[f].parts);
        const std::vector<std::int64_t> lineStarts = std::move(reads[f].lineStarts);
        reads[f] = {};
        RangeStatistics fileStats;
        std::vector<std::size_t> entryStarts(parts.size() + 1, 0);
        for (std::size_t k = 0; k < parts.size(); ++k) {
            entryStarts[k + 1] = entryStarts[k] + parts[k].ranges.size();
            fileStats.addressLinesWithoutEntry += parts[k].addressLinesWithoutEntry;
        }
        fileStats.lines = lineStarts.back();
        fileStats.entries = static_cast<std::int64_t>(entryStarts.back());
        fileStats.skipped = fileStats.lines - fileStats.entries;

        // The parts' ranges copied into place, each part's then freed.
        std::vector<PackedRange> ranges(entryStarts.back());
        oneapi::tbb::parallel_for(std::size_t{0}, parts.size(), [&](std::size_t k) {
            std::vector<PackedRange>& own = parts[k].ranges;
            std::copy(own.begin(), own.end(),
                      ranges.begin() + static_cast<std::ptrdiff_t>(entryStarts[k]));
            own = {};
        });
        std::vector<LargeRange> candidates;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            for (LargeRange& c : parts[k].largest) {
                c.file = f;
                c.line += lineStarts[k];
                candidates.push_back(std::move(c));
            }
        }
        parts = {};
        keepLargest(candidates);
        fileStats.largest = std::move(candidates);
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
