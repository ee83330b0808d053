/*
 * Checks a range index against a plain scan over the same ranges. Lookups go two ways: one address
 * at a time through holding(), and a whole ascending run of addresses whose answers share one flat
 * id list cut up by end offsets. Ids are sorted before each comparison, so the order inside one
 * answer is left open. Fixed cases cover the empty index and the lowest and highest address;
 * seeded random ranges cover the rest.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <vector>

#include "core/ranges/RangeIndex.h"

namespace quillmere {
namespace {

constexpr Address kTop = 0xFFFFFFFFu;

std::vector<std::size_t> holding(const RangeIndex& index, Address a) {
    std::vector<std::size_t> ids;
    findRangesHolding(index, a, ids);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The reference answer: both bounds are inclusive, so a range of 5 to 9 holds 5 and 9 but neither
// 4 nor 10.
std::vector<std::size_t> bruteForce(const std::vector<IndexedRange>& ranges, Address a) {
    std::vector<std::size_t> ids;
    for (const IndexedRange& r : ranges) {
        if (r.range.first <= a && a <= r.range.last) {
            ids.push_back(r.id);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST(RangeIndex, EmptyAndSmall) {
    EXPECT_TRUE(holding(buildRangeIndex({}), 5).empty());
    std::vector<std::size_t> ids;
    std::vector<std::size_t> ends;
    const std::vector<Address> some = {1, 2};
    findRangesHoldingAscending(buildRangeIndex({}), some, ids, ends);
    EXPECT_TRUE(ids.empty());
    // An address that no range holds still gets its end offset, here 0 for both.
    EXPECT_EQ(ends, (std::vector<std::size_t>{0, 0}));
    const RangeIndex one = buildRangeIndex({{{5, 9}, 7}});
    EXPECT_EQ(holding(one, 5), std::vector<std::size_t>{7});
    EXPECT_EQ(holding(one, 9), std::vector<std::size_t>{7});
    EXPECT_TRUE(holding(one, 4).empty());
    EXPECT_TRUE(holding(one, 10).empty());
    const RangeIndex edges = buildRangeIndex({{{0, kTop}, 0}, {{kTop, kTop}, 1}, {{0, 0}, 2}});
    EXPECT_EQ(holding(edges, kTop), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(holding(edges, 0), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(holding(edges, 77), std::vector<std::size_t>{0});
}

TEST(RangeIndex, AgreesWithAScanOfEveryRange) {
    std::mt19937 random(16);
    std::uniform_int_distribution<Address> any(0, 5000);
    // Sizes around the powers of two where the tree's levels change, nested and wide ranges.
    for (const std::size_t count : {1u, 2u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 100u, 1000u, 1025u}) {
        SCOPED_TRACE(count);
        std::vector<IndexedRange> ranges;
        for (std::size_t i = 0; i < count; ++i) {
            const Address first = any(random);
            // Every tenth range adds up to 2999 to its start, the others up to 29, so last is
            // never below first nor above 7999. The probes run up to 8199 and so also pass beyond
            // these ranges.
            const Address last = first + any(random) % (i % 10 == 0 ? 3000 : 30);
            ranges.push_back({{first, last}, i});
        }
        if (count > 50) {
            // Takes count as its id, the next one free after 0 to count - 1.
            ranges.push_back({{0, kTop}, count});  // one range over everything
        }
        const RangeIndex index = buildRangeIndex(ranges);
        std::vector<Address> ascending;
        for (Address a = 0; a < 8200; a += 3) {
            ASSERT_EQ(holding(index, a), bruteForce(ranges, a)) << a;
            ascending.push_back(a);
            if (a % 7 == 0) {
                ascending.push_back(a);  // the same address twice in a row
            }
        }
        ASSERT_EQ(holding(index, kTop), bruteForce(ranges, kTop));
        // Goes last to keep the run ascending.
        ascending.push_back(kTop);

        std::vector<std::size_t> ids;
        std::vector<std::size_t> ends;
        findRangesHoldingAscending(index, ascending, ids, ends);
        // Must hold before the loop below indexes ends by query.
        ASSERT_EQ(ends.size(), ascending.size());
        for (std::size_t q = 0; q < ascending.size(); ++q) {
            // Answer q lies between ends[q - 1] and ends[q]. With ends 2, 2, 5 the first answer is
            // ids 0 and 1, the second is empty and the third is ids 2 to 4.
            std::vector<std::size_t> found(ids.begin() + (q == 0 ? 0 : ends[q - 1]),
                                           ids.begin() + ends[q]);
            std::sort(found.begin(), found.end());
            ASSERT_EQ(found, bruteForce(ranges, ascending[q])) << ascending[q];
        }
        // Slices of the run answered apart, each starting anywhere among the ranges.
        for (const std::size_t slice : {1u, 5u, 333u}) {
            for (std::size_t begin = 0; begin < ascending.size(); begin += slice) {
                // The last slice may be shorter: the run has 3126 addresses, so slices of 333
                // leave 129 at the end.
                const std::size_t size = std::min(slice, ascending.size() - begin);
                std::vector<std::size_t> sliceIds;
                std::vector<std::size_t> sliceEnds;
                findRangesHoldingAscending(index,
                                           std::span<const Address>(ascending).subspan(begin, size),
                                           sliceIds, sliceEnds);
                ASSERT_EQ(sliceEnds.size(), size);
                for (std::size_t q = 0; q < size; ++q) {
                    // Offsets count from the slice's own first id, while the address is found at
                    // begin + q in the whole run.
                    std::vector<std::size_t> found(
                        sliceIds.begin() +
                            static_cast<std::ptrdiff_t>(q == 0 ? 0 : sliceEnds[q - 1]),
                        sliceIds.begin() + static_cast<std::ptrdiff_t>(sliceEnds[q]));
                    std::sort(found.begin(), found.end());
                    ASSERT_EQ(found, bruteForce(ranges, ascending[begin + q]))
                        << slice << " " << ascending[begin + q];
                }
            }
        }
    }
}

}  // namespace
}  // namespace quillmere
