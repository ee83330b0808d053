#include "core/RangeExport.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_reduce.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "common/ChunkReader.h"
#include "core/formats/EntryReader.h"
#include "core/store/ListLoader.h"

namespace quillmere {
namespace {

// Digits of 11 bits: 2,048 counters per pass stay in the first-level cache.
constexpr int kDigitBits = 11;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
constexpr int kPasses = (64 + kDigitBits - 1) / kDigitBits;
// Up to this many sorted stretches are merged rather than radix-sorted.
constexpr std::size_t kMaxMergedRuns = 64;
}  // namespace

ReadStatus loadInputRanges(const char* path, const CaptionFilter& filter,
                           const InputOptions& options, std::vector<Range>& ranges, InputLoad& load,
                           RunControl* control, ReadError* error, LineTally* tally) {
    const bool filterActive = isFilterActive(filter);
    // The entries of one chunk, as the store's loader would append them.
    struct Part {
        std::vector<Range> ranges;
        std::vector<Range> allowed;
        const CaptionFilter* filter;
        bool filterActive;
        std::string caption;  // the filter wants a NUL-terminated caption

        void entry(const ReadEntry& entry) {
            if (entry.kind == LineKind::Allow) {
                allowed.push_back(entry.range);
                return;
            }
            if (filterActive) {
                caption.assign(entry.caption);
                if (!captionPasses(*filter, caption.c_str())) {
                    return;
                }
            }
            ranges.push_back(entry.range);
        }
        void noEntry(const SkippedPiece& /*piece*/) {}
    };
    std::vector<Part> chunks;
    std::vector<LineTally> tallies;
    const ReadStatus status = readInputEntries<Part>(
        path, options.standardInput, options.format, control, jobChunkBytes(),
        [&](const Chunk& chunk) {
            Part part{{}, {}, &filter, filterActive, {}};
            // Room for lines of 32 bytes, about the shortest of a captioned list.
            part.ranges.reserve(chunk.size / 32);
            return part;
        },
        [&](Part&& part, const LineTally& partTally) {
            chunks.push_back(std::move(part));
            tallies.push_back(partTally);
        },
        error);
    // Joined once, into room of the right size: no copies as the ranges grow.
    std::size_t count = ranges.size();
    for (const Part& chunk : chunks) {
        count += chunk.ranges.size();
    }
    ranges.reserve(count);
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        Part& chunk = chunks[k];
        ranges.insert(ranges.end(), chunk.ranges.begin(), chunk.ranges.end());
        chunk.ranges = {};
        load.allowRanges.insert(load.allowRanges.end(), chunk.allowed.begin(), chunk.allowed.end());
        if (tally != nullptr) {
            tally->append(tallies[k]);
        }
    }
    return status;
}

void sortPackedRanges(std::vector<Range>& ranges, const RunControl* control) {
    if (ranges.size() < 256) {
        std::sort(ranges.begin(), ranges.end());
        return;
    }
    // Published lists come sorted, so a run is mostly a few sorted stretches (one per input
    // file): those are merged, which costs one pass each, where a radix sort scatters every key.
    std::vector<std::size_t> runStarts{0};
    for (std::size_t i = 1; i < ranges.size() && runStarts.size() <= kMaxMergedRuns; ++i) {
        if (ranges[i] < ranges[i - 1]) {
            runStarts.push_back(i);
        }
    }
    if (runStarts.size() <= kMaxMergedRuns) {
        for (std::size_t width = 1; width < runStarts.size(); width *= 2) {
            if (stopRequested(control)) {
                return;
            }
            for (std::size_t k = 0; k + width < runStarts.size(); k += 2 * width) {
                const auto first = ranges.begin() + static_cast<std::ptrdiff_t>(runStarts[k]);
                const auto middle =
                    ranges.begin() + static_cast<std::ptrdiff_t>(runStarts[k + width]);
                const auto last =
                    k + 2 * width < runStarts.size()
                        ? ranges.begin() + static_cast<std::ptrdiff_t>(runStarts[k + 2 * width])
                        : ranges.end();
                std::inplace_merge(first, middle, last);
            }
        }
        return;
    }
    // One pass counts every digit; a digit that all keys share needs no pass of its own.
    std::vector<std::array<std::size_t, kBuckets>> counts(kPasses);
    for (auto& c : counts) {
        c.fill(0);
    }
    for (const Range r : ranges) {
        for (int p = 0; p < kPasses; ++p) {
            ++counts[static_cast<std::size_t>(p)][(r >> (p * kDigitBits)) & (kBuckets - 1)];
        }
    }
    std::vector<Range> buffer(ranges.size());
    for (int p = 0; p < kPasses; ++p) {
        if (stopRequested(control)) {
            return;
        }
        auto& count = counts[static_cast<std::size_t>(p)];
        const Range digit0 = (ranges.front() >> (p * kDigitBits)) & (kBuckets - 1);
        if (count[digit0] == ranges.size()) {
            continue;
        }
        std::size_t offset = 0;
        for (std::size_t& c : count) {
            const std::size_t n = c;
            c = offset;
            offset += n;
        }
        for (const Range r : ranges) {
            buffer[count[(r >> (p * kDigitBits)) & (kBuckets - 1)]++] = r;
        }
        ranges.swap(buffer);
    }
}

std::int64_t countDroppedRanges(std::span<const Range> sorted, bool removeDuplicates) {
    std::int64_t dropped = 0;
    std::size_t q = 0;
    // Never written, so always counted, whatever the options.
    while (q < sorted.size() && sorted[q] == 0) {
        ++dropped;
        ++q;
    }
    if (!removeDuplicates) {
        return dropped;
    }
    for (; q + 1 < sorted.size(); ++q) {
        dropped += sorted[q] == sorted[q + 1] ? 1 : 0;
    }
    return dropped;
}

std::vector<AddressRange> mergedSetOfSorted(std::span<const Range> sorted) {
    // In packed order the ranges in order are already sorted by first, then last; the reversed
    // ones (few) are sorted apart and merged in.
    std::vector<AddressRange> ordered;
    std::vector<AddressRange> reversed;
    ordered.reserve(sorted.size());
    for (const Range r : sorted) {
        if (r == 0) {
            continue;
        }
        if (rangeFirst(r) <= rangeLast(r)) {
            ordered.push_back({rangeFirst(r), rangeLast(r)});
        } else {
            reversed.push_back(orderedRange(r));
        }
    }
    if (!reversed.empty()) {
        sortRanges(reversed);
        std::vector<AddressRange> all(ordered.size() + reversed.size());
        std::merge(ordered.begin(), ordered.end(), reversed.begin(), reversed.end(), all.begin());
        ordered.swap(all);
    }
    return mergeSortedRanges(ordered);
}

RangeEdits editSortedRanges(std::span<const Range> sorted, bool removeDuplicates,
                            std::span<const AddressRange> allowed, const RunControl* control) {
    RangeEdits edits;
    edits.dropped = countDroppedRanges(sorted, removeDuplicates);
    edits.set = mergedSetOfSorted(sorted);
    if (stopRequested(control)) {
        return edits;
    }
    // The records that duplicate removal leaves, each cut into its pieces: a record that is the
    // first of its range (or every one, keeping duplicates), range 0 never.
    const auto live = [&](std::size_t i) {
        return sorted[i] != 0 && !(removeDuplicates && i > 0 && sorted[i] == sorted[i - 1]);
    };
    // Only a record starting at 0.0.0.0 can leave the lone piece 0.0.0.0, when 0.0.0.1 is the
    // first allowed address.
    const bool loneZero = !allowed.empty() && allowed.front().first == 1;
    const std::int64_t pieces = oneapi::tbb::parallel_reduce(
        oneapi::tbb::blocked_range<std::size_t>(0, sorted.size(), 1 << 14), std::int64_t{0},
        [&](const oneapi::tbb::blocked_range<std::size_t>& part, std::int64_t count) {
            for (std::size_t i = part.begin(); i != part.end(); ++i) {
                if (!live(i)) {
                    continue;
                }
                if (allowed.empty()) {
                    ++count;
                    continue;
                }
                const AddressRange range = orderedRange(sorted[i]);
                count += static_cast<std::int64_t>(pieceCountWithout(range, allowed));
                count -= loneZero && range.first == 0 ? 1 : 0;
            }
            return count;
        },
        [](std::int64_t a, std::int64_t b) { return a + b; });
    if (!allowed.empty()) {
        edits.allowed =
            static_cast<std::int64_t>(addressCount(intersectRanges(edits.set, allowed)));
        edits.set = subtractRanges(edits.set, allowed);
        if (!edits.set.empty() && edits.set.front() == AddressRange{0, 0}) {
            edits.set.erase(edits.set.begin());
        }
    }
    edits.joined = pieces - static_cast<std::int64_t>(edits.set.size());
    return edits;
}

}  // namespace quillmere
