// Sorting and duplicate removal of an export run: orders the loaded records of a RangeStore by
// address and by caption, as the run's options say, and drops every record whose range occurs
// again later in address order.
//
// The procedures are fixed, not just their orders: which of several records with one range
// survives, and how records with equal keys come out, follow from the exact steps of the partial
// quicksort, the insertion sort and the stable caption sort. Works in place on a store that
// belongs to the calling thread alone; allocates only the work array, and lets std::bad_alloc
// pass with the list intact. Tested by tests/core/sorting_test.cpp.
#pragma once

#include <cstddef>

#include "core/RangeStore.h"

namespace quillmere {

// Orders the store's list and drops duplicates: with fewer than two records nothing changes;
// otherwise the address sort and duplicate removal run on an array when either switch is on,
// the list is relinked in address order when sortByAddress is on, then stably sorted by caption
// when sortByCaption is on, and `tail` set to the new last record.
void sortAndRemoveDuplicates(RangeStore& store, bool sortByCaption, bool sortByAddress,
                             bool removeDuplicates);

// Quicksort of records[first..last] (inclusive) that leaves every part of 64 records or fewer
// unsorted for insertionSortByAddress.
void partialQuicksort(RangeRecord** records, std::size_t first, std::size_t last);

// Stable insertion sort of records[first..last] (inclusive) by address.
void insertionSortByAddress(RangeRecord** records, std::size_t first, std::size_t last);

// On an array in address order: counts the leading records whose range is 0 as dropped, then
// drops every record whose range equals that of its successor, raising store.invalidCount.
void clearDuplicateRanges(RangeRecord** records, std::size_t count, RangeStore& store);

// Stable merge sort by compareCaptions of the list that starts at `first` and ends at a record
// whose `next` is null; relinks in place, allocates nothing; returns the new first record.
[[nodiscard]] RangeRecord* mergeSortByCaption(RangeRecord* first);

// Byte-wise comparison with A-Z taken as a-z: negative, zero or positive.
[[nodiscard]] int compareCaptions(const char* left, const char* right);

}  // namespace quillmere
