/*
 * Orders a store's records by range and by caption and marks repeated ranges as dropped, moving
 * pointers instead of records. The address work runs on an array of record pointers: a coarse
 * quicksort, an insertion sort that finishes it, then a pass over neighbours, which finds equal
 * ranges only because sorting has put them side by side. The list is relinked from that array if
 * asked, and the caption sort then works on the links themselves. Dropped records stay linked,
 * with range 0.
 */
#include "core/Sorting.h"

#include <memory>
#include <utility>

namespace quillmere {

namespace {

// Parts of 64 records or fewer are left to the final insertion sort.
constexpr std::size_t kQuicksortCutoff = 64;

// Folds ASCII letters only, whatever the locale. Going through unsigned char puts bytes from 0x80
// up behind ASCII instead of making them negative.
constexpr unsigned foldByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
}

RangeRecord* mergeCaptionLists(RangeRecord* left, RangeRecord* right) {
    RangeRecord front{nullptr, 0, nullptr};
    RangeRecord* back = &front;
    while (left != nullptr && right != nullptr) {
        // Ties go to the left half: that makes the sort stable.
        if (compareCaptions(left->caption, right->caption) <= 0) {
            back->next = left;
            left = left->next;
        } else {
            back->next = right;
            right = right->next;
        }
        back = back->next;
    }
    // At most one list has records left; they are already in order and end in null, so linking the
    // first is enough.
    back->next = left != nullptr ? left : right;
    return front.next;
}

}  // namespace

// The pivot is the median of the first, middle and last record. Equal ranges may change places, so
// another cutoff or swap order can change which duplicate survives.
void partialQuicksort(RangeRecord** a, std::size_t lo, std::size_t hi) {
    while (hi - lo >= kQuicksortCutoff) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (a[lo]->range > a[mid]->range) {
            std::swap(a[lo], a[mid]);
        }
        if (a[lo]->range > a[hi]->range) {
            std::swap(a[lo], a[hi]);
        }
        if (a[mid]->range > a[hi]->range) {
            std::swap(a[mid], a[hi]);
        }
        RangeRecord* const pivotRecord = a[mid];
        a[mid] = a[hi - 1];
        a[hi - 1] = pivotRecord;
        const Range pivot = pivotRecord->range;
        // No bounds tests: a[lo] is not above the pivot and the pivot stands at hi - 1.
        std::size_t i = lo;
        std::size_t j = hi - 1;
        for (;;) {
            // Both scans also stop at ranges equal to the pivot, which keeps the parts balanced
            // when one range occurs many times.
            while (a[++i]->range < pivot) {
            }
            while (a[--j]->range > pivot) {
            }
            if (i > j) {
                break;
            }
            std::swap(a[i], a[j]);
        }
        std::swap(a[i], a[hi - 1]);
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

// After partialQuicksort no record has to leave its part of at most 64, so each moves 63 places at
// most; on an array in random order the cost would be quadratic.
void insertionSortByAddress(RangeRecord** a, std::size_t first, std::size_t last) {
    for (std::size_t k = first + 1; k <= last; ++k) {
        for (std::size_t m = k; m > first && a[m - 1]->range > a[m]->range; --m) {
            std::swap(a[m - 1], a[m]);
        }
    }
}

void clearDuplicateRanges(RangeRecord** a, std::size_t count, RangeStore& store) {
    std::size_t q = 0;
    // Records read as 0.0.0.0-0.0.0.0 sort first; they are dropped already, only counted.
    while (q < count && a[q]->range == 0) {
        ++store.invalidCount;
        ++q;
    }
    // Of a run of equal ranges the last survives: 5, 5, 5 becomes 0, 0, 5 and adds 2 to the count.
    // Clearing a[q] cannot disturb the next comparison, which starts at a[q + 1].
    for (; q + 1 < count; ++q) {
        if (a[q]->range == a[q + 1]->range) {
            a[q]->range = 0;
            ++store.invalidCount;
        }
    }
}

RangeRecord* mergeSortByCaption(RangeRecord* first) {
    if (first == nullptr || first->next == nullptr) {
        return first;
    }
    // `fast` starts one record ahead so that two records split into one and one; starting level,
    // the second half would be empty and the recursion endless. Five records split into three and
    // two.
    RangeRecord* slow = first;
    for (RangeRecord* fast = first->next; fast != nullptr && fast->next != nullptr;
         fast = fast->next->next) {
        slow = slow->next;
    }
    RangeRecord* second = slow->next;
    slow->next = nullptr;
    return mergeCaptionLists(mergeSortByCaption(first), mergeSortByCaption(second));
}

int compareCaptions(const char* left, const char* right) {
    for (std::size_t k = 0;; ++k) {
        const unsigned l = foldByte(left[k]);
        const unsigned r = foldByte(right[k]);
        // A caption that is a prefix of the other sorts first, as its NUL is below any other byte.
        if (l != r || l == 0) {
            return static_cast<int>(l) - static_cast<int>(r);
        }
    }
}

void sortAndRemoveDuplicates(RangeStore& store, bool sortByCaption, bool sortByAddress,
                             bool removeDuplicates) {
    // Also keeps `count - 1` below from wrapping round at 0.
    if (store.recordCount < 2) {
        return;
    }
    if (sortByAddress || removeDuplicates) {
        const auto capacity = static_cast<std::size_t>(store.recordCount);
        auto records = std::make_unique_for_overwrite<RangeRecord*[]>(capacity);
        std::size_t count = 0;
        for (RangeRecord* r = store.head.next; r != nullptr && count < capacity; r = r->next) {
            records[count++] = r;
        }
        partialQuicksort(records.get(), 0, count - 1);
        insertionSortByAddress(records.get(), 0, count - 1);
        if (removeDuplicates) {
            clearDuplicateRanges(records.get(), count, store);
        }
        // With duplicate removal alone the list keeps its old order, and only the cleared ranges
        // differ.
        if (sortByAddress) {
            store.head.next = records[0];
            for (std::size_t m = 0; m + 1 < count; ++m) {
                records[m]->next = records[m + 1];
            }
            // This record may still point at its old successor, which would close the list into a
            // ring.
            records[count - 1]->next = nullptr;
        }
    }
    if (sortByCaption) {
        // Runs after the address relinking: being stable, it leaves equal captions in address
        // order.
        store.head.next = mergeSortByCaption(store.head.next);
    }
    if (sortByAddress || sortByCaption) {
        RangeRecord* last = &store.head;
        while (last->next != nullptr) {
            last = last->next;
        }
        store.tail = last;
    }
}

}  // namespace quillmere
