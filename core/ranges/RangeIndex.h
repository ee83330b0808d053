// An index of address ranges for point queries (which ranges hold a given address) and range
// queries (which ranges share an address with a given range).
//
// The ranges are sorted by first address and laid out as an implicit interval tree (the layout
// of Heng Li's cgranges): the array is a complete binary search tree by index, each node holding
// the largest last address of its subtree, so a query visits O(log n + k) ranges for k results,
// however the ranges nest (one /0 among a million ranges costs nothing extra). Built once, then
// only read: queries are safe from any number of threads. Tested by
// tests/core/range_index_test.cpp.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "common/Address.h"
#include "core/ranges/RangeArithmetic.h"

namespace quillmere {

struct IndexedRange {
    AddressRange range;   // first <= last
    std::size_t id;       // the caller's number for it
    Address maxLast = 0;  // set by buildRangeIndex
};

struct RangeIndex {
    std::vector<IndexedRange> nodes;  // sorted by first address
    int rootLevel = -1;               // -1 for no ranges
};

// Builds the index of `ranges` (any order), sorting them on the threads of the current oneTBB
// arena. Throws only std::bad_alloc.
[[nodiscard]] RangeIndex buildRangeIndex(std::vector<IndexedRange> ranges);

// Appends to `ids` the id of every range that holds `address`, in the order of the sorted
// ranges (not of the ids).
void findRangesHolding(const RangeIndex& index, Address address, std::vector<std::size_t>& ids);

// Appends to `ids` the id of every range that shares an address with `range` (first <= last),
// in the order of the sorted ranges: the same descent with the range's two ends.
void findRangesOverlapping(const RangeIndex& index, AddressRange range,
                           std::vector<std::size_t>& ids);

// The same for many addresses at once, in ascending order: one descent for the first address,
// then a sweep over the sorted ranges that begin up to the last one, with a heap of the ranges
// that hold the current address (ordered by last address). For m ranges beginning between the
// first and the last address the cost is O(log n + (m + q) log d + k) for depth d, read front
// to back; cheaper than q descents once q is a sizeable part of m. Slices of one ascending run
// may be answered apart, on several threads at once. For address i its ids are appended to
// `ids` in no particular order, and `ends[i]` is set to the size of `ids` after them (`ends` is
// resized to the addresses' count).
void findRangesHoldingAscending(const RangeIndex& index, std::span<const Address> ascending,
                                std::vector<std::size_t>& ids, std::vector<std::size_t>& ends);

}  // namespace quillmere
