// The walk that the diffs of both address families share (core/ListDiff.h, core/ListDiff6.h): two
// sorted lists of distinct keys, each a `range` and a `caption` ordered by range and then by
// caption, compared in one pass. Header only; on the caller's thread. Tested through
// tests/core/list_diff_test.cpp and tests/cli/diff6_cli_test.cpp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "common/RunControl.h"

namespace quillmere {

// Appends to `changes` the keys only in `before` (added false) and those only in `after` (added
// true), in key order, except that within one range the old ones go first, each side keeping its
// caption order. `Change` is built as {added, caption, range}. False, with `changes` partly
// filled, at a stop request of `control` (may be null), asked every 65,536 steps.
template <typename Change, typename Key>
bool appendKeyDifference(std::span<const Key> before, std::span<const Key> after,
                         std::vector<Change>& changes, const RunControl* control) {
    const std::size_t start = changes.size();
    std::size_t i = 0;
    std::size_t j = 0;
    for (std::size_t step = 0; i < before.size() || j < after.size(); ++step) {
        if (step % 65536 == 0 && stopRequested(control)) {
            return false;
        }
        if (j == after.size() || (i < before.size() && before[i] < after[j])) {
            changes.push_back(Change{false, std::string(before[i].caption), before[i].range});
            ++i;
        } else if (i == before.size() || after[j] < before[i]) {
            changes.push_back(Change{true, std::string(after[j].caption), after[j].range});
            ++j;
        } else {
            ++i;
            ++j;
        }
    }
    for (auto group = changes.begin() + static_cast<std::ptrdiff_t>(start);
         group != changes.end();) {
        const auto end = std::find_if(group, changes.end(), [&](const Change& change) {
            return change.range != group->range;
        });
        if (end - group > 1) {
            std::stable_partition(group, end, [](const Change& change) { return !change.added; });
        }
        group = end;
    }
    return true;
}

}  // namespace quillmere
