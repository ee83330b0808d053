// Arithmetic on packed ranges (common/Address.h's PackedRange: first address in the upper 32 bits,
// last in the lower; 0 for 0.0.0.0-0.0.0.0, the mark of a dropped entry; a reversed range reads
// as the range between its ends): sorting them, counting what duplicate removal drops, their
// merged set, and the --merge and --allow edits of an export worked out on them alone, with the
// counts that the record path (core/store/RecordArithmetic.h) gives. Pure functions on values;
// the large steps run on the threads of the current oneTBB arena, with the same result at every
// thread count. Tested by tests/core/packed_ranges_test.cpp and, through the export,
// tests/core/range_export_test.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/Address.h"
#include "common/RunControl.h"
#include "core/ranges/RangeArithmetic.h"

namespace quillmere {

// Sorts the packed ranges in ascending order: a few sorted stretches (as concatenated sorted
// lists give) by merging them, anything else by a radix sort: one parallel pass by the top 11
// bits into 2,048 buckets, then each bucket apart (by LSD radix passes when it is large), the
// buckets as parallel tasks. Takes a buffer of as many ranges. A stop request of `control` (may
// be null), looked for between the steps, leaves them in no particular order.
void sortPackedRanges(std::vector<PackedRange>& ranges, const RunControl* control = nullptr);

// On sorted packed ranges: what the export counts as Invalid: the 0.0.0.0-0.0.0.0 ones, which
// are never written, whatever the options, and, when `removeDuplicates` is on, each range equal
// to the next.
[[nodiscard]] std::int64_t countDroppedRanges(std::span<const PackedRange> sorted,
                                              bool removeDuplicates);

// The merged set of sorted packed ranges, leaving out 0 (a dropped entry); a reversed range is
// the range between its two addresses.
[[nodiscard]] std::vector<AddressRange> mergedSetOfSortedPacked(
    std::span<const PackedRange> sorted);

// What the record path's range arithmetic (core/store/RecordArithmetic.h: duplicate removal, then
// the allowed addresses taken out, then the merge) gives a merged output format, worked out on
// the sorted packed ranges alone.
struct RangeEdits {
    std::vector<AddressRange> set;  // the merged set to write
    std::int64_t dropped = 0;       // as countDroppedRanges
    std::int64_t allowed = 0;       // addresses taken out, each counted once
    // Records the merge would join into others: the pieces the allowed addresses leave of the
    // live records, less the ranges of `set`.
    std::int64_t joined = 0;
};

// The edits on `sorted` (sorted packed ranges) with the merged set `allowed` taken out (none
// when it is empty). The set is the merged set of the pieces removeAllowedAddresses leaves:
// the addresses not allowed, less a lone 0.0.0.0 (a piece that would read as a dropped record).
// A stop request of `control` (may be null) leaves the result unfinished.
[[nodiscard]] RangeEdits editSortedRanges(std::span<const PackedRange> sorted,
                                          bool removeDuplicates,
                                          std::span<const AddressRange> allowed,
                                          const RunControl* control = nullptr);

}  // namespace quillmere
