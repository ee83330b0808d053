// Range arithmetic on the records of an export run, keeping their captions: taking allowed
// addresses out (splitting records where needed) and merging overlapping and adjacent records
// into one. The sets behave as core/ranges/RangeArithmetic.h's: the addresses left equal
// `iprange INPUTS --except ALLOW`'s, the merged ranges `iprange -j`'s.
//
// The functions work on a sequence of records, each beside its range (a SortEntry whose key is
// the record's range, kept equal to it), taken from the address sort's array or the store's
// list, so that the arithmetic reads the array in order rather than the scattered records; the
// records themselves are written only where a range changes. relinkRecords makes such a
// sequence the list again. Records made for the pieces of a split record come from the store's
// pool and share the caption of the record they came from (captions live in the store's arena
// until resetStore, so sharing is safe). One store belongs to one run on one thread.
// Tested by tests/core/record_arithmetic_test.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/RunControl.h"
#include "core/ranges/PackedRanges.h"
#include "core/ranges/RangeArithmetic.h"
#include "core/store/RangeStore.h"
#include "core/store/Sorting.h"

namespace quillmere {

// The records of the store's list whose range is not 0 (the ones the writer writes), in list
// order, each beside its range.
[[nodiscard]] std::vector<SortEntry> liveEntries(const RangeStore& store);

// The entries of `order` (keyed by range) whose range is not 0, in that order.
[[nodiscard]] std::vector<SortEntry> liveEntries(std::span<const SortEntry> order);

// Takes the addresses of the merged set `allowed` out of every record: a record that meets none
// stays as it is (a reversed one too); one that lies wholly inside is left out; one that is cut
// becomes its pieces, in address order and in its place, each written in order and under the
// record's caption. A piece that is the address 0.0.0.0 alone is left out too: its range would be
// 0, the mark of a dropped record, which the writer never writes (as a 0.0.0.0-0.0.0.0 input
// line). The search in `allowed` goes on from where the last record's began, so records in
// address order cost one sweep of both. Returns the new sequence, or an empty one at a stop
// request of `control` (may be null, looked at every 65,536 records; the records then are part
// edited). Throws only std::bad_alloc.
[[nodiscard]] std::vector<SortEntry> removeAllowedAddresses(RangeStore& store,
                                                            std::span<const SortEntry> records,
                                                            std::span<const AddressRange> allowed,
                                                            RunControl* control = nullptr);

// Joins the records whose ranges overlap or touch (next first <= last + 1, in 64 bits so never
// wrapping past 255.255.255.255), each range read in order. The records are ordered by first
// address, stably, so that among equal first addresses the earlier one in `records` comes first;
// the first record of each group keeps its caption and takes the group's range, written in order,
// and the others are dropped (range 0) and left out. `records` becomes the merged sequence in
// address order. Returns the number of records joined into others. At a stop request of
// `control` (may be null, looked at after the sort and every 65,536 records) it ends early with
// `records` empty and the records part edited. Throws only std::bad_alloc.
std::int64_t mergeRecords(std::vector<SortEntry>& records, RunControl* control = nullptr);

// Stable sort of `records` by caption (compareCaptions), as the export's caption sort (their
// keys are overwritten); at a stop request of `control` (may be null) in the sort, the order is
// left unfinished.
void sortRecordsByCaption(std::vector<SortEntry>& records, RunControl* control = nullptr);

// What the export's range arithmetic did, for the summary.
struct RecordEdits {
    std::int64_t merged = 0;  // records joined into others
    // Addresses taken out, each counted once however many records held it.
    std::int64_t allowed = 0;
    std::int64_t written = 0;  // records left for the writer
    // Records that the sort and duplicate removal left dropped: the duplicates and, whether or
    // not duplicates are removed, the records read as 0.0.0.0-0.0.0.0; the summary's Invalid.
    std::int64_t dropped = 0;
    ListOrder order{};  // the list's new order, the writer's hint (core/store/Sorting.h)
};

// The export's sorting and clean-up with range arithmetic: the address sort and duplicate removal
// of sortAndRemoveDuplicates (no caption sort yet; with sortByAddress, sortEntriesByAddress, whose
// array the steps below read), then the allowed addresses taken out (when
// `allowed`, a merged set, is not empty), then the merge (when `merge` is set), then the stable
// caption sort (when sortByCaption is set); the list is left as the writer is to write it. The
// merge orders the records by first address itself, so without sortByAddress only its ties keep
// the load order instead of the address sort's (the command line refuses that mix, the window
// allows it). Throws only std::bad_alloc. `control` (may be null) is looked at in and between
// every step; at a stop request the result is empty and the list's links are as they were (the
// records themselves may be part edited: the caller drops the store).
[[nodiscard]] RecordEdits sortAndEditRecords(RangeStore& store, bool sortByCaption,
                                             bool sortByAddress, bool removeDuplicates, bool merge,
                                             std::span<const AddressRange> allowed,
                                             RunControl* control = nullptr);

// Makes the records of `records` the store's list, in that order, and returns that order as
// the writer's hint. Throws only std::bad_alloc, before changing the list.
[[nodiscard]] ListOrder relinkRecords(RangeStore& store, std::span<const SortEntry> records);

}  // namespace quillmere
