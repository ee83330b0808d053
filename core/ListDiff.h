// What changed between two versions of a block list, as sets of entries: the entries only in the
// old version, the entries only in the new one, in address order, and how many addresses became
// blocked and how many became free.
//
// An entry is its caption and its range as read (core/ListScan.h); a set holds each once, so an
// entry written twice in one version and once in the other is no change. Entries of range
// 0.0.0.0-0.0.0.0, which an export never writes, are in neither set: they are never a change. The
// changes are ordered by range (as the address sort orders ranges), then old before new, then by
// caption bytes. The address counts read every range in order. Sorts on the threads of the
// current oneTBB arena; the result does not depend on their number. A stop request of `control`
// (may be null), looked for between the steps, ends it early with an empty difference; the caller
// tells that from "the same" by stopRequested. Tested by tests/core/list_diff_test.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Address.h"
#include "common/RunControl.h"
#include "core/ListScan.h"

namespace quillmere {

struct EntryChange {
    bool added;  // true: only in the new version; false: only in the old one
    std::string caption;
    PackedRange range;
};

struct ListDifference {
    std::vector<EntryChange> changes;
    std::uint64_t addressesBlocked = 0;  // in the new version only
    std::uint64_t addressesFreed = 0;    // in the old version only
};

[[nodiscard]] ListDifference diffLists(const ScannedList& oldList, const ScannedList& newList,
                                       const RunControl* control = nullptr);

}  // namespace quillmere
