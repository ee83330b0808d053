// Sorting and duplicate removal of an export run: orders the loaded records of a RangeStore by
// address and by caption, as the run's options say, and drops every record whose range occurs
// again later in address order.
//
// The procedures are fixed, not just their orders: which of several records with one range
// survives, and how records with equal keys come out, follow from the exact steps of the partial
// quicksort, the insertion sort and the stable caption sort. Works in place on a store that
// belongs to the calling thread alone; the large steps run in parallel in the current oneTBB
// arena, with the same results at every thread count. Allocates one work array of 16 bytes per
// record, for the caption sort a buffer of as many bytes, and for a reordered list the returned
// order of 8 bytes per record (after the buffer is gone); std::bad_alloc passes with the list
// intact. Tested by tests/core/sorting_test.cpp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "common/RunControl.h"
#include "core/store/RangeStore.h"

namespace quillmere {

// Frees the memory of a WorkArray.
struct FreeWorkArray {
    void operator()(void* memory) const noexcept {
        StoreBlockAllocator::free(static_cast<char*>(memory));
    }
};

// An uninitialised array of a trivial type from StoreBlockAllocator: a large one lies on huge
// pages where the system grants them, so that filling it takes far fewer page faults (one per
// 2 MiB instead of one per 4 KiB page).
template <typename T>
using WorkArray = std::unique_ptr<T[], FreeWorkArray>;

// A WorkArray of `count` elements; throws std::bad_alloc when there is no memory.
template <typename T>
[[nodiscard]] WorkArray<T> makeWorkArray(std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (count > SIZE_MAX / sizeof(T)) {
        throw std::bad_alloc();
    }
    char* memory = StoreBlockAllocator::malloc(std::max<std::size_t>(count * sizeof(T), 1));
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return WorkArray<T>(reinterpret_cast<T*>(memory));
}

// The list order that a sort left, one record per entry: a hint for a walk that wants to request
// records ahead of reaching them (the writer). Never to be trusted for the order itself (the walk
// follows `next`); its records are the store's, so it may be read until the store is reset.
struct ListOrder {
    WorkArray<RangeRecord*> records;  // null when the sort left the list as it was
    std::size_t count = 0;

    [[nodiscard]] std::span<RangeRecord* const> view() const { return {records.get(), count}; }
};

// Orders the store's list and drops duplicates: with fewer than two records nothing changes;
// otherwise the address sort and duplicate removal run on an array when either switch is on,
// the list is relinked in address order when sortByAddress is on, then stably sorted by caption
// when sortByCaption is on. Returns the new list order when the list was relinked, else an empty
// one.
//
// `control` (may be null) hears the phases Sorting and RemovingDuplicates with their progress, and
// is asked between blocks of every step: at a stop request the sort ends within a block and
// returns an empty order with the list's links as they were (records found to be duplicates by
// then may already read as 0.0.0.0-0.0.0.0, which only a run that is thrown away sees).
ListOrder sortAndRemoveDuplicates(RangeStore& store, bool sortByCaption, bool sortByAddress,
                                  bool removeDuplicates, RunControl* control = nullptr);

// One element of the work array: a sort key next to the record, so that comparisons read the
// array and not the scattered records. For the address sort and duplicate removal the key is the
// record's range (kept equal to `record->range`); for the caption sort, captionKey.
struct SortEntry {
    std::uint64_t key;
    RangeRecord* record;
};

// The store's records in address order, each beside its range (the key; 0 for a dropped
// record), as the address sort and duplicate removal leave them.
struct AddressOrder {
    WorkArray<SortEntry> entries;  // null when there are no records or at a stop request
    std::size_t count = 0;
    [[nodiscard]] std::span<SortEntry> view() const { return {entries.get(), count}; }
};

// The address sort and duplicate removal of sortAndRemoveDuplicates with sortByAddress on and
// no caption sort, the same records dropped (range 0) and in the same order, but with the list
// left unlinked: for range arithmetic that reads the array rather than walk the scattered
// records. `control` as for sortAndRemoveDuplicates; at a stop request the order is empty.
[[nodiscard]] AddressOrder sortEntriesByAddress(RangeStore& store, bool removeDuplicates,
                                                RunControl* control = nullptr);

// One partition step of partialQuicksort on entries[first..last] (inclusive, at least 65
// records): returns the pivot's final place and the last place of the part left of it. With
// `block` > 0 the records are counted and most swaps made in blocks of that many records on the
// current oneTBB arena's threads, to the same result: the same swaps, only not one after another.
[[nodiscard]] std::pair<std::size_t, std::size_t> partitionQuicksortPart(SortEntry* entries,
                                                                         std::size_t first,
                                                                         std::size_t last,
                                                                         std::size_t block);

// Quicksort of entries[first..last] (inclusive) that leaves every part of 64 records or fewer
// unsorted for insertionSortByAddress.
void partialQuicksort(SortEntry* entries, std::size_t first, std::size_t last);

// The address order that partialQuicksort over entries[0..count) and then
// insertionSortByAddress over them leave, to the last tie: the same splits, each part of 64
// records or fewer sorted by insertion as soon as it stands alone (the insertion sort over the
// whole array never moves a record across a split), and, when the current arena has more than
// one thread, large parts sorted as parallel tasks and the largest partitioned in blocks.
// `control` (may be null): entries sorted are added to its phase's progress; at a stop request
// the sort ends at its next split, the array then only partly sorted.
void sortByAddress(SortEntry* entries, std::size_t count, RunControl* control = nullptr);

// Insertion sort of entries[first..last] (inclusive) by address; keeps alike records in order.
void insertionSortByAddress(SortEntry* entries, std::size_t first, std::size_t last);

// On an array in address order: counts the leading records whose range is 0 as dropped, then
// drops every record whose range equals that of its successor, counting each with
// store.countInvalid.
// `control` (may be null) as for sortByAddress: a stop request leaves the blocks not yet searched.
void clearDuplicateRanges(SortEntry* entries, std::size_t count, RangeStore& store,
                          RunControl* control = nullptr);

// Stable sort of entries[0..count) by compareCaptions of their records' captions, so with the
// one result that the merge sort by compareCaptions has. Overwrites every key (it sorts by
// captionKey of eight caption bytes after another, by radix where many keys are sorted at once);
// takes a buffer of count entries and lets std::bad_alloc pass before it has moved any entry.
// `control` (may be null) as for sortByAddress: a stop request leaves the order unfinished.
void stableSortByCaption(SortEntry* entries, std::size_t count, RunControl* control = nullptr);

// The first eight bytes of `caption` folded as compareCaptions folds them, big-endian, with 0 for
// the bytes after its end: keys that differ order as their captions do.
[[nodiscard]] std::uint64_t captionKey(const char* caption);

// Byte-wise comparison with A-Z taken as a-z: negative, zero or positive.
[[nodiscard]] int compareCaptions(const char* left, const char* right);

}  // namespace quillmere
