// What changed between two versions of a block list in their IPv6 entries (`diff --family 6`):
// the entries only in the old version and those only in the new one, in address order, and how
// many addresses became blocked and how many became free, exact to 2^128; and for
// `diff --addresses` the merged sets of the two versions.
//
// The entries are those that core/Lookup6.h reads (readLookupList6: the pieces that give no IPv4
// entry and that the IPv6 form of the input format reads). As diffLists (core/ListDiff.h): an entry
// is its caption and its range as read, a set holds each once, and the changes are ordered by range
// (first, then last address as read), then old before new, then by caption bytes. Pure functions on
// the caller's thread. Tested by tests/cli/diff6_cli_test.cpp against Python's ipaddress.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/Lookup6.h"
#include "core/ranges/Range6.h"

namespace quillmere {

struct EntryChange6 {
    bool added;  // true: only in the new version; false: only in the old one
    std::string caption;
    Range6 range;
};

struct ListDifference6 {
    std::vector<EntryChange6> changes;
    AddressCount6 addressesBlocked;  // in the new version only
    AddressCount6 addressesFreed;    // in the old version only
};

// The entries of `oldList` and `newList`, each read as its list 0.
[[nodiscard]] ListDifference6 diffLists6(const LookupIndex6& oldList,
                                         const LookupIndex6& newList);

// The merged set of the IPv6 entries of `list`.
[[nodiscard]] std::vector<Range6> entrySet6(const LookupIndex6& list);

}  // namespace quillmere
