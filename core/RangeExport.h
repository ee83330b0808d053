// The export to a merged output format (cidr, range, nft, ipset) straight from ranges: such an
// output holds no captions and no order of its own, so the run keeps only each entry's range
// (8 bytes instead of a record and its caption), sorts and merges them and works out --merge
// and --allow on them (core/ranges/PackedRanges.h). The
// result is byte for byte the one of the record path (load, sort, remove duplicates, merge), and
// so are the summary's counts: Input every entry read, Invalid what duplicate removal would drop,
// Output the entries written, and with --merge and --allow the summary's Merged and Allowed.
// Used by the export job for every merged output format. Runs on the
// caller's thread; the large steps on the threads of the current oneTBB arena. Tested by
// tests/core/range_export_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/RunControl.h"
#include "core/store/CaptionFilter.h"
#include "core/InputLoader.h"
#include "core/ranges/PackedRanges.h"
#include "core/ranges/RangeArithmetic.h"

namespace quillmere {

// Appends the range of every entry of the file at `path` that passes `filter` (when active) to
// `ranges`, and its allowed ranges to `load`, exactly as loadInputFile would append records, in
// the same order, through the same entry reader (core/formats/EntryReader.h). The status is
// loadInputFile's. With `tally`, the file's pieces are counted into it as loadInputFile counts
// them.
[[nodiscard]] ReadStatus loadInputRanges(const char* path, const CaptionFilter& filter,
                                         const InputOptions& options,
                                         std::vector<PackedRange>& ranges, AllowedRanges& load,
                                         RunControl* control = nullptr, ReadError* error = nullptr,
                                         LineTally* tally = nullptr);

}  // namespace quillmere
