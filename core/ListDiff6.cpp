/*
 * Compares two lists in two ways: as sorted distinct keys of range and caption, which give the
 * changes, and as merged address sets, which give the counts. The two can differ: ::1-::4 replaced
 * by ::1-::2 and ::3-::4 makes three changes while both counts stay 0.
 */
#include "core/ListDiff6.h"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "core/KeyDifference.h"

namespace quillmere {
namespace {

// The caption is a view into the index's `captions`, so a key must not outlive its list.
struct Key6 {
    Range6 range;
    std::string_view caption;

    friend bool operator<(const Key6& a, const Key6& b) {
        return std::tie(a.range.first, a.range.last, a.caption) <
               std::tie(b.range.first, b.range.last, b.caption);
    }
    friend bool operator==(const Key6&, const Key6&) = default;
};

std::vector<Key6> keysOf(const LookupIndex6& list) {
    std::vector<Key6> keys;
    keys.reserve(list.entries.size());
    for (const LookupEntry6& e : list.entries) {
        keys.push_back(
            {e.range, std::string_view(list.captions).substr(e.captionBegin, e.captionLength)});
    }
    // Sorting puts equal keys side by side, as `unique` needs, and gives appendKeyDifference the
    // order it walks in.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

}  // namespace

std::vector<Range6> entrySet6(const LookupIndex6& list) {
    std::vector<Range6> ranges;
    ranges.reserve(list.entries.size());
    for (const LookupEntry6& e : list.entries) {
        ranges.push_back(e.range);
    }
    return mergeRanges6(std::move(ranges));
}

ListDifference6 diffLists6(const LookupIndex6& oldList, const LookupIndex6& newList) {
    ListDifference6 difference;
    const std::vector<Key6> before = keysOf(oldList);
    const std::vector<Key6> after = keysOf(newList);
    // With a null control no stop can end the walk early, so the result needs no check.
    appendKeyDifference<EntryChange6, Key6>(before, after, difference.changes, nullptr);
    const std::vector<Range6> oldSet = entrySet6(oldList);
    const std::vector<Range6> newSet = entrySet6(newList);
    difference.addressesBlocked = addressCount6(subtractRanges6(newSet, oldSet));
    difference.addressesFreed = addressCount6(subtractRanges6(oldSet, newSet));
    return difference;
}

}  // namespace quillmere
