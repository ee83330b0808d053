/*
 * Checks the IPv4 set arithmetic against three references: tables worked by hand, a
 * flag-per-address model on random sets, and the output of the iprange program. Input ranges may
 * be unsorted, overlapping or reversed. They are put in order and merged first, and the
 * subtraction, intersection, coverage and CIDR functions then work on merged sets. The iprange
 * tests turn both sides into text and compare that, so order and grouping count as well as the
 * addresses held. The random tests use fixed seeds and share one generator per test, so adding a
 * draw changes the inputs after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/Address.h"
#include "core/store/ListLoader.h"
#include "core/ranges/RangeArithmetic.h"
#include "core/store/RangeStore.h"
#include "tests/support/Iprange.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

using testing::ScratchDir;

constexpr Address ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return makeAddress(a, b, c, d);
}
constexpr Address kTop = 0xFFFFFFFFu;
// 2^32 addresses do not fit in a 32-bit Address, so this and the counts compared with it are 64
// bits wide. The cast comes before the shift because shifting a 32-bit one by 32 is undefined.
constexpr std::uint64_t kWholeSpace = std::uint64_t{1} << 32;

using Ranges = std::vector<AddressRange>;

// The input may be in any order and may overlap. The expected set must be sorted with at least one
// missing address between neighbours, since the test also passes the result to isMergedSet.
struct MergeCase {
    const char* name;
    Ranges input;
    Ranges merged;
};

// The risky step in a merge is the address after a range's end, which wraps to 0 at the top of the
// space. With {0, kTop}, {5, 6}, {kTop, kTop}, a wrapped end would make 5 look like the start of a
// new range. The cases at the top, and the one where the top and 0 must stay apart, pin that down.
TEST(MergeRanges, JoinsOverlappingAndAdjacentRanges) {
    const MergeCase cases[] = {
        {"empty", {}, {}},
        {"one", {{5, 9}}, {{5, 9}}},
        {"gap of one address stays", {{1, 3}, {5, 9}}, {{1, 3}, {5, 9}}},
        {"adjacent joined", {{1, 4}, {5, 9}}, {{1, 9}}},
        {"overlapping joined", {{1, 6}, {5, 9}}, {{1, 9}}},
        {"unsorted input", {{5, 9}, {1, 4}, {20, 20}}, {{1, 9}, {20, 20}}},
        {"duplicates", {{7, 8}, {7, 8}, {7, 8}}, {{7, 8}}},
        {"nested three deep", {{10, 100}, {20, 90}, {30, 80}, {101, 101}}, {{10, 101}}},
        {"nested three deep, inner first", {{30, 80}, {20, 90}, {10, 100}}, {{10, 100}}},
        {"a long range swallows later ones", {{1, 50}, {2, 3}, {10, 20}, {51, 60}}, {{1, 60}}},
        {"top of the space", {{kTop, kTop}, {kTop - 5, kTop - 1}}, {{kTop - 5, kTop}}},
        {"range ending at the top takes the rest", {{0, kTop}, {kTop, kTop}, {5, 6}}, {{0, kTop}}},
        {"top is not adjacent to 0", {{0, 0}, {kTop, kTop}}, {{0, 0}, {kTop, kTop}}},
        {"whole space", {{0, kTop}}, {{0, kTop}}},
        {"two halves make the whole space", {{0x80000000u, kTop}, {0, 0x7FFFFFFFu}}, {{0, kTop}}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Ranges merged = mergedSetOfRanges(c.input);
        EXPECT_EQ(merged, c.merged);
        EXPECT_TRUE(isMergedSet(merged));
    }
}

// Both forms are covered, the one taking two addresses and the one taking a packed range. The last
// line swaps the widest possible pair, so an order decided by a 32-bit signed difference would
// show.
TEST(OrderedRange, ReadsAReversedRangeAsTheRangeBetween) {
    EXPECT_EQ(orderedRange(ip(5, 5, 5, 5), ip(1, 1, 1, 1)),
              (AddressRange{ip(1, 1, 1, 1), ip(5, 5, 5, 5)}));
    EXPECT_EQ(orderedRange(makeRange(3, 3)), (AddressRange{3, 3}));
    EXPECT_EQ(orderedRange(makeRange(kTop, 0)), (AddressRange{0, kTop}));
}

// Touching ranges are refused because one set of addresses must have one spelling: {0, 0}, {1, 2}
// has to be written {0, 2}. In {0, 0}, {2, kTop} address 1 is missing, so that set stands.
// Comparing results with plain equality relies on this rule.
TEST(IsMergedSet, RejectsTouchingOverlappingReversedAndUnsorted) {
    EXPECT_TRUE(isMergedSet(Ranges{}));
    EXPECT_TRUE(isMergedSet(Ranges{{0, 0}, {2, kTop}}));
    EXPECT_FALSE(isMergedSet(Ranges{{0, 0}, {1, 2}}));
    EXPECT_FALSE(isMergedSet(Ranges{{0, 5}, {3, 9}}));
    EXPECT_FALSE(isMergedSet(Ranges{{5, 1}}));
    EXPECT_FALSE(isMergedSet(Ranges{{10, 12}, {1, 2}}));
}

// All three sets are written in merged form: the function is given its operands already merged,
// and its result is checked to be merged too.
struct SubtractCase {
    const char* name;
    Ranges from;
    Ranges removed;
    Ranges result;
};

// In the case with several holes, 0-20 loses 2-3, 5 and 10-19, which leaves 0-1, 4, 6-9 and 20. A
// removal that ends at the top has no address after it: taking kTop + 1 as the next start would
// wrap to 0 and add a range that was never there.
TEST(SubtractRanges, TakesTheRemovedAddressesOut) {
    const SubtractCase cases[] = {
        {"nothing removed", {{1, 9}}, {}, {{1, 9}}},
        {"removed elsewhere", {{10, 19}}, {{1, 5}, {30, 40}}, {{10, 19}}},
        {"middle split", {{1, 9}}, {{4, 5}}, {{1, 3}, {6, 9}}},
        {"front cut", {{1, 9}}, {{0, 3}}, {{4, 9}}},
        {"back cut", {{1, 9}}, {{7, 20}}, {{1, 6}}},
        {"removal covers a whole entry", {{1, 9}, {20, 29}}, {{0, 10}}, {{20, 29}}},
        {"removal exactly the entry", {{1, 9}}, {{1, 9}}, {}},
        {"several holes",
         {{0, 20}},
         {{2, 3}, {5, 5}, {10, 19}},
         {{0, 1}, {4, 4}, {6, 9}, {20, 20}}},
        {"one removal over two entries", {{1, 5}, {8, 12}}, {{4, 9}}, {{1, 3}, {10, 12}}},
        {"top of the space kept", {{kTop - 3, kTop}}, {{kTop - 3, kTop - 1}}, {{kTop, kTop}}},
        {"top of the space removed", {{kTop - 3, kTop}}, {{kTop, kTop}}, {{kTop - 3, kTop - 1}}},
        {"whole space minus one", {{0, kTop}}, {{7, 7}}, {{0, 6}, {8, kTop}}},
        {"everything removed", {{0, 0}, {9, kTop}}, {{0, kTop}}, {}},
    };
    for (const SubtractCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Ranges result = subtractRanges(c.from, c.removed);
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(isMergedSet(result));
    }
}

TEST(AppendRangeWithout, LeavesPiecesOfOneRangeInOrder) {
    const Ranges removed = {{3, 4}, {8, 8}};
    // The vector starts with an entry so that the test sees pieces being appended after it rather
    // than replacing it. The new pieces come in address order among themselves, but the vector as
    // a whole need not be sorted.
    Ranges out = {{100, 100}};
    appendRangeWithout({0, 9}, removed, out);
    EXPECT_EQ(out, (Ranges{{100, 100}, {0, 2}, {5, 7}, {9, 9}}));
    // Emptied first, so that an empty vector afterwards means the range 3-4 was removed whole and
    // nothing was appended.
    out.clear();
    appendRangeWithout({3, 4}, removed, out);
    EXPECT_TRUE(out.empty());
    // The count must equal the number of pieces that appendRangeWithout appends. 0-9 without 3-4
    // and 8 gives 0-2, 5-7 and 9, so three; 5-7 lies between the holes and stays one. The whole
    // space without both its ends is the single piece from 1 to kTop - 1.
    EXPECT_EQ(pieceCountWithout({0, 9}, removed), 3u);
    EXPECT_EQ(pieceCountWithout({3, 4}, removed), 0u);
    EXPECT_EQ(pieceCountWithout({5, 7}, removed), 1u);
    EXPECT_EQ(pieceCountWithout({0, kTop}, Ranges{{0, 0}, {kTop, kTop}}), 1u);
}

// One range may meet several of the other set: 5-25 shares 5-10 with the first and 20-25 with the
// second. Ranges that merely touch, as 1-2 and 3-4 do, have no address in common and give nothing.
TEST(IntersectRanges, KeepsTheCommonAddresses) {
    EXPECT_EQ(intersectRanges(Ranges{{1, 10}, {20, 30}}, Ranges{{5, 25}}),
              (Ranges{{5, 10}, {20, 25}}));
    EXPECT_EQ(intersectRanges(Ranges{{0, kTop}}, Ranges{{kTop, kTop}}), (Ranges{{kTop, kTop}}));
    EXPECT_TRUE(intersectRanges(Ranges{{1, 2}}, Ranges{{3, 4}}).empty());
}

// Addresses 5-7 lie in the first two sets, 8-9 in the first three and 10-14 in the second and
// third, so a threshold of two gives 5-14 and one of three gives 8-9. The top address is in the
// last two sets, which checks that a range ending there is still closed and reported.
TEST(CoveredByAtLeast, CountsTheSetsThatHoldEachAddress) {
    const std::vector<Ranges> sets = {{{0, 9}}, {{5, 14}}, {{8, 20}, {kTop, kTop}}, {{kTop, kTop}}};
    EXPECT_EQ(coveredByAtLeast(sets, 1), (Ranges{{0, 20}, {kTop, kTop}}));
    EXPECT_EQ(coveredByAtLeast(sets, 2), (Ranges{{5, 14}, {kTop, kTop}}));
    EXPECT_EQ(coveredByAtLeast(sets, 3), (Ranges{{8, 9}}));
    EXPECT_TRUE(coveredByAtLeast(sets, 4).empty());
    // Where one set ends just as another starts, the result does not break.
    const std::vector<Ranges> handOver = {{{0, 4}, {10, 19}}, {{0, 9}}, {{5, 9}}};
    // 0-4 is held by the first and second sets and 5-9 by the second and third. The depth stays at
    // two across the change, so the answer is one range and not 0-4 and 5-9 side by side. 10-19 is
    // in one set only.
    EXPECT_EQ(coveredByAtLeast(handOver, 2), (Ranges{{0, 9}}));
}

// The size of a range is last - first + 1, which in 32 bits gives 0 for the whole space. 0-255
// holds 256 addresses and 1000-1999 holds 1000, together 1256.
TEST(AddressCount, IsExactUpToTheWholeSpace) {
    EXPECT_EQ(addressCount(Ranges{}), 0u);
    EXPECT_EQ(addressCount(Ranges{{7, 7}}), 1u);
    EXPECT_EQ(addressCount(Ranges{{0, 255}, {1000, 1999}}), 1256u);
    EXPECT_EQ(addressCount(Ranges{{0, kTop}}), kWholeSpace);
    EXPECT_EQ(addressCount(Ranges{{0, kTop - 1}}), kWholeSpace - 1);
}

// The blocks are listed in address order, and the vector comparison holds the function to that
// order.
struct CidrCase {
    const char* name;
    AddressRange range;
    std::vector<CidrBlock> blocks;
};

// A block must start at a multiple of its size and end within the range. For 1-6, address 1 is odd
// and stands alone; 2 allows only a /31, as a /30 cannot start there; 4 could start a /30, but
// that would reach 7, so it is a /31 too; 6 is left as a /32.
TEST(CidrBlocks, FewestBlocksOfEachRange) {
    const CidrCase cases[] = {
        {"/0", {0, kTop}, {{0, 0}}},
        {"one address", {ip(1, 2, 3, 4), ip(1, 2, 3, 4)}, {{ip(1, 2, 3, 4), 32}}},
        {"top address", {kTop, kTop}, {{kTop, 32}}},
        {"top /24", {ip(255, 255, 255, 0), kTop}, {{ip(255, 255, 255, 0), 24}}},
        {"upper half", {0x80000000u, kTop}, {{0x80000000u, 1}}},
        {"aligned /23", {ip(10, 0, 0, 0), ip(10, 0, 1, 255)}, {{ip(10, 0, 0, 0), 23}}},
        {"two blocks",
         {ip(10, 0, 0, 0), ip(10, 0, 2, 255)},
         {{ip(10, 0, 0, 0), 23}, {ip(10, 0, 2, 0), 24}}},
        {"odd start", {1, 6}, {{1, 32}, {2, 31}, {4, 31}, {6, 32}}},
    };
    for (const CidrCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CidrBlock> blocks;
        appendCidrBlocks(c.range, blocks);
        EXPECT_EQ(blocks, c.blocks);
    }
    // The worst case: everything but 0.0.0.0 and 255.255.255.255 takes 62 blocks.
    std::vector<CidrBlock> blocks;
    // From 1 upward the blocks double in size, 1, 2, 4 and so on to 2^30, which is 31 blocks up to
    // the middle of the space. The upper half mirrors them, hence 62.
    appendCidrBlocks({1, kTop - 1}, blocks);
    EXPECT_EQ(blocks.size(), 62u);
}

// A model of a small universe of addresses near 0 and near the top of the space, one flag per
// address: every function is checked against it on random sets.
class Universe {
public:
    static constexpr unsigned kSize = 512;  // 256 addresses at each end

    // Indexes 0-255 are the addresses 0-255, and 256-511 run from kTop - 255 to kTop. The mapping
    // keeps the order, so a pair of rising indexes makes a range that is not reversed.
    static Address address(unsigned index) {
        return index < kSize / 2 ? index : kTop - (kSize - 1 - index);
    }

    static Ranges randomRanges(std::mt19937& random, unsigned count) {
        std::uniform_int_distribution<unsigned> pick(0, kSize - 1);
        Ranges ranges;
        for (unsigned i = 0; i < count; ++i) {
            // Both ends in the same half, so that a range holds only addresses of the model.
            const unsigned a = pick(random);
            // From index 250 a range may reach 255 at most. Were it to run on to index 260, it
            // would span the billions of addresses between the two halves, for which the model has
            // no flags, and the address counts would no longer agree.
            const unsigned halfEnd = a < kSize / 2 ? kSize / 2 - 1 : kSize - 1;
            const unsigned b = std::min(halfEnd, a + pick(random) % 40);
            ranges.push_back({address(a), address(b)});
        }
        return ranges;
    }

    // Asks for every address whether some range holds it, both ends included, without sorting or
    // merging. That keeps the model independent of the code under test and lets it take unsorted
    // and overlapping input. A reversed range would set no flag.
    static std::vector<bool> flags(const Ranges& ranges) {
        std::vector<bool> flags(kSize);
        for (unsigned i = 0; i < kSize; ++i) {
            const Address a = address(i);
            flags[i] = std::any_of(ranges.begin(), ranges.end(), [&](const AddressRange& r) {
                return r.first <= a && a <= r.last;
            });
        }
        return flags;
    }
};

// The number of ranges follows the round: 1 to 12 in the first list and 0 to 6 in the second, so
// every seventh round works with an empty second set. ASSERT ends the test at the first
// difference, with the round number in the message.
TEST(RangeArithmetic, AgreesWithAnAddressByAddressModel) {
    std::mt19937 random(13);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const Ranges a = Universe::randomRanges(random, 1 + round % 12);
        const Ranges b = Universe::randomRanges(random, round % 7);
        const std::vector<bool> inA = Universe::flags(a);
        const std::vector<bool> inB = Universe::flags(b);
        const Ranges mergedA = mergedSetOfRanges(a);
        const Ranges mergedB = mergedSetOfRanges(b);
        ASSERT_TRUE(isMergedSet(mergedA));
        // Equal flags show that the merge keeps the right addresses, and isMergedSet that it
        // writes them in the one permitted form. Neither check is enough alone.
        ASSERT_EQ(Universe::flags(mergedA), inA);
        const auto countA = static_cast<std::uint64_t>(std::count(inA.begin(), inA.end(), true));
        ASSERT_EQ(addressCount(mergedA), countA);

        std::vector<bool> onlyA(Universe::kSize);
        std::vector<bool> both(Universe::kSize);
        for (unsigned i = 0; i < Universe::kSize; ++i) {
            onlyA[i] = inA[i] && !inB[i];
            both[i] = inA[i] && inB[i];
        }
        const Ranges difference = subtractRanges(mergedA, mergedB);
        ASSERT_TRUE(isMergedSet(difference));
        ASSERT_EQ(Universe::flags(difference), onlyA);
        const Ranges common = intersectRanges(mergedA, mergedB);
        ASSERT_TRUE(isMergedSet(common));
        ASSERT_EQ(Universe::flags(common), both);
        const std::vector<Ranges> sets = {mergedA, mergedB};
        // An address held by at least two of two sets is in both, so this must equal the
        // intersection, range by range.
        ASSERT_EQ(coveredByAtLeast(sets, 2), common);
        // These are the ranges as drawn, before merging, because the function works on one range
        // at a time. Only the removed set has to be merged.
        for (const AddressRange& range : a) {
            Ranges pieces;
            appendRangeWithout(range, mergedB, pieces);
            ASSERT_EQ(pieceCountWithout(range, mergedB), pieces.size());
        }

        Ranges fromBlocks;
        for (const CidrBlock& block : cidrBlocks(mergedA)) {
            const std::uint64_t size = std::uint64_t{1} << (32 - block.prefix);
            ASSERT_EQ(block.base % size, 0u) << "a block is aligned to its size";
            fromBlocks.push_back({block.base, static_cast<Address>(block.base + size - 1)});
        }
        // Adjacent blocks join again when merged, so this shows that the blocks cover the set and
        // nothing else. It says nothing about their number, which the table above and iprange
        // check.
        ASSERT_EQ(mergedSetOfRanges(fromBlocks), mergedA);
    }
}

// --- Against the real iprange -------------------------------------------------------------

// The ranges of the records that a list file gives (as the loader stores them, reversed ones
// included), leaving out the dropped range 0 as the writer does.
std::vector<PackedRange> loadRanges(const std::string& path) {
    RangeStore store;
    // ASSERT cannot be used in a function that returns a value, so after a failed load the loop
    // still runs over whatever the store holds.
    EXPECT_EQ(loadListFile(path.c_str(), store), ReadStatus::Done) << path;
    std::vector<PackedRange> ranges;
    for (const RangeRecord* r = store.first(); r != nullptr; r = r->next) {
        if (r->range != 0) {
            ranges.push_back(r->range);
        }
    }
    return ranges;
}

// Only the two ends of each range are put in order. The ranges keep their sequence and their
// duplicates, so callers merge the result before using it as a set.
Ranges ordered(const std::vector<PackedRange>& packed) {
    Ranges ranges;
    ranges.reserve(packed.size());
    for (const PackedRange r : packed) {
        ranges.push_back(orderedRange(r));
    }
    return ranges;
}

// Compares merge (-j), CIDR output (default), count (-C) and subtraction (--except) with
// iprange on the packed ranges `list` and `removed`, written as "first-last" lines.
void expectSameAsIprange(const ScratchDir& dir, const std::vector<PackedRange>& list,
                         const std::vector<PackedRange>& removed) {
    // The files hold the lists before any merging of ours, so iprange has to do the whole work
    // itself.
    const std::string listPath = dir.write("list.txt", testing::packedRangeLines(list));
    const std::string removedPath = dir.write("removed.txt", testing::packedRangeLines(removed));
    const Ranges merged = mergedSetOfRanges(ordered(list));
    const Ranges mergedRemoved = mergedSetOfRanges(ordered(removed));

    const auto joined = testing::runIprange("-j " + listPath);
    // The optional must hold a value before it is dereferenced below. A failed ASSERT leaves only
    // this helper, and the calling test goes on.
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(testing::rangeLines(merged), *joined);

    const auto cidr = testing::runIprange(listPath);
    ASSERT_TRUE(cidr.has_value());
    EXPECT_EQ(testing::cidrLines(cidrBlocks(merged)), *cidr);

    // iprange sizes its internal ranges in 32 bits: where one of them is the whole space, the
    // count comes out as 0 (or as 2^32, where it kept the space in pieces). Ours is exact.
    const auto counted = testing::runIprange("-C " + listPath);
    ASSERT_TRUE(counted.has_value());
    const auto iprangeCount = testing::iprangeUniqueCount(*counted);
    ASSERT_TRUE(iprangeCount.has_value());
    if (merged == Ranges{{0, kTop}}) {
        // The remainder by 2^32 is 0 for both answers iprange may give, 0 and 2^32. Our own count
        // is therefore checked by itself in the next line.
        EXPECT_EQ(*iprangeCount % kWholeSpace, 0u);
        EXPECT_EQ(addressCount(merged), kWholeSpace);
    } else {
        EXPECT_EQ(*iprangeCount, addressCount(merged));
    }

    const auto except = testing::runIprange("-j " + listPath + " --except " + removedPath);
    ASSERT_TRUE(except.has_value());
    EXPECT_EQ(testing::rangeLines(subtractRanges(merged, mergedRemoved)), *except);
}

std::vector<PackedRange> randomPacked(std::mt19937& random, unsigned count, unsigned maxBits) {
    std::uniform_int_distribution<Address> any;
    std::vector<PackedRange> ranges;
    for (unsigned i = 0; i < count; ++i) {
        const Address first = any(random);
        // Sizes are powers of two from 1 to 2^(maxBits - 1), so 8 bits give at most 128 addresses.
        // maxBits must not be 0, as it is the divisor.
        const std::uint64_t size = std::uint64_t{1} << (any(random) % maxBits);
        // The sum is taken in 64 bits and then cut at the top: a first address of kTop - 3 with
        // size 16 would end at kTop + 12 and becomes kTop.
        const auto last = static_cast<Address>(std::min<std::uint64_t>(kTop, first + size - 1));
        // Every 17th range reversed, as a list may hold it.
        ranges.push_back(i % 17 == 0 ? makeRange(last, first) : makeRange(first, last));
    }
    return ranges;
}

// The whole-space case goes through the special count branch of the helper, and the one without
// its ends gives the 62-block worst case. An empty removed list also checks that subtracting
// nothing leaves the merged list as it was.
TEST(RangeArithmeticIprange, EdgesEqualIprange) {
    testing::requireIprange();
    ScratchDir dir;
    struct EdgeCase {
        const char* name;
        std::vector<PackedRange> list;
        std::vector<PackedRange> removed;
    };
    const EdgeCase cases[] = {
        {"top of the space",
         {makeRange(kTop, kTop), makeRange(kTop - 9, kTop - 1), makeRange(ip(255, 0, 0, 0), kTop)},
         {makeRange(kTop, kTop)}},
        {"whole space", {makeRange(0, kTop)}, {makeRange(ip(10, 0, 0, 0), ip(10, 255, 255, 255))}},
        {"whole space minus its ends", {makeRange(1, kTop - 1)}, {}},
        {"adjacent ranges",
         {makeRange(ip(1, 0, 0, 0), ip(1, 0, 0, 255)), makeRange(ip(1, 0, 1, 0), ip(1, 0, 1, 255)),
          makeRange(ip(1, 0, 3, 0), ip(1, 0, 3, 0))},
         {makeRange(ip(1, 0, 1, 0), ip(1, 0, 1, 0))}},
        {"nested three deep",
         {makeRange(ip(9, 0, 0, 0), ip(9, 255, 255, 255)),
          makeRange(ip(9, 1, 0, 0), ip(9, 1, 255, 255)),
          makeRange(ip(9, 1, 2, 0), ip(9, 1, 2, 255))},
         {makeRange(ip(9, 1, 2, 3), ip(9, 1, 2, 3))}},
        {"reversed range", {makeRange(ip(5, 5, 5, 5), ip(1, 1, 1, 1))}, {}},
        {"removal covers a whole entry",
         {makeRange(ip(2, 0, 0, 0), ip(2, 0, 0, 9)), makeRange(ip(3, 0, 0, 0), ip(3, 0, 0, 9))},
         {makeRange(ip(1, 0, 0, 0), ip(2, 255, 255, 255))}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameAsIprange(dir, c.list, c.removed);
    }
}

TEST(RangeArithmeticIprange, RandomListsEqualIprange) {
    testing::requireIprange();
    ScratchDir dir;
    std::mt19937 random(1303);
    // Small ranges that rarely meet, large ones that overlap a lot, and a dense mix.
    for (const unsigned maxBits : {8u, 24u, 30u}) {
        SCOPED_TRACE(maxBits);
        expectSameAsIprange(dir, randomPacked(random, 5000, maxBits),
                            randomPacked(random, 500, maxBits));
    }
}

std::string testDataFile(const char* name) {
    return std::string(QUILLMERE_TEST_DATA_DIR) + "/" + name;
}

TEST(RangeArithmeticIprange, RealListsEqualIprange) {
    testing::requireIprange();
    ScratchDir dir;
    const std::vector<PackedRange> country = loadRanges(testDataFile("ipdb-asn-country-002.txt"));
    const std::vector<PackedRange> iana = loadRanges(testDataFile("iana-ipv4-address-space.txt"));
    // The exact sizes guard the comparisons below: lists that loaded empty or short would still
    // agree with iprange, and the test would show little.
    ASSERT_EQ(country.size(), 310u);
    ASSERT_EQ(iana.size(), 256u);
    expectSameAsIprange(dir, country, iana);
    // Subtraction depends on which list comes first, so each list is also taken out of the other.
    expectSameAsIprange(dir, iana, country);
    std::vector<PackedRange> both = country;
    both.insert(both.end(), iana.begin(), iana.end());
    expectSameAsIprange(dir, both, {});
}

TEST(RangeArithmeticIprange, LargeListsEqualIprange) {
    const std::filesystem::path large(QUILLMERE_LARGE_LISTS_DIR);
    const char* const names[] = {"ipdb-asn.txt", "tor-geoip.txt", "geoip-legacy.txt"};
    for (const char* name : names) {
        if (!std::filesystem::exists(large / name)) {
            // The skip leaves the test at the first missing name, before anything is loaded, so it
            // runs with all three lists or not at all. The array order matters further down, where
            // the lists are picked by index.
            GTEST_SKIP() << "no large lists in " << large;
        }
    }
    testing::requireIprange();
    ScratchDir dir;
    const std::vector<PackedRange> asn = loadRanges((large / names[0]).string());
    const std::vector<PackedRange> tor = loadRanges((large / names[1]).string());
    const std::vector<PackedRange> legacy = loadRanges((large / names[2]).string());
    expectSameAsIprange(dir, asn, tor);
    expectSameAsIprange(dir, legacy, asn);
}

}  // namespace
}  // namespace quillmere
