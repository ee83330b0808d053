#include "core/ListDiff.h"

#include <oneapi/tbb/parallel_sort.h>

#include <algorithm>
#include <string_view>

#include "core/KeyDifference.h"
#include "core/ranges/PackedRanges.h"
#include "core/ranges/RangeArithmetic.h"

namespace quillmere {
namespace {

struct Key {
    PackedRange range;
    std::string_view caption;
    // Ordering and equality use the same two fields, so sorting puts duplicates side by side,
    // where std::unique can drop them.
    friend bool operator<(const Key& a, const Key& b) {
        return a.range != b.range ? a.range < b.range : a.caption < b.caption;
    }
    friend bool operator==(const Key&, const Key&) = default;
};

// The distinct entries of a list that an export writes, sorted: 0.0.0.0-0.0.0.0 marks a dropped
// record, which is never written, so it is no entry of either version.
std::vector<Key> entrySet(const ScannedList& list) {
    std::vector<Key> keys;
    keys.reserve(list.entries.size());
    for (const ScannedEntry& e : list.entries) {
        if (e.range != 0) {
            keys.push_back({e.range, list.caption(e)});
        }
    }
    // Equal keys are equal values: any sort gives the same set.
    oneapi::tbb::parallel_sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// The keys are in range order already.
std::vector<AddressRange> mergedSetOfKeys(const std::vector<Key>& keys) {
    std::vector<PackedRange> ranges;
    ranges.reserve(keys.size());
    for (const Key& k : keys) {
        ranges.push_back(k.range);
    }
    return mergedSetOfSortedPacked(ranges);
}

}  // namespace

ListDifference diffLists(const ScannedList& oldList, const ScannedList& newList,
                         const RunControl* control) {
    ListDifference difference;
    const std::vector<Key> before = entrySet(oldList);
    if (stopRequested(control)) {
        return difference;
    }
    const std::vector<Key> after = entrySet(newList);
    if (stopRequested(control)) {
        return difference;
    }
    if (!appendKeyDifference<EntryChange, Key>(before, after, difference.changes, control)) {
        return {};
    }
    const std::vector<AddressRange> oldSet = mergedSetOfKeys(before);
    const std::vector<AddressRange> newSet = mergedSetOfKeys(after);
    if (stopRequested(control)) {
        return {};
    }
    difference.addressesBlocked = addressCount(subtractRanges(newSet, oldSet));
    difference.addressesFreed = addressCount(subtractRanges(oldSet, newSet));
    return difference;
}

}  // namespace quillmere
