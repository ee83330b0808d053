// The export to a merged output format (cidr, range, nft, ipset) straight from ranges: such an
// output holds no captions and no order of its own, so the run keeps only each entry's range
// (8 bytes instead of a record and its caption), sorts them by radix, and merges them. The
// result is byte for byte the one of the record path (load, sort, remove duplicates, merge), and
// so are the summary's counts: Input every entry read, Invalid what duplicate removal would drop,
// Output the entries written. Used by the export job when no record arithmetic (--merge, --allow)
// is asked for. Runs on the caller's thread. Tested by tests/core/range_export_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/RunControl.h"
#include "core/store/CaptionFilter.h"
#include "core/InputLoader.h"
#include "core/ranges/RangeArithmetic.h"

namespace quillmere {

// Appends the range of every entry of the file at `path` that passes `filter` (when active) to
// `ranges`, and its allowed ranges to `load`, exactly as loadInputFile would append records, in
// the same order. The result is loadInputFile's. The text is read in chunks (common/ChunkReader.h:
// a stop request looked for before each chunk, the bytes added to the progress, as LineReader
// does), whose pieces are read as parallel tasks in the current oneTBB arena. With `tally`, the
// file's pieces are counted into it as loadInputFile counts them.
[[nodiscard]] bool loadInputRanges(const char* path, const CaptionFilter& filter,
                                   const InputOptions& options, std::vector<Range>& ranges,
                                   AllowedRanges& load, RunControl* control = nullptr,
                                   ReadError* error = nullptr,
                                   LineTally* tally = nullptr);

// Sorts the packed ranges in ascending order: a few sorted stretches (as concatenated sorted
// lists give) by merging them, anything else by an LSD radix sort. A stop request of `control`
// (may be null), looked for between the passes, leaves them in no particular order.
void sortPackedRanges(std::vector<Range>& ranges, const RunControl* control = nullptr);

// On sorted packed ranges: what the export counts as Invalid: the 0.0.0.0-0.0.0.0 ones, which
// are never written, whatever the options, and, when `removeDuplicates` is on, each range equal
// to the next.
[[nodiscard]] std::int64_t countDroppedRanges(std::span<const Range> sorted, bool removeDuplicates);

// The merged set of sorted packed ranges, leaving out 0 (a dropped entry); a reversed range is
// the range between its two addresses.
[[nodiscard]] std::vector<AddressRange> mergedSetOfSortedPacked(std::span<const Range> sorted);

}  // namespace quillmere
