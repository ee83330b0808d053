// Sorting packed ranges (the merging path for a few sorted stretches, the radix path with its
// buckets sorted by comparison and by LSD passes) and what duplicate removal drops, on random
// and skewed inputs and at one and many threads; the merged set against mergedSetOfRanges.
#include <gtest/gtest.h>

#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/ranges/PackedRanges.h"
#include "core/ranges/RangeArithmetic.h"

namespace quillmere {
namespace {

std::vector<PackedRange> sortedOnThreads(std::vector<PackedRange> ranges, int threads) {
    oneapi::tbb::task_arena arena(threads);
    arena.execute([&] { sortPackedRanges(ranges); });
    return ranges;
}

TEST(PackedRanges, SortsAndCountsDropAsDuplicateRemoval) {
    std::mt19937_64 random(21);
    struct Case {
        const char* name;
        std::size_t count;
        PackedRange mask;  // the bits that vary
    };
    const Case kCases[] = {
        {"none", 0, ~PackedRange{0}},
        {"one", 1, ~PackedRange{0}},
        {"two", 2, ~PackedRange{0}},
        {"below the radix size", 255, ~PackedRange{0}},
        {"at it", 256, ~PackedRange{0}},
        {"random", 10000, ~PackedRange{0}},
        {"many random", 300000, ~PackedRange{0}},
        // One top digit for all: one bucket, sorted by LSD passes, some digits shared.
        {"one bucket", 100000, 0x000FF000FF00FFFFu},
        {"low bits only", 50000, 0xFFFu},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<PackedRange> ranges;
        for (std::size_t i = 0; i < c.count; ++i) {
            const PackedRange r = i % 5 == 0 ? 0 : (random() & c.mask) | (i % 7 == 0 ? 0 : 1);
            ranges.push_back(r);
            if (i % 4 == 0) {
                ranges.push_back(r);
            }
        }
        std::vector<PackedRange> expected = ranges;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sortedOnThreads(ranges, 1), expected);
        EXPECT_EQ(sortedOnThreads(ranges, 8), expected);
        // As a few sorted stretches: the merging path.
        std::vector<PackedRange> stretches = ranges;
        for (std::size_t k = 0; k < 5; ++k) {
            std::sort(stretches.begin() + static_cast<std::ptrdiff_t>(c.count * k / 5),
                      stretches.begin() + static_cast<std::ptrdiff_t>(c.count * (k + 1) / 5));
        }
        EXPECT_EQ(sortedOnThreads(stretches, 8), expected);

        const std::int64_t zeros = std::count(expected.begin(), expected.end(), PackedRange{0});
        std::int64_t dropped = zeros;
        for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
            dropped += expected[i] != 0 && expected[i] == expected[i + 1];
        }
        EXPECT_EQ(countDroppedRanges(expected, true), dropped);
        EXPECT_EQ(countDroppedRanges(expected, false), zeros);

        std::vector<AddressRange> ordered;
        for (const PackedRange r : expected) {
            if (r != 0) {
                ordered.push_back(orderedRange(r));
            }
        }
        EXPECT_EQ(mergedSetOfSortedPacked(expected), mergedSetOfRanges(ordered));
    }
}

TEST(PackedRanges, MergedSetAtTheEdgesOfTheSpace) {
    const Address kTop = 0xFFFFFFFFu;
    std::vector<PackedRange> ranges = {
        makeRange(0, 0), makeRange(5, 0),   makeRange(kTop, kTop),   makeRange(kTop - 1, kTop - 1),
        makeRange(7, 9), makeRange(10, 10), makeRange(kTop - 5, 12),
    };
    sortPackedRanges(ranges);
    // 0.0.0.0-0.0.0.0 is no range; 5-0 is 0-5, and 12 to the top less five reversed.
    EXPECT_EQ(mergedSetOfSortedPacked(ranges),
              (std::vector<AddressRange>{{0, 5}, {7, 10}, {12, kTop - 5}, {kTop - 1, kTop}}));
    ranges = {makeRange(0, 0), makeRange(kTop, kTop), makeRange(1, 2), makeRange(4, 3)};
    sortPackedRanges(ranges);
    EXPECT_EQ(mergedSetOfSortedPacked(ranges), (std::vector<AddressRange>{{1, 4}, {kTop, kTop}}));
}

}  // namespace
}  // namespace quillmere
