#include "core/ranges/RangeArithmetic.h"

#include <oneapi/tbb/parallel_sort.h>

#include <algorithm>
#include <bit>
#include <utility>

namespace quillmere {
namespace {

// Ends are kept one past the last address, in 64 bits, where a range may reach 255.255.255.255.
AddressRange fromHalfOpen(std::uint64_t first, std::uint64_t end) {
    return {static_cast<Address>(first), static_cast<Address>(end - 1)};
}

}  // namespace

// On the threads of the current arena: equal ranges are equal values, so the order is the one
// std::sort gives.
void sortRanges(std::vector<AddressRange>& ranges) {
    oneapi::tbb::parallel_sort(ranges.begin(), ranges.end());
}

bool isMergedSet(std::span<const AddressRange> ranges) {
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].first > ranges[i].last) {
            return false;
        }
        if (i > 0 && std::uint64_t{ranges[i].first} <= std::uint64_t{ranges[i - 1].last} + 1) {
            return false;
        }
    }
    return true;
}

std::vector<AddressRange> mergedSetOfSortedRanges(std::span<const AddressRange> sorted) {
    std::vector<AddressRange> merged;
    for (const AddressRange& range : sorted) {
        // In 64 bits last + 1 cannot wrap: once a range reaches 255.255.255.255 it takes in
        // every range after it.
        if (!merged.empty() &&
            std::uint64_t{range.first} <= std::uint64_t{merged.back().last} + 1) {
            merged.back().last = std::max(merged.back().last, range.last);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

std::vector<AddressRange> mergedSetOfRanges(std::vector<AddressRange> ranges) {
    sortRanges(ranges);
    return mergedSetOfSortedRanges(ranges);
}

void appendRangeWithout(AddressRange range, std::span<const AddressRange> removed,
                        std::vector<AddressRange>& out) {
    // The first removed range that ends at or after range.first; the lasts of a merged set
    // ascend, so this is a binary search.
    auto it = std::partition_point(removed.begin(), removed.end(),
                                   [&](const AddressRange& r) { return r.last < range.first; });
    std::uint64_t cursor = range.first;  // first address not yet handed out or removed
    const std::uint64_t end = std::uint64_t{range.last} + 1;
    for (; it != removed.end() && it->first < end; ++it) {
        if (it->first > cursor) {
            out.push_back(fromHalfOpen(cursor, it->first));
        }
        cursor = std::max(cursor, std::uint64_t{it->last} + 1);
        if (cursor >= end) {
            return;
        }
    }
    if (cursor < end) {
        out.push_back(fromHalfOpen(cursor, end));
    }
}

std::size_t pieceCountWithout(AddressRange range, std::span<const AddressRange> removed) {
    // The removed ranges that meet `range` are removed[begin, end); the gaps between two of them
    // are never empty (a merged set), so the pieces are those gaps plus a piece before the first
    // and after the last where they leave one.
    const auto begin =
        std::partition_point(removed.begin(), removed.end(),
                             [&](const AddressRange& r) { return r.last < range.first; });
    const auto end = std::partition_point(
        begin, removed.end(), [&](const AddressRange& r) { return r.first <= range.last; });
    if (begin == end) {
        return 1;
    }
    std::size_t pieces = static_cast<std::size_t>(end - begin) - 1;
    pieces += begin->first > range.first ? 1 : 0;
    pieces += (end - 1)->last < range.last ? 1 : 0;
    return pieces;
}

std::vector<AddressRange> subtractRanges(std::span<const AddressRange> from,
                                         std::span<const AddressRange> removed) {
    // Pieces of different ranges of a merged set never touch (a gap between them stays a gap),
    // so the result is a merged set as it comes.
    std::vector<AddressRange> result;
    result.reserve(from.size());
    for (const AddressRange& range : from) {
        appendRangeWithout(range, removed, result);
    }
    return result;
}

std::vector<AddressRange> intersectRanges(std::span<const AddressRange> left,
                                          std::span<const AddressRange> right) {
    std::vector<AddressRange> result;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < left.size() && j < right.size()) {
        const Address first = std::max(left[i].first, right[j].first);
        const Address last = std::min(left[i].last, right[j].last);
        if (first <= last) {
            result.push_back({first, last});
        }
        // The range that ends first can meet nothing further on the other side.
        if (left[i].last < right[j].last) {
            ++i;
        } else {
            ++j;
        }
    }
    return result;
}

std::vector<AddressRange> coveredByAtLeast(std::span<const std::vector<AddressRange>> sets,
                                           unsigned minimum) {
    // A sweep over the starts and ends (one past) of every range. Within one merged set ranges
    // do not overlap, so the depth at a point is the number of sets that hold it.
    std::vector<std::pair<std::uint64_t, int>> events;
    for (const std::vector<AddressRange>& set : sets) {
        for (const AddressRange& range : set) {
            events.emplace_back(range.first, 1);
            events.emplace_back(std::uint64_t{range.last} + 1, -1);
        }
    }
    std::sort(events.begin(), events.end());
    std::vector<AddressRange> result;
    long depth = 0;
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < events.size();) {
        const std::uint64_t at = events[i].first;
        const bool wasIn = depth >= static_cast<long>(minimum);
        // All events at one point together, so that pieces of the result never touch.
        for (; i < events.size() && events[i].first == at; ++i) {
            depth += events[i].second;
        }
        const bool isIn = depth >= static_cast<long>(minimum);
        if (!wasIn && isIn) {
            start = at;
        } else if (wasIn && !isIn) {
            result.push_back(fromHalfOpen(start, at));
        }
    }
    return result;
}

std::uint64_t addressCount(std::span<const AddressRange> merged) {
    std::uint64_t count = 0;
    for (const AddressRange& range : merged) {
        count += rangeSize(range);
    }
    return count;
}

void appendCidrBlocks(AddressRange range, std::vector<CidrBlock>& out) {
    std::uint64_t first = range.first;
    const std::uint64_t end = std::uint64_t{range.last} + 1;
    while (first < end) {
        // The largest block aligned at `first` (its lowest set bit; the whole space at 0) ...
        unsigned bits = first == 0 ? 32 : static_cast<unsigned>(std::countr_zero(first));
        // ... that still ends within the range.
        while ((std::uint64_t{1} << bits) > end - first) {
            --bits;
        }
        out.push_back({static_cast<Address>(first), 32 - bits});
        first += std::uint64_t{1} << bits;
    }
}

std::vector<CidrBlock> cidrBlocks(std::span<const AddressRange> merged) {
    std::vector<CidrBlock> blocks;
    blocks.reserve(merged.size());
    for (const AddressRange& range : merged) {
        appendCidrBlocks(range, blocks);
    }
    return blocks;
}

}  // namespace quillmere
