#include "core/ranges/RangeIndex.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_sort.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/ranges/PackedRanges.h"

namespace quillmere {

// The tree over indexes 0..n-1: leaves are the even indexes (level 0); the node at level k has
// its k lowest bits set and children at index -+ 2^(k-1). Indexes at or past n stand for absent
// nodes; the subtree maxima that reach into them are carried by `last`, as in cgranges.

namespace {

// By first address, then id: a total order, so one result whatever the number of threads. The
// first addresses with each range's place beside them are sorted by radix (8 bytes a key
// instead of a comparison sort of the ranges), the ranges gathered in that order, and only runs
// of equal first addresses whose ids do not ascend with their places sorted again.
std::vector<IndexedRange> sortedByFirst(std::vector<IndexedRange> ranges) {
    const std::size_t n = ranges.size();
    const auto byFirstThenId = [](const IndexedRange& a, const IndexedRange& b) {
        return a.range.first != b.range.first ? a.range.first < b.range.first : a.id < b.id;
    };
    if (n > std::numeric_limits<std::uint32_t>::max()) {
        oneapi::tbb::parallel_sort(ranges.begin(), ranges.end(), byFirstThenId);
        return ranges;
    }
    std::vector<PackedRange> keys(n);
    oneapi::tbb::parallel_for(std::size_t{0}, n, [&](std::size_t i) {
        keys[i] = (PackedRange{ranges[i].range.first} << 32) | i;
    });
    sortPackedRanges(keys);
    std::vector<IndexedRange> sorted(n);
    oneapi::tbb::parallel_for(std::size_t{0}, n, [&](std::size_t k) {
        sorted[k] = ranges[static_cast<std::uint32_t>(keys[k])];
    });
    ranges = {};
    keys = {};
    for (std::size_t k = 0; k < n;) {
        std::size_t end = k + 1;
        while (end < n && sorted[end].range.first == sorted[k].range.first) {
            ++end;
        }
        if (end - k > 1) {
            const auto first = sorted.begin() + static_cast<std::ptrdiff_t>(k);
            const auto last = sorted.begin() + static_cast<std::ptrdiff_t>(end);
            if (!std::is_sorted(first, last, byFirstThenId)) {
                std::sort(first, last, byFirstThenId);
            }
        }
        k = end;
    }
    return sorted;
}

}  // namespace

RangeIndex buildRangeIndex(std::vector<IndexedRange> ranges) {
    RangeIndex index;
    index.nodes = sortedByFirst(std::move(ranges));
    IndexedRange* const a = index.nodes.data();
    const auto n = static_cast<std::int64_t>(index.nodes.size());
    if (n == 0) {
        return index;
    }
    // Each level's nodes depend only on the level below: a level at a time, its nodes on every
    // thread.
    const auto eachNode = [](std::int64_t first, std::int64_t step, std::int64_t end, auto&& body) {
        if (first >= end) {
            return;
        }
        const std::int64_t count = (end - first + step - 1) / step;
        oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::int64_t>(0, count, 4096),
                                  [&](const oneapi::tbb::blocked_range<std::int64_t>& r) {
                                      for (std::int64_t j = r.begin(); j < r.end(); ++j) {
                                          body(first + j * step);
                                      }
                                  });
    };
    eachNode(0, 2, n, [a](std::int64_t i) { a[i].maxLast = a[i].range.last; });
    std::int64_t lastIndex = (n - 1) & ~std::int64_t{1};  // the last leaf
    Address last = a[lastIndex].maxLast;  // the largest last address of the subtree of lastIndex
    int k = 1;
    for (; (std::int64_t{1} << k) <= n; ++k) {
        const std::int64_t x = std::int64_t{1} << (k - 1);
        eachNode((x << 1) - 1, x << 2, n, [a, x, n, last](std::int64_t i) {
            const Address left = a[i - x].maxLast;
            const Address right = i + x < n ? a[i + x].maxLast : last;
            a[i].maxLast = std::max({a[i].range.last, left, right});
        });
        lastIndex = ((lastIndex >> k) & 1) != 0 ? lastIndex - x : lastIndex + x;
        if (lastIndex < n && a[lastIndex].maxLast > last) {
            last = a[lastIndex].maxLast;
        }
    }
    index.rootLevel = k - 1;
    return index;
}

namespace {

// Calls `found(node)` for every node whose range overlaps [low, high], in the order of the nodes.
template <typename Found>
void visitRangesOverlapping(const RangeIndex& index, Address low, Address high, Found&& found) {
    if (index.rootLevel < 0) {
        return;
    }
    const IndexedRange* const a = index.nodes.data();
    const auto n = static_cast<std::int64_t>(index.nodes.size());
    struct Visit {
        std::int64_t x;
        int k;
        bool leftDone;
    };
    Visit stack[64];
    int top = 0;
    stack[top++] = {(std::int64_t{1} << index.rootLevel) - 1, index.rootLevel, false};
    while (top > 0) {
        const Visit z = stack[--top];
        if (z.k <= 3) {
            // A small subtree: a scan of its indexes in order is cheaper than the descent.
            const std::int64_t begin = z.x >> z.k << z.k;
            const std::int64_t end = std::min(n, begin + (std::int64_t{1} << (z.k + 1)) - 1);
            for (std::int64_t i = begin; i < end && a[i].range.first <= high; ++i) {
                if (low <= a[i].range.last) {
                    found(a[i]);
                }
            }
        } else if (!z.leftDone) {
            const std::int64_t left = z.x - (std::int64_t{1} << (z.k - 1));
            stack[top++] = {z.x, z.k, true};
            // The left child is worth a visit when it is absent (its maxima are carried further
            // up) or some range in it reaches the low address.
            if (left >= n || a[left].maxLast >= low) {
                stack[top++] = {left, z.k - 1, false};
            }
        } else if (z.x < n && a[z.x].range.first <= high) {
            if (low <= a[z.x].range.last) {
                found(a[z.x]);
            }
            stack[top++] = {z.x + (std::int64_t{1} << (z.k - 1)), z.k - 1, false};
        }
    }
}

template <typename Found>
void visitRangesHolding(const RangeIndex& index, Address address, Found&& found) {
    visitRangesOverlapping(index, address, address, std::forward<Found>(found));
}

}  // namespace

void findRangesHolding(const RangeIndex& index, Address address, std::vector<std::size_t>& ids) {
    visitRangesHolding(index, address, [&](const IndexedRange& node) { ids.push_back(node.id); });
}

void findRangesOverlapping(const RangeIndex& index, AddressRange range,
                           std::vector<std::size_t>& ids) {
    visitRangesOverlapping(index, range.first, range.last,
                           [&](const IndexedRange& node) { ids.push_back(node.id); });
}

void findRangesHoldingAscending(const RangeIndex& index, std::span<const Address> ascending,
                                std::vector<std::size_t>& ids, std::vector<std::size_t>& ends) {
    ends.resize(ascending.size());
    if (ascending.empty()) {
        return;
    }
    // A min-heap by last address of the ranges entered so far that may still hold an address.
    // It starts with the ranges that hold the first address (one descent), so that the sweep
    // reads only the ranges that begin after it: a slice of a batch costs its own share.
    std::vector<std::pair<Address, std::size_t>> active;
    const auto laterLast = [](const auto& a, const auto& b) { return a.first > b.first; };
    visitRangesHolding(index, ascending.front(), [&](const IndexedRange& node) {
        active.emplace_back(node.range.last, node.id);
    });
    std::make_heap(active.begin(), active.end(), laterLast);
    const Address start = ascending.front();
    std::size_t next = static_cast<std::size_t>(
        std::partition_point(index.nodes.begin(), index.nodes.end(),
                             [&](const IndexedRange& node) { return node.range.first <= start; }) -
        index.nodes.begin());
    for (std::size_t q = 0; q < ascending.size(); ++q) {
        const Address address = ascending[q];
        for (; next < index.nodes.size() && index.nodes[next].range.first <= address; ++next) {
            active.emplace_back(index.nodes[next].range.last, index.nodes[next].id);
            std::push_heap(active.begin(), active.end(), laterLast);
        }
        // The addresses ascend: a range that ends before this one holds none of the rest.
        while (!active.empty() && active.front().first < address) {
            std::pop_heap(active.begin(), active.end(), laterLast);
            active.pop_back();
        }
        for (const auto& [last, id] : active) {
            ids.push_back(id);
        }
        ends[q] = ids.size();
    }
}

}  // namespace quillmere
