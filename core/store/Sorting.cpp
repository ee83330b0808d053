#include "core/store/Sorting.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "common/AsciiCase.h"
#include "common/RunControl.h"

namespace quillmere {

namespace {

// True when the current arena has more than one thread: the parallel steps are then worth their
// tasks. Their results are the same either way.
bool manyThreads() { return oneapi::tbb::this_task_arena::max_concurrency() > 1; }

// Parts of 64 records or fewer are left to the final insertion sort.
constexpr std::size_t kQuicksortCutoff = 64;

// How far ahead the array walks over scattered records ask for them: the records of a sorted
// array lie all over the pool, and waiting for each in turn costs more than the work itself.
constexpr std::size_t kPrefetchAhead = 16;

// Keys from the caption bytes at `offset` on; the records' and then their captions' memory is
// requested ahead of use.
void loadCaptionKeys(SortEntry* entries, std::size_t count, std::size_t offset) {
    for (std::size_t m = 0; m < count; ++m) {
        if (m + 2 * kPrefetchAhead < count) {
            __builtin_prefetch(entries[m + 2 * kPrefetchAhead].record);
        }
        if (m + kPrefetchAhead < count) {
            __builtin_prefetch(entries[m + kPrefetchAhead].record->caption + offset);
        }
        entries[m].key = captionKey(entries[m].record->caption + offset);
    }
}

// Lists of this many records or more are read into the work array, copied out of it and
// searched for duplicates on many threads.
constexpr std::size_t kParallelFillMinimum = 64 * 1024;
constexpr std::size_t kScanBlock = 16 * 1024;

// Calls `work(first, end)` for the blocks [b * kScanBlock, (b + 1) * kScanBlock) of [0, count),
// the last one cut at count, on many threads where that pays; else once for all of [0, count).
template <typename Work>
void forEachBlock(std::size_t count, const Work& work) {
    if (count < kParallelFillMinimum || !manyThreads()) {
        work(std::size_t{0}, count);
        return;
    }
    const std::size_t blocks = (count + kScanBlock - 1) / kScanBlock;
    oneapi::tbb::parallel_for(std::size_t{0}, blocks, [count, &work](std::size_t b) {
        work(b * kScanBlock, std::min(count, (b + 1) * kScanBlock));
    });
}

// Relinks the list in array order and returns that order as the hint for the writer, whose walk
// would otherwise wait for each scattered record in turn. The order is allocated first, so that
// std::bad_alloc leaves the list as it was.
ListOrder linkInOrder(RangeStore& store, const SortEntry* entries, std::size_t count) {
    ListOrder order{makeWorkArray<RangeRecord*>(count), count};
    RangeRecord** const records = order.records.get();
    forEachBlock(count, [entries, records](std::size_t first, std::size_t end) {
        for (std::size_t m = first; m < end; ++m) {
            records[m] = entries[m].record;
        }
    });
    store.relink(order.view());
    return order;
}

// Fills entries[0..) with the list's records in list order, keyed by range, up to `capacity`
// (the store's record count); returns the number filled. Where the store's stretches
// (RangeStore::stretches) are the whole list, each stretch is walked by a task of its own:
// following `next` waits for each record in turn, and the walks do not wait for each other.
std::size_t fillEntries(const RangeStore& store, SortEntry* entries, std::size_t capacity) {
    const std::span<const ListStretch> stretches = store.stretches();
    if (capacity >= kParallelFillMinimum && stretches.size() > 1 && manyThreads()) {
        std::vector<std::size_t> starts(stretches.size() + 1, 0);
        for (std::size_t k = 0; k < stretches.size(); ++k) {
            starts[k + 1] = starts[k] + static_cast<std::size_t>(stretches[k].count);
        }
        if (starts.back() == capacity) {
            oneapi::tbb::parallel_for(std::size_t{0}, stretches.size(), [&](std::size_t k) {
                RangeRecord* r = stretches[k].first;
                for (std::size_t m = starts[k]; m < starts[k + 1]; ++m, r = r->next) {
                    entries[m] = SortEntry{r->range, r};
                }
            });
            return capacity;
        }
    }
    std::size_t count = 0;
    for (RangeRecord* r = store.first(); r != nullptr && count < capacity; r = r->next) {
        entries[count++] = SortEntry{r->range, r};
    }
    return count;
}

// Runs this short are sorted by insertion: fewer moves than merging, and stable all the same.
constexpr std::size_t kInsertionRun = 16;

// Stable merge sort of entries[0..count) by `less`; `buffer` holds at least (count + 1) / 2
// entries.
template <typename Less>
void mergeSort(SortEntry* entries, std::size_t count, SortEntry* buffer, Less less) {
    if (count <= kInsertionRun) {
        for (std::size_t k = 1; k < count; ++k) {
            const SortEntry moving = entries[k];
            std::size_t m = k;
            for (; m > 0 && less(moving, entries[m - 1]); --m) {
                entries[m] = entries[m - 1];
            }
            entries[m] = moving;
        }
        return;
    }
    const std::size_t half = (count + 1) / 2;
    mergeSort(entries, half, buffer, less);
    mergeSort(entries + half, count - half, buffer, less);
    if (!less(entries[half], entries[half - 1])) {
        return;
    }
    std::copy(entries, entries + half, buffer);
    std::size_t left = 0;
    std::size_t right = half;
    std::size_t out = 0;
    // Ties take the left entry: that keeps the sort stable.
    while (left < half && right < count) {
        if (!less(entries[right], buffer[left])) {
            entries[out++] = buffer[left++];
        } else {
            entries[out++] = entries[right++];
        }
    }
    std::copy(buffer + left, buffer + half, entries + out);
}

bool keyLess(const SortEntry& left, const SortEntry& right) { return left.key < right.key; }

// From this many entries on the keys are sorted by radix: no comparison to mispredict, and a
// pass per key byte that is not alike in all keys.
constexpr std::size_t kRadixMinimum = 512;

// Stable sort of entries[0..count) by key; `buffer` holds at least count entries. A least
// significant byte first radix sort, each pass stable, is stable by the whole key.
void sortByKey(SortEntry* entries, std::size_t count, SortEntry* buffer) {
    if (count < kRadixMinimum) {
        mergeSort(entries, count, buffer, keyLess);
        return;
    }
    std::array<std::array<std::size_t, 256>, 8> counts{};
    for (std::size_t m = 0; m < count; ++m) {
        const std::uint64_t key = entries[m].key;
        for (unsigned b = 0; b < 8; ++b) {
            ++counts[b][(key >> (8 * b)) & 0xFFu];
        }
    }
    SortEntry* from = entries;
    SortEntry* to = buffer;
    for (unsigned b = 0; b < 8; ++b) {
        std::array<std::size_t, 256>& offsets = counts[b];
        if (offsets[(from[0].key >> (8 * b)) & 0xFFu] == count) {
            continue;  // the same byte in every key
        }
        std::size_t total = 0;
        for (std::size_t& c : offsets) {
            const std::size_t here = c;
            c = total;
            total += here;
        }
        for (std::size_t m = 0; m < count; ++m) {
            to[offsets[(from[m].key >> (8 * b)) & 0xFFu]++] = from[m];
        }
        std::swap(from, to);
    }
    if (from != entries) {
        std::copy(from, from + count, entries);
    }
}

// Past this many bytes of alike captions the rest is compared as strings, so that the nesting
// of sortByCaptionFrom stays bounded whatever the captions' length.
constexpr std::size_t kMaxKeyOffset = 256;

// Sorts by the caption bytes from `offset` on, eight at a time: a stable sort by the keys, then
// each run of alike keys again by the next eight bytes, until a key holds the caption's end.
// Sorting stably by each eight bytes in turn is sorting stably by the whole caption, and no
// comparison has to follow a pointer.
void sortByCaptionFrom(SortEntry* entries, std::size_t count, std::size_t offset,
                       SortEntry* buffer) {
    if (offset >= kMaxKeyOffset) {
        mergeSort(entries, count, buffer, [offset](const SortEntry& left, const SortEntry& right) {
            return compareCaptions(left.record->caption + offset, right.record->caption + offset) <
                   0;
        });
        return;
    }
    sortByKey(entries, count, buffer);
    for (std::size_t first = 0; first < count;) {
        std::size_t end = first + 1;
        while (end < count && entries[end].key == entries[first].key) {
            ++end;
        }
        // A key whose last byte is 0 holds the end of both captions: the run is alike.
        if (end - first > 1 && (entries[first].key & 0xFFu) != 0) {
            loadCaptionKeys(entries + first, end - first, offset + 8);
            sortByCaptionFrom(entries + first, end - first, offset + 8, buffer);
        }
        first = end;
    }
}

// Parts of the quicksort at least this large are partitioned in blocks of kPartitionBlock on many
// threads (partitionStepInBlocks).
constexpr std::size_t kParallelPartitionMinimum = 256 * 1024;
constexpr std::size_t kPartitionBlock = 16 * 1024;

// Parts of the quicksort at least this large become tasks of their own.
constexpr std::size_t kQuicksortTaskMinimum = 16 * 1024;

// The first steps of partitionStep: the median of three put in place, the pivot at hi - 1.
// Returns the pivot's key.
PackedRange placePivot(SortEntry* a, std::size_t lo, std::size_t hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (a[lo].key > a[mid].key) {
        std::swap(a[lo], a[mid]);
    }
    if (a[lo].key > a[hi].key) {
        std::swap(a[lo], a[hi]);
    }
    if (a[mid].key > a[hi].key) {
        std::swap(a[mid], a[hi]);
    }
    const SortEntry pivotEntry = a[mid];
    a[mid] = a[hi - 1];
    a[hi - 1] = pivotEntry;
    return pivotEntry.key;
}

// The scans of partitionStep from i and j on (each stands just before its next record), to their
// crossing; then the pivot goes to i. No bounds tests: a[lo] is not above the pivot and the pivot
// stands at hi - 1.
std::pair<std::size_t, std::size_t> finishPartition(SortEntry* a, std::size_t i, std::size_t j,
                                                    std::size_t hi, PackedRange pivot) {
    for (;;) {
        while (a[++i].key < pivot) {
        }
        while (a[--j].key > pivot) {
        }
        if (i > j) {
            break;
        }
        std::swap(a[i], a[j]);
    }
    std::swap(a[i], a[hi - 1]);
    return {i, j};
}

// One partition step of partialQuicksort on a[lo..hi] (hi - lo >= 64): returns i and j, the
// pivot's position and the last position of the left part.
std::pair<std::size_t, std::size_t> partitionStep(SortEntry* a, std::size_t lo, std::size_t hi) {
    const PackedRange pivot = placePivot(a, lo, hi);
    return finishPartition(a, lo, hi - 1, hi, pivot);
}

// Where the parallel partition starts one task: the place of its first record not below the
// pivot (from the left) and of its first one not above it (from the right).
struct SwapStart {
    std::size_t left;
    std::size_t right;
};

// partitionStep with most of its swaps made by tasks. The serial scans swap the k-th record not
// below the pivot from the left with the k-th one not above it from the right, for as long as the
// first lies left of the second, and until then every record they look at is one that no swap
// has moved yet. So those places can be found from counts: in blocks of `block` records between
// lo and hi - 1 each block counts its records of both kinds; a cut between two blocks with k
// records of the first kind left of it and at least as many of the second kind right of it makes
// swaps 0..k-1 certain. Tasks make them, each a stretch of swaps from places found before any
// swap (left and right of the cut, so no task reads what another writes); the serial scans then
// go on from the last swap, as they would have got there themselves.
std::pair<std::size_t, std::size_t> partitionStepInBlocks(SortEntry* a, std::size_t lo,
                                                          std::size_t hi, std::size_t block) {
    const PackedRange pivot = placePivot(a, lo, hi);
    const std::size_t begin = lo + 1;
    const std::size_t end = hi - 1;
    const std::size_t blocks = (end - begin + block - 1) / block;
    // notBelow[b] and notAbove[b]: the counts of block b.
    std::vector<std::size_t> notBelow(blocks);
    std::vector<std::size_t> notAbove(blocks);
    oneapi::tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
        std::size_t below = 0;
        std::size_t above = 0;
        const std::size_t last = std::min(end, begin + (b + 1) * block);
        for (std::size_t m = begin + b * block; m < last; ++m) {
            below += a[m].key < pivot ? 1 : 0;
            above += a[m].key > pivot ? 1 : 0;
        }
        notBelow[b] = last - (begin + b * block) - below;
        notAbove[b] = last - (begin + b * block) - above;
    });
    // leftOf[c]: records not below the pivot in blocks 0..c-1; rightOf[c]: records not above it
    // in blocks c.. .
    std::vector<std::size_t> leftOf(blocks + 1, 0);
    std::vector<std::size_t> rightOf(blocks + 1, 0);
    for (std::size_t b = 0; b < blocks; ++b) {
        leftOf[b + 1] = leftOf[b] + notBelow[b];
        rightOf[blocks - 1 - b] = rightOf[blocks - b] + notAbove[blocks - 1 - b];
    }
    std::size_t certain = 0;
    for (std::size_t c = 0; c <= blocks; ++c) {
        certain = std::max(certain, std::min(leftOf[c], rightOf[c]));
    }
    if (certain < 2 * block) {
        return finishPartition(a, lo, hi - 1, hi, pivot);
    }
    const std::size_t tasks = (certain + block - 1) / block;
    std::vector<SwapStart> starts(tasks);
    oneapi::tbb::parallel_for(std::size_t{0}, tasks, [&](std::size_t t) {
        const std::size_t rank = t * block;
        // The block that holds the rank-th record of each kind, then the record within it.
        const auto leftBlock = static_cast<std::size_t>(
            std::upper_bound(leftOf.begin(), leftOf.end(), rank) - leftOf.begin() - 1);
        std::size_t left = begin + leftBlock * block;
        for (std::size_t seen = leftOf[leftBlock];; ++left) {
            if (a[left].key >= pivot && seen++ == rank) {
                break;
            }
        }
        // rightOf falls as c grows: the last c with rightOf[c] > rank.
        std::size_t rightBlock = blocks - 1;
        while (rightOf[rightBlock] <= rank) {
            --rightBlock;
        }
        std::size_t right = std::min(end, begin + (rightBlock + 1) * block) - 1;
        for (std::size_t seen = rightOf[rightBlock + 1];; --right) {
            if (a[right].key <= pivot && seen++ == rank) {
                break;
            }
        }
        starts[t] = SwapStart{left, right};
    });
    std::size_t lastLeft = 0;
    std::size_t lastRight = 0;
    oneapi::tbb::parallel_for(std::size_t{0}, tasks, [&](std::size_t t) {
        std::size_t left = starts[t].left;
        std::size_t right = starts[t].right;
        const std::size_t swaps = std::min(block, certain - t * block);
        for (std::size_t k = 0; k < swaps; ++k, ++left, --right) {
            while (a[left].key < pivot) {
                ++left;
            }
            while (a[right].key > pivot) {
                --right;
            }
            std::swap(a[left], a[right]);
        }
        if (t + 1 == tasks) {
            lastLeft = left - 1;
            lastRight = right + 1;
        }
    });
    return finishPartition(a, lastLeft, lastRight, hi, pivot);
}

// The quicksort of a[lo..hi] with each part of 64 records or fewer finished by the insertion
// sort at once. Every record left of a part is not greater than any record in it (each split
// puts the records not above the pivot to its left and those not below to its right), so the
// one insertion sort over the whole array never moves a record out of its part: sorting each
// part by itself is the same, and parts are disjoint, so large ones run as tasks of `group`.
void sortPart(SortEntry* a, std::size_t lo, std::size_t hi, oneapi::tbb::task_group* group,
              std::size_t inBlocksFrom, RunControl* control) {
    while (hi - lo >= kQuicksortCutoff) {
        // A stopped sort is thrown away: its parts are left as they are.
        if (stopRequested(control)) {
            return;
        }
        // The first splits of a large array would leave the other threads waiting: they take
        // part in the partition itself.
        const auto [i, j] = group != nullptr && hi - lo >= inBlocksFrom
                                ? partitionStepInBlocks(a, lo, hi, kPartitionBlock)
                                : partitionStep(a, lo, hi);
        // Recursing into (or handing off) the smaller part bounds the depth by log2 of the size.
        std::size_t smallLo = lo;
        std::size_t smallHi = j;
        if (j - lo < hi - (i + 1)) {
            lo = i + 1;
        } else {
            smallLo = i + 1;
            smallHi = hi;
            hi = j;
        }
        if (group != nullptr && smallHi - smallLo >= kQuicksortTaskMinimum) {
            group->run([a, smallLo, smallHi, group, inBlocksFrom, control] {
                sortPart(a, smallLo, smallHi, group, inBlocksFrom, control);
            });
        } else {
            sortPart(a, smallLo, smallHi, group, inBlocksFrom, control);
        }
    }
    insertionSortByAddress(a, lo, hi);
    // The pivots between parts are in place too; counting parts alone comes close enough.
    addPhaseDone(control, hi - lo + 1);
}

// Blocks of entries that the parallel radix passes count and move, each in order.
constexpr std::size_t kRadixBlock = 64 * 1024;

// sortByKey with its passes split over blocks: each block counts its bytes, the offsets are laid
// out byte value by byte value and, within one byte value, block by block, so that every entry
// lands where the pass over the whole array would put it.
void parallelSortByKey(SortEntry* entries, std::size_t count, SortEntry* buffer,
                       RunControl* control) {
    const std::size_t blocks = (count + kRadixBlock - 1) / kRadixBlock;
    std::vector<std::array<std::size_t, 256>> offsets(blocks);
    SortEntry* from = entries;
    SortEntry* to = buffer;
    for (unsigned b = 0; b < 8; ++b) {
        // Between passes: a pass is a few hundredths of a second even on a large list.
        if (stopRequested(control)) {
            return;
        }
        addPhaseDone(control, count / 16);
        const unsigned shift = 8 * b;
        oneapi::tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t block) {
            std::array<std::size_t, 256>& counts = offsets[block];
            counts.fill(0);
            const std::size_t end = std::min(count, (block + 1) * kRadixBlock);
            for (std::size_t m = block * kRadixBlock; m < end; ++m) {
                ++counts[(from[m].key >> shift) & 0xFFu];
            }
        });
        std::size_t total = 0;
        bool uniform = false;
        for (unsigned value = 0; value < 256; ++value) {
            const std::size_t start = total;
            for (std::size_t block = 0; block < blocks; ++block) {
                const std::size_t here = offsets[block][value];
                offsets[block][value] = total;
                total += here;
            }
            uniform = uniform || total - start == count;
        }
        if (uniform) {
            continue;  // the same byte in every key
        }
        oneapi::tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t block) {
            std::array<std::size_t, 256>& next = offsets[block];
            const std::size_t end = std::min(count, (block + 1) * kRadixBlock);
            for (std::size_t m = block * kRadixBlock; m < end; ++m) {
                to[next[(from[m].key >> shift) & 0xFFu]++] = from[m];
            }
        });
        std::swap(from, to);
    }
    if (from != entries) {
        oneapi::tbb::parallel_for(
            oneapi::tbb::blocked_range<std::size_t>(0, count, kRadixBlock),
            [&](const oneapi::tbb::blocked_range<std::size_t>& part) {
                std::copy(from + part.begin(), from + part.end(), entries + part.begin());
            });
    }
}

// From this many entries on the caption sort's first step runs in parallel.
constexpr std::size_t kParallelCaptionMinimum = 2 * kRadixBlock;

// The caption sort of many entries: the keys of the first eight bytes loaded in parallel, the
// stable sort by them in parallel passes, then each run of alike keys sorted by the rest of its
// captions as a task of its own (runs are disjoint, and each uses its own stretch of the buffer).
void parallelSortByCaption(SortEntry* entries, std::size_t count, SortEntry* buffer,
                           RunControl* control) {
    oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, count, 4096),
                              [&](const oneapi::tbb::blocked_range<std::size_t>& part) {
                                  if (!stopRequested(control)) {
                                      loadCaptionKeys(entries + part.begin(), part.size(), 0);
                                  }
                              });
    addPhaseDone(control, count / 4);
    parallelSortByKey(entries, count, buffer, control);
    if (stopRequested(control)) {
        return;
    }
    // The runs of alike keys, each found by the block where it starts, joined in array order.
    const std::size_t blocks = (count + kScanBlock - 1) / kScanBlock;
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> runsOf(blocks);
    forEachBlock(count, [&](std::size_t begin, std::size_t end) {
        std::size_t first = begin;
        while (first > 0 && first < end && entries[first].key == entries[first - 1].key) {
            ++first;
        }
        while (first < end) {
            std::size_t last = first + 1;
            while (last < count && entries[last].key == entries[first].key) {
                ++last;
            }
            if (last - first > 1 && (entries[first].key & 0xFFu) != 0) {
                runsOf[begin / kScanBlock].emplace_back(first, last);
            }
            first = last;
        }
    });
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (const auto& found : runsOf) {
        runs.insert(runs.end(), found.begin(), found.end());
    }
    oneapi::tbb::parallel_for(std::size_t{0}, runs.size(), [&](std::size_t r) {
        if (stopRequested(control)) {
            return;
        }
        const auto [first, end] = runs[r];
        loadCaptionKeys(entries + first, end - first, 8);
        sortByCaptionFrom(entries + first, end - first, 8, buffer + first);
    });
    addPhaseDone(control, count / 4);
}

}  // namespace

std::pair<std::size_t, std::size_t> partitionQuicksortPart(SortEntry* entries, std::size_t first,
                                                           std::size_t last, std::size_t block) {
    return block == 0 ? partitionStep(entries, first, last)
                      : partitionStepInBlocks(entries, first, last, block);
}

void partialQuicksort(SortEntry* a, std::size_t lo, std::size_t hi) {
    while (hi - lo >= kQuicksortCutoff) {
        const auto [i, j] = partitionStep(a, lo, hi);
        // The parts lo..j and i + 1..hi are disjoint, so the order in which they are sorted
        // changes nothing; recursing into the smaller one bounds the depth by log2 of the size.
        if (j - lo < hi - (i + 1)) {
            partialQuicksort(a, lo, j);
            lo = i + 1;
        } else {
            partialQuicksort(a, i + 1, hi);
            hi = j;
        }
    }
}

void sortByAddress(SortEntry* entries, std::size_t count, RunControl* control) {
    if (count < 2) {
        return;
    }
    if (!manyThreads() || count <= kQuicksortTaskMinimum) {
        sortPart(entries, 0, count - 1, nullptr, 0, control);
        return;
    }
    oneapi::tbb::task_group group;
    // Only the first splits, while most threads would wait for them, are partitioned in blocks:
    // later ones run beside other parts, and the blocks' second pass would only add work.
    const auto threads = static_cast<std::size_t>(oneapi::tbb::this_task_arena::max_concurrency());
    sortPart(
        entries, 0, count - 1, &group,
        std::max(kParallelPartitionMinimum, 2 * (count - 1) / std::max<std::size_t>(threads, 1)),
        control);
    group.wait();
}

void insertionSortByAddress(SortEntry* a, std::size_t first, std::size_t last) {
    // Shifting the greater records up and dropping the moving one into the gap leaves the same
    // order as swapping it down one place at a time.
    for (std::size_t k = first + 1; k <= last; ++k) {
        const SortEntry moving = a[k];
        std::size_t m = k;
        for (; m > first && a[m - 1].key > moving.key; --m) {
            a[m] = a[m - 1];
        }
        a[m] = moving;
    }
}

void clearDuplicateRanges(SortEntry* a, std::size_t count, RangeStore& store, RunControl* control) {
    std::int64_t dropped = 0;
    std::size_t q = 0;
    // Records read as 0.0.0.0-0.0.0.0 sort first; they are dropped already, only counted.
    while (q < count && a[q].key == 0) {
        ++dropped;
        ++q;
    }
    if (q + 1 >= count) {
        store.countInvalid(dropped);
        return;
    }
    // Each record is compared with its successor as the array held it before any record was
    // dropped (dropping one changes only its own key): a block's last comparison takes the next
    // block's first key as it was read before any block started.
    const SortEntry* const first = a + q;
    const std::size_t compared = count - 1 - q;
    const std::size_t blocks = (compared + kScanBlock - 1) / kScanBlock;
    std::vector<PackedRange> nextKeys(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        nextKeys[b] = first[std::min(compared, (b + 1) * kScanBlock)].key;
    }
    std::vector<std::int64_t> drops(blocks, 0);
    SortEntry* const entries = a + q;
    forEachBlock(compared, [&](std::size_t begin, std::size_t end) {
        if (stopRequested(control)) {
            return;
        }
        addPhaseDone(control, end - begin);
        for (std::size_t m = begin; m < end; ++m) {
            const PackedRange next = m + 1 < end ? entries[m + 1].key : nextKeys[m / kScanBlock];
            if (entries[m].key == next) {
                entries[m].key = 0;
                entries[m].record->range = 0;
                ++drops[m / kScanBlock];
            }
        }
    });
    for (const std::int64_t d : drops) {
        dropped += d;
    }
    store.countInvalid(dropped);
}

std::uint64_t captionKey(const char* caption) {
    std::uint64_t key = 0;
    int k = 0;
    for (; k < 8 && caption[k] != '\0'; ++k) {
        key = (key << 8) | foldAsciiByte(caption[k]);
    }
    // The bytes after the end count as 0; an empty caption has the key 0.
    return k == 0 ? 0 : key << (8 * (8 - k));
}

void stableSortByCaption(SortEntry* entries, std::size_t count, RunControl* control) {
    if (count < 2) {
        return;
    }
    const auto buffer = makeWorkArray<SortEntry>(count);
    if (count >= kParallelCaptionMinimum && manyThreads()) {
        parallelSortByCaption(entries, count, buffer.get(), control);
        return;
    }
    loadCaptionKeys(entries, count, 0);
    sortByCaptionFrom(entries, count, 0, buffer.get());
    addPhaseDone(control, count);
}

int compareCaptions(const char* left, const char* right) {
    for (std::size_t k = 0;; ++k) {
        const unsigned l = foldAsciiByte(left[k]);
        const unsigned r = foldAsciiByte(right[k]);
        if (l != r || l == 0) {
            return static_cast<int>(l) - static_cast<int>(r);
        }
    }
}

AddressOrder sortEntriesByAddress(RangeStore& store, bool removeDuplicates, RunControl* control) {
    const auto capacity = static_cast<std::size_t>(store.recordCount());
    if (capacity == 0) {
        return {};
    }
    beginPhase(control, RunPhase::Sorting, capacity);
    AddressOrder order{makeWorkArray<SortEntry>(capacity), 0};
    order.count = fillEntries(store, order.entries.get(), capacity);
    quillmere::sortByAddress(order.entries.get(), order.count, control);
    if (removeDuplicates && !stopRequested(control)) {
        beginPhase(control, RunPhase::RemovingDuplicates, order.count);
        clearDuplicateRanges(order.entries.get(), order.count, store, control);
    }
    if (stopRequested(control)) {
        return {};
    }
    return order;
}

ListOrder sortAndRemoveDuplicates(RangeStore& store, bool sortByCaption, bool sortByAddress,
                                  bool removeDuplicates, RunControl* control) {
    if (store.recordCount() < 2 || !(sortByCaption || sortByAddress || removeDuplicates)) {
        return {};
    }
    const auto capacity = static_cast<std::size_t>(store.recordCount());
    const bool addressSort = sortByAddress || removeDuplicates;
    beginPhase(control, RunPhase::Sorting,
               std::uint64_t{capacity} * ((addressSort ? 1u : 0u) + (sortByCaption ? 1u : 0u)));
    auto entries = makeWorkArray<SortEntry>(capacity);
    std::size_t count = fillEntries(store, entries.get(), capacity);
    if (addressSort) {
        quillmere::sortByAddress(entries.get(), count, control);
        if (removeDuplicates && !stopRequested(control)) {
            beginPhase(control, RunPhase::RemovingDuplicates, count);
            clearDuplicateRanges(entries.get(), count, store, control);
            if (sortByCaption) {
                beginPhase(control, RunPhase::Sorting, count);
            }
        }
        if (stopRequested(control)) {
            // Nothing is relinked: the list keeps its order.
            return {};
        }
        if (sortByAddress && !sortByCaption) {
            return linkInOrder(store, entries.get(), count);
        } else if (sortByAddress) {
            // The caption sort takes the array in address order: the list's links in between
            // would be written again before anyone reads them.
        } else if (sortByCaption) {
            // The caption sort starts from the load order again.
            count = 0;
            for (RangeRecord* r = store.first(); r != nullptr && count < capacity; r = r->next) {
                entries[count++].record = r;
            }
        }
    }
    if (sortByCaption) {
        // The array holds the list's order; reading it spares a walk through scattered records.
        stableSortByCaption(entries.get(), count, control);
        if (stopRequested(control)) {
            return {};
        }
        return linkInOrder(store, entries.get(), count);
    }
    return {};
}

}  // namespace quillmere
