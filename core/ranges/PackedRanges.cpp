#include "core/ranges/PackedRanges.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_reduce.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>

namespace quillmere {
namespace {

// Digits of 11 bits: 2,048 counters per pass stay in the first-level cache.
constexpr int kDigitBits = 11;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
// The top digit, by which the first pass splits the ranges into buckets.
constexpr int kTopShift = 64 - kDigitBits;
// Up to this many sorted stretches are merged rather than radix-sorted.
constexpr std::size_t kMaxMergedRuns = 64;
// Buckets up to this size are sorted by comparison: fewer steps than the radix passes' counters.
constexpr std::size_t kComparisonSortMax = 4096;
// The ranges one task of the first pass counts and scatters.
constexpr std::size_t kBlock = std::size_t{1} << 16;

using Counts = std::array<std::size_t, kBuckets>;

std::size_t topDigit(PackedRange r) { return static_cast<std::size_t>(r >> kTopShift); }

// LSD radix sort of one bucket by the digits below the top one; `scratch` has room for as many
// ranges. The sorted ranges end in `keys`.
void sortBucket(PackedRange* keys, PackedRange* scratch, std::size_t count) {
    if (count <= kComparisonSortMax) {
        std::sort(keys, keys + count);
        return;
    }
    PackedRange* from = keys;
    PackedRange* to = scratch;
    Counts counts;
    for (int shift = 0; shift < kTopShift; shift += kDigitBits) {
        const int bits = std::min(kDigitBits, kTopShift - shift);
        const PackedRange mask = (PackedRange{1} << bits) - 1;
        counts.fill(0);
        for (std::size_t i = 0; i < count; ++i) {
            ++counts[(from[i] >> shift) & mask];
        }
        // A digit that all keys share needs no pass.
        if (counts[(from[0] >> shift) & mask] == count) {
            continue;
        }
        std::size_t offset = 0;
        for (std::size_t& c : counts) {
            const std::size_t n = c;
            c = offset;
            offset += n;
        }
        for (std::size_t i = 0; i < count; ++i) {
            to[counts[(from[i] >> shift) & mask]++] = from[i];
        }
        std::swap(from, to);
    }
    if (from != keys) {
        std::copy(from, from + count, keys);
    }
}

// Merges the sorted stretches that begin at `runStarts` pairwise until one is left, each round's
// merges as parallel tasks.
void mergeStretches(std::vector<PackedRange>& ranges, const std::vector<std::size_t>& runStarts,
                    const RunControl* control) {
    const auto at = [&](std::size_t k) {
        return ranges.begin() +
               static_cast<std::ptrdiff_t>(k < runStarts.size() ? runStarts[k] : ranges.size());
    };
    for (std::size_t width = 1; width < runStarts.size(); width *= 2) {
        if (stopRequested(control)) {
            return;
        }
        const std::size_t pairs = (runStarts.size() + 2 * width - 1) / (2 * width);
        oneapi::tbb::parallel_for(std::size_t{0}, pairs, [&](std::size_t p) {
            const std::size_t k = p * 2 * width;
            if (k + width < runStarts.size()) {
                std::inplace_merge(at(k), at(k + width), at(k + 2 * width));
            }
        });
    }
}

}  // namespace

void sortPackedRanges(std::vector<PackedRange>& ranges, const RunControl* control) {
    const std::size_t n = ranges.size();
    if (n < 256) {
        std::sort(ranges.begin(), ranges.end());
        return;
    }
    // Published lists come sorted, so a run is mostly a few sorted stretches (one per input
    // file): those are merged, which costs one pass each, where a radix sort scatters every key.
    std::vector<std::size_t> runStarts{0};
    for (std::size_t i = 1; i < n && runStarts.size() <= kMaxMergedRuns; ++i) {
        if (ranges[i] < ranges[i - 1]) {
            runStarts.push_back(i);
        }
    }
    if (runStarts.size() <= kMaxMergedRuns) {
        mergeStretches(ranges, runStarts, control);
        return;
    }
    // The first pass: each block counts its top digits, the blocks' offsets per digit follow
    // one another in block order, and each block scatters its ranges into the buffer.
    const std::size_t blocks = (n + kBlock - 1) / kBlock;
    std::vector<Counts> counts(blocks);
    oneapi::tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
        Counts& c = counts[b];
        c.fill(0);
        const std::size_t end = std::min(n, (b + 1) * kBlock);
        for (std::size_t i = b * kBlock; i < end; ++i) {
            ++c[topDigit(ranges[i])];
        }
    });
    if (stopRequested(control)) {
        return;
    }
    std::vector<std::size_t> bucketStarts(kBuckets + 1);
    std::size_t offset = 0;
    for (std::size_t d = 0; d < kBuckets; ++d) {
        bucketStarts[d] = offset;
        for (Counts& c : counts) {
            const std::size_t count = c[d];
            c[d] = offset;
            offset += count;
        }
    }
    bucketStarts[kBuckets] = n;
    auto buffer = std::make_unique_for_overwrite<PackedRange[]>(n);
    oneapi::tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
        Counts& c = counts[b];
        const std::size_t end = std::min(n, (b + 1) * kBlock);
        for (std::size_t i = b * kBlock; i < end; ++i) {
            buffer[c[topDigit(ranges[i])]++] = ranges[i];
        }
    });
    if (stopRequested(control)) {
        return;
    }
    // Each bucket sorted in the buffer, with its own stretch of `ranges` as scratch, then copied
    // back.
    oneapi::tbb::parallel_for(
        oneapi::tbb::blocked_range<std::size_t>(0, kBuckets, 16),
        [&](const oneapi::tbb::blocked_range<std::size_t>& part) {
            for (std::size_t d = part.begin(); d != part.end(); ++d) {
                const std::size_t begin = bucketStarts[d];
                const std::size_t count = bucketStarts[d + 1] - begin;
                if (count == 0) {
                    continue;
                }
                sortBucket(buffer.get() + begin, ranges.data() + begin, count);
                std::copy(buffer.get() + begin, buffer.get() + begin + count,
                          ranges.data() + begin);
            }
        });
}

std::int64_t countDroppedRanges(std::span<const PackedRange> sorted, bool removeDuplicates) {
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

std::vector<AddressRange> mergedSetOfSortedPacked(std::span<const PackedRange> sorted) {
    // In packed order the ranges in order are already sorted by first, then last; the reversed
    // ones (few) are sorted apart and merged in.
    std::vector<AddressRange> ordered;
    std::vector<AddressRange> reversed;
    ordered.reserve(sorted.size());
    for (const PackedRange r : sorted) {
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
    return mergedSetOfSortedRanges(ordered);
}

RangeEdits editSortedRanges(std::span<const PackedRange> sorted, bool removeDuplicates,
                            std::span<const AddressRange> allowed, const RunControl* control) {
    RangeEdits edits;
    edits.dropped = countDroppedRanges(sorted, removeDuplicates);
    edits.set = mergedSetOfSortedPacked(sorted);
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
