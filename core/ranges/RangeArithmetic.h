// Set arithmetic on IPv4 address ranges: merging overlapping and adjacent ranges, taking one set
// out of another, intersecting, counting addresses exactly, and splitting a set into the fewest
// CIDR blocks. The results are the ones FireHOL iprange gives: mergedSetOfRanges as `iprange -j`,
// subtractRanges as `iprange A --except B`, addressCount as the unique-address count of
// `iprange -C` (which is 32-bit there and wraps to 0 for the whole space; here it is exact), and
// cidrBlocks as iprange's default CIDR output.
//
// A "merged set" is a vector of ranges sorted by first address in which no two ranges overlap or
// touch (next.first > last + 1); every function that takes one says so, and every function that
// returns ranges returns one, except where noted. All arithmetic is done in 64 bits, so nothing
// wraps past 255.255.255.255. Pure functions on values, safe on any thread.
// Tested by tests/core/range_arithmetic_test.cpp (units, edges, and against the real iprange).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/Address.h"

namespace quillmere {

// The inclusive range first..last with first <= last. Ordered by first, then last: the order of
// the packed ranges (`PackedRange`).
struct AddressRange {
    Address first;
    Address last;
    friend constexpr auto operator<=>(const AddressRange&, const AddressRange&) = default;
};

// The block of 2^(32 - prefix) addresses starting at `base` (base has its low 32 - prefix bits
// clear).
struct CidrBlock {
    Address base;
    unsigned prefix;  // 0..32
    friend constexpr bool operator==(const CidrBlock&, const CidrBlock&) = default;
};

// The range between two addresses, in order: a reversed range (a > b) reads as b..a, as iprange
// reads "a-b".
constexpr AddressRange orderedRange(Address a, Address b) {
    return a <= b ? AddressRange{a, b} : AddressRange{b, a};
}

// The range of a record's `PackedRange`, in order.
constexpr AddressRange orderedRange(PackedRange range) {
    return orderedRange(rangeFirst(range), rangeLast(range));
}

// Number of addresses in one range: 1 to 2^32.
constexpr std::uint64_t rangeSize(AddressRange range) {
    return std::uint64_t{range.last} - range.first + 1;
}

// Sorts by first address, then by last, on the threads of the current oneTBB arena (the order is
// the same for any number of them).
void sortRanges(std::vector<AddressRange>& ranges);

// True when `ranges` is a merged set.
[[nodiscard]] bool isMergedSet(std::span<const AddressRange> ranges);

// Joins the ranges of `sorted` (sorted by first address; equal firsts in any order) where the
// next first address is at most the current last + 1. Returns the merged set.
[[nodiscard]] std::vector<AddressRange> mergedSetOfSortedRanges(
    std::span<const AddressRange> sorted);

// Any ranges in any order (each with first <= last) to their merged set: sorts, then merges.
[[nodiscard]] std::vector<AddressRange> mergedSetOfRanges(std::vector<AddressRange> ranges);

// Appends to `out` the pieces of `range` that lie outside the merged set `removed`, in address
// order: none when `removed` covers all of it, the range itself when it meets none. Finds the
// first range of `removed` that can meet it by binary search, so a call costs O(log n) plus the
// pieces.
void appendRangeWithout(AddressRange range, std::span<const AddressRange> removed,
                        std::vector<AddressRange>& out);

// The number of pieces appendRangeWithout(range, removed, ...) would append, without making
// them: two binary searches, O(log n).
[[nodiscard]] std::size_t pieceCountWithout(AddressRange range,
                                            std::span<const AddressRange> removed);

// The addresses of merged set `from` that are not in merged set `removed`, as a merged set.
[[nodiscard]] std::vector<AddressRange> subtractRanges(std::span<const AddressRange> from,
                                                       std::span<const AddressRange> removed);

// The addresses in both merged sets, as a merged set.
[[nodiscard]] std::vector<AddressRange> intersectRanges(std::span<const AddressRange> left,
                                                        std::span<const AddressRange> right);

// The addresses that lie in at least `minimum` (1 or more) of the merged sets, as a merged set.
// With minimum 2: the addresses that stand in more than one set.
[[nodiscard]] std::vector<AddressRange> coveredByAtLeast(
    std::span<const std::vector<AddressRange>> sets, unsigned minimum);

// Exact number of addresses in the merged set: 0 to 2^32.
[[nodiscard]] std::uint64_t addressCount(std::span<const AddressRange> merged);

// Appends the fewest CIDR blocks that together are exactly `range`, in address order (at most
// 62 blocks).
void appendCidrBlocks(AddressRange range, std::vector<CidrBlock>& out);

// The fewest CIDR blocks of a merged set, in address order. (On a merged set the blocks of each
// range are also the fewest for the whole set: two ranges that do not touch share no block.)
[[nodiscard]] std::vector<CidrBlock> cidrBlocks(std::span<const AddressRange> merged);

}  // namespace quillmere
