/*
 * Works on sets of inclusive 128-bit ranges, sorted with a gap between neighbours. mergeRanges6
 * brings arbitrary ranges into that form; the set functions after it walk their input front to
 * back without checking it, so unmerged input gives wrong results. One past the top address does
 * not fit in 128 bits, so each step past a last address is guarded. A count of 2^128 does not fit
 * either and travels as a flag, tested before the value.
 */
#include "core/ranges/Range6.h"

#include <algorithm>

namespace quillmere {

std::vector<Range6> mergeRanges6(std::vector<Range6> ranges) {
    for (Range6& range : ranges) {
        if (range.first > range.last) {
            std::swap(range.first, range.last);
        }
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range6& a, const Range6& b) {
        return a.first < b.first || (a.first == b.first && a.last < b.last);
    });
    std::vector<Range6> merged;
    for (const Range6& range : ranges) {
        // Adjacent: the last address of the set so far is just before this range (which cannot
        // happen after the very last address).
        if (!merged.empty() &&
            (range.first <= merged.back().last ||
             (merged.back().last != kLastAddress6 && range.first == merged.back().last + 1))) {
            // The maximum matters for a nested range: 5-6 after 1-9 must leave the end at 9.
            merged.back().last = std::max(merged.back().last, range.last);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

std::vector<Range6> subtractRanges6(std::span<const Range6> set, std::span<const Range6> taken) {
    std::vector<Range6> result;
    std::size_t t = 0;
    for (const Range6& range : set) {
        Address6 from = range.first;
        bool open = true;  // addresses from `from` to range.last are still to be judged
        // t never moves back, as a taken range ending before this one also ends before all later
        // ones. The inner loop scans with its own k because one taken range can reach into several
        // ranges of the set.
        while (t < taken.size() && taken[t].last < from) {
            ++t;
        }
        // With 10-20 and taken 12-13 and 18-25, this yields 10-11, then 14-17, and closes at
        // 18-25.
        for (std::size_t k = t; open && k < taken.size() && taken[k].first <= range.last; ++k) {
            if (taken[k].first > from) {
                result.push_back({from, taken[k].first - 1});
            }
            if (taken[k].last >= range.last) {
                open = false;
            } else {
                from = taken[k].last + 1;
            }
        }
        if (open) {
            result.push_back({from, range.last});
        }
    }
    return result;
}

std::vector<Range6> intersectRanges6(std::span<const Range6> set, std::span<const Range6> other) {
    std::vector<Range6> result;
    std::size_t i = 0;
    std::size_t k = 0;
    while (i < set.size() && k < other.size()) {
        const Address6 first = std::max(set[i].first, other[k].first);
        const Address6 last = std::min(set[i].last, other[k].last);
        if (first <= last) {
            result.push_back({first, last});
        }
        // On equal ends only k advances; the next range of `other` starts later, so i follows
        // without a false match.
        if (set[i].last < other[k].last) {
            ++i;
        } else {
            ++k;
        }
    }
    return result;
}

AddressCount6 addressCount6(std::span<const Range6> set) {
    AddressCount6 count;
    for (const Range6& range : set) {
        // last - first + 1 addresses; only ::-ffff:...:ffff holds 2^128, which a merged set then
        // holds alone.
        const Address6 span = range.last - range.first;
        // Here span + 1 would wrap to 0.
        if (span == kLastAddress6) {
            return {0, true};
        }
        count.value += span + 1;
    }
    return count;
}

std::string countText6(AddressCount6 count) {
    if (count.all) {
        return "340282366920938463463374607431768211456";
    }
    std::string text;
    Address6 value = count.value;
    // Runs at least once, so zero gives "0".
    do {
        text.push_back(static_cast<char>('0' + static_cast<unsigned>(value % 10)));
        value /= 10;
    } while (value != 0);
    std::reverse(text.begin(), text.end());
    return text;
}

std::string countSum6(AddressCount6 count, std::uint64_t more) {
    // Added digit by digit, from the right, to the decimal text.
    std::string text = countText6(count);
    std::uint64_t carry = more;
    for (auto digit = text.rbegin(); digit != text.rend() && carry != 0; ++digit) {
        const std::uint64_t sum = static_cast<std::uint64_t>(*digit - '0') + carry % 10;
        *digit = static_cast<char>('0' + sum % 10);
        // For 95 plus 17: 5 + 7 writes 2 and carries 1 + 1, then 9 + 2 writes 1 and carries 1,
        // which is put in front: 112.
        carry = carry / 10 + sum / 10;
    }
    if (carry != 0) {
        text.insert(0, std::to_string(carry));
    }
    return text;
}

bool passesJsonExactness(AddressCount6 count) {
    return count.all || count.value > (Address6{1} << 53);
}

std::vector<Prefix6> prefixesOfSet6(std::span<const Range6> set) {
    std::vector<Prefix6> prefixes;
    for (const Range6& range : set) {
        // Ranges of a merged set never touch, so no prefix could span two of them.
        const std::vector<Prefix6> part = prefixesOfRange6(range.first, range.last);
        prefixes.insert(prefixes.end(), part.begin(), part.end());
    }
    return prefixes;
}

}  // namespace quillmere
