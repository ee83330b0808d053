// IPv6 address ranges and their arithmetic: merged sets, set differences, exact address counts
// up to 2^128 and their decimal text, and the fewest prefixes of a set (as netaddr's cidr_merge
// gives them).
//
// A merged set is a vector of ranges in address order, none overlapping or touching another
// (first <= last in each). Plain values and pure functions, safe on any thread. Tested by
// tests/core/range6_test.cpp against Python's netaddr.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/Address6.h"

namespace quillmere {

struct Range6 {
    Address6 first = 0;
    Address6 last = 0;

    friend bool operator==(const Range6&, const Range6&) = default;
};

// The merged set of `ranges`: a reversed range counts as the range between its two addresses,
// and overlapping or adjacent ranges are joined.
[[nodiscard]] std::vector<Range6> mergeRanges6(std::vector<Range6> ranges);

// The addresses of the merged set `set` that the merged set `taken` does not hold, merged.
[[nodiscard]] std::vector<Range6> subtractRanges6(std::span<const Range6> set,
                                                  std::span<const Range6> taken);

// The addresses of the merged set `set` that the merged set `other` holds too, merged.
[[nodiscard]] std::vector<Range6> intersectRanges6(std::span<const Range6> set,
                                                   std::span<const Range6> other);

// A number of addresses, from 0 to 2^128: `all` is 2^128 (every address), else `value`.
struct AddressCount6 {
    Address6 value = 0;
    bool all = false;

    friend bool operator==(const AddressCount6&, const AddressCount6&) = default;
};

// The addresses of the merged set `set`.
[[nodiscard]] AddressCount6 addressCount6(std::span<const Range6> set);

// The decimal text of `count` ("0" to "340282366920938463463374607431768211456").
[[nodiscard]] std::string countText6(AddressCount6 count);

// The decimal text of `count` plus `more` (past 2^128 too).
[[nodiscard]] std::string countSum6(AddressCount6 count, std::uint64_t more);

// Whether `count` is above 2^53, the largest integer a JSON reader keeps exact in a double.
[[nodiscard]] bool passesJsonExactness(AddressCount6 count);

// The fewest prefixes that cover the merged set `set` exactly, in address order.
[[nodiscard]] std::vector<Prefix6> prefixesOfSet6(std::span<const Range6> set);

}  // namespace quillmere
