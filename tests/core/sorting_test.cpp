#include "core/store/Sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/Address.h"
#include "common/RunControl.h"
#include "common/Threads.h"
#include "core/store/RangeStore.h"

namespace quillmere {
namespace {

// The procedures exactly as the export's ordering rules state them, kept apart from the
// production code: a pointer array, the quicksort recursing into the left part of every split,
// and a merge sort of the linked list. The production code may work differently, but must give
// the same list, the same survivors and the same counts.
//
// Why a literal copy and not a property such as "sorted, no two equal ranges": the quicksort is
// not stable, and duplicate removal keeps the last record of each run of equal ranges, so which
// caption survives depends on the exact order of the swaps. Any other correct sort keeps other
// captions and so writes other bytes. Only the procedure itself can say which record stays; the
// production code, parallel or not, is held to it here.
namespace literal {

void partialQuicksort(RangeRecord** a, std::ptrdiff_t lo, std::ptrdiff_t hi) {
    while (hi - lo >= 64) {
        const std::ptrdiff_t mid = lo + (hi - lo) / 2;
        if (a[lo]->range > a[mid]->range) {
            std::swap(a[lo], a[mid]);
        }
        if (a[lo]->range > a[hi]->range) {
            std::swap(a[lo], a[hi]);
        }
        if (a[mid]->range > a[hi]->range) {
            std::swap(a[mid], a[hi]);
        }
        RangeRecord* const p = a[mid];
        a[mid] = a[hi - 1];
        a[hi - 1] = p;
        std::ptrdiff_t i = lo;
        std::ptrdiff_t j = hi - 1;
        for (;;) {
            ++i;
            while (a[i]->range < p->range) {
                ++i;
            }
            --j;
            while (a[j]->range > p->range) {
                --j;
            }
            if (i > j) {
                break;
            }
            std::swap(a[i], a[j]);
        }
        std::swap(a[i], a[hi - 1]);
        partialQuicksort(a, lo, j);
        lo = i + 1;
    }
}

void insertionSort(RangeRecord** a, std::ptrdiff_t n) {
    for (std::ptrdiff_t k = 1; k < n; ++k) {
        for (std::ptrdiff_t m = k; m > 0 && a[m - 1]->range > a[m]->range; --m) {
            std::swap(a[m - 1], a[m]);
        }
    }
}

void clearDuplicateRanges(RangeRecord** a, std::ptrdiff_t n, RangeStore& store) {
    std::ptrdiff_t q = 0;
    while (q < n && a[q]->range == 0) {
        store.countInvalid(1);
        ++q;
    }
    if (q == n) {
        return;
    }
    for (; q < n - 1; ++q) {
        if (rangeFirst(a[q]->range) == rangeFirst(a[q + 1]->range) &&
            rangeLast(a[q]->range) == rangeLast(a[q + 1]->range)) {
            a[q]->range = 0;
            store.countInvalid(1);
        }
    }
}

int compareCaptions(const char* x, const char* y) {
    auto fold = [](char c) {
        const int b = static_cast<unsigned char>(c);
        return b >= 0x41 && b <= 0x5A ? b + 0x20 : b;
    };
    while (*x != '\0' && fold(*x) == fold(*y)) {
        ++x;
        ++y;
    }
    return fold(*x) - fold(*y);
}

RangeRecord* mergeSort(RangeRecord* list) {
    if (list == nullptr || list->next == nullptr) {
        return list;
    }
    RangeRecord* slow = list;
    RangeRecord* fast = list->next;
    while (fast != nullptr && fast->next != nullptr) {
        slow = slow->next;
        fast = fast->next->next;
    }
    RangeRecord* right = slow->next;
    slow->next = nullptr;
    RangeRecord* left = mergeSort(list);
    right = mergeSort(right);
    RangeRecord front{};
    RangeRecord* back = &front;
    while (left != nullptr && right != nullptr) {
        if (compareCaptions(left->caption, right->caption) <= 0) {
            back->next = left;
            left = left->next;
        } else {
            back->next = right;
            right = right->next;
        }
        back = back->next;
    }
    back->next = left != nullptr ? left : right;
    return front.next;
}

// The list's records in list order.
std::vector<RangeRecord*> listed(const RangeStore& store) {
    std::vector<RangeRecord*> a;
    for (RangeRecord* r = store.first(); r != nullptr; r = r->next) {
        a.push_back(r);
    }
    return a;
}

void sortAndRemoveDuplicates(RangeStore& store, bool byCaption, bool byAddress, bool dedupe) {
    if (store.recordCount() < 2) {
        return;
    }
    const auto n = static_cast<std::ptrdiff_t>(store.recordCount());
    if (byAddress || dedupe) {
        std::vector<RangeRecord*> a = listed(store);
        partialQuicksort(a.data(), 0, n - 1);
        insertionSort(a.data(), n);
        if (dedupe) {
            clearDuplicateRanges(a.data(), n, store);
        }
        if (byAddress) {
            store.relink(a);
        }
    }
    if (byCaption) {
        // The merge sort links the records itself; the store takes the order it leaves.
        RangeRecord* r = mergeSort(store.first());
        std::vector<RangeRecord*> a;
        for (; r != nullptr; r = r->next) {
            a.push_back(r);
        }
        store.relink(a);
    }
}

}  // namespace literal

struct Entry {
    std::string caption;
    PackedRange range;
};

// What a run leaves behind, told by load positions: the list order, each record's range
// (0 for the dropped ones), invalidCount and the store's last record.
struct Outcome {
    std::vector<std::size_t> order;
    std::vector<PackedRange> ranges;
    std::int64_t invalidCount;
    std::size_t tail;

    bool operator==(const Outcome&) const = default;
};

class LoadedStore {
public:
    // Appends the entries one by one, or with `chains` in chains of those lengths in turn (as
    // parallel loading joins its chunks), the rest one by one.
    explicit LoadedStore(const std::vector<Entry>& entries,
                         const std::vector<std::size_t>& chains = {}) {
        std::size_t chain = 0;
        std::size_t inChain = 0;
        RangeRecord* chainFirst = nullptr;
        RangeRecord* chainLast = nullptr;
        for (const Entry& e : entries) {
            RangeRecord* r = allocateRecord(m_store);
            r->caption = allocateCaption(m_store, e.caption.size());
            std::memcpy(r->caption, e.caption.c_str(), e.caption.size() + 1);
            r->range = e.range;
            m_position[r] = m_loaded.size();
            m_loaded.push_back(r);
            if (chain == chains.size()) {
                appendRecord(m_store, r);
                continue;
            }
            if (inChain == 0) {
                chainFirst = r;
            } else {
                chainLast->next = r;
            }
            chainLast = r;
            if (++inChain == chains[chain]) {
                appendChain(m_store, chainFirst, chainLast, static_cast<std::int64_t>(inChain));
                ++chain;
                inChain = 0;
            }
        }
        if (inChain > 0) {
            appendChain(m_store, chainFirst, chainLast, static_cast<std::int64_t>(inChain));
        }
    }

    RangeStore& store() { return m_store; }

    Outcome outcome() const {
        Outcome o{{}, {}, m_store.invalidCount(), m_loaded.size()};
        for (const RangeRecord* r = m_store.first(); r != nullptr; r = r->next) {
            o.order.push_back(m_position.at(r));
        }
        for (const RangeRecord* r : m_loaded) {
            o.ranges.push_back(r->range);
        }
        if (m_store.last() != nullptr) {
            o.tail = m_position.at(m_store.last());
        }
        return o;
    }

private:
    RangeStore m_store;
    std::vector<RangeRecord*> m_loaded;
    std::map<const RangeRecord*, std::size_t> m_position;
};

struct Mix {
    bool byCaption;
    bool byAddress;
    bool dedupe;
};

std::string nameOf(const Mix& m) {
    return std::string(m.byAddress ? "address " : "") + (m.dedupe ? "duplicates " : "") +
           (m.byCaption ? "caption" : "") +
           (!m.byAddress && !m.dedupe && !m.byCaption ? "none" : "");
}

constexpr Mix kMixes[] = {{false, false, false}, {false, false, true}, {false, true, false},
                          {false, true, true},   {true, false, false}, {true, false, true},
                          {true, true, false},   {true, true, true}};

Outcome run(const std::vector<Entry>& entries, const Mix& m) {
    LoadedStore loaded(entries);
    sortAndRemoveDuplicates(loaded.store(), m.byCaption, m.byAddress, m.dedupe);
    return loaded.outcome();
}

Outcome runLiteral(const std::vector<Entry>& entries, const Mix& m) {
    LoadedStore loaded(entries);
    literal::sortAndRemoveDuplicates(loaded.store(), m.byCaption, m.byAddress, m.dedupe);
    return loaded.outcome();
}

std::vector<PackedRange> rangesWithDrops(const std::vector<Entry>& entries,
                                         const std::vector<std::size_t>& dropped) {
    std::vector<PackedRange> ranges;
    for (const Entry& e : entries) {
        ranges.push_back(e.range);
    }
    for (std::size_t k : dropped) {
        ranges[k] = 0;
    }
    return ranges;
}

// The first place at which two entry arrays of one size differ in key or record; their size
// when they are alike.
std::size_t firstDifferentEntry(const std::vector<SortEntry>& a,
                                const std::vector<SortEntry>& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i].key == b[i].key && a[i].record == b[i].record) {
        ++i;
    }
    return i;
}

constexpr PackedRange kR1 = makeRange(makeAddress(1, 0, 0, 0), makeAddress(1, 0, 0, 255));
constexpr PackedRange kR2 = makeRange(makeAddress(2, 0, 0, 0), makeAddress(2, 0, 0, 9));
constexpr PackedRange kR3 = makeRange(makeAddress(3, 0, 0, 0), makeAddress(3, 0, 0, 0));

// Every switch mix on one small list: records 0 and 2 share kR2, 1 and 4 share kR1, so with
// fewer than 65 records the earlier of each pair (0 and 1) is dropped.
TEST(SortAndRemoveDuplicates, SwitchCombinations) {
    const std::vector<Entry> entries = {
        {"b", kR2}, {"A", kR1}, {"a", kR2}, {"_x", kR3}, {"b", kR1}};
    struct Case {
        Mix mix;
        std::vector<std::size_t> order;
        std::vector<std::size_t> dropped;
    };
    const Case kCases[] = {
        {{false, false, false}, {0, 1, 2, 3, 4}, {}},
        {{false, false, true}, {0, 1, 2, 3, 4}, {0, 1}},
        {{false, true, false}, {1, 4, 0, 2, 3}, {}},
        {{false, true, true}, {1, 4, 0, 2, 3}, {0, 1}},
        {{true, false, false}, {3, 1, 2, 0, 4}, {}},
        {{true, false, true}, {3, 1, 2, 0, 4}, {0, 1}},
        {{true, true, false}, {3, 1, 2, 4, 0}, {}},
        {{true, true, true}, {3, 1, 2, 4, 0}, {0, 1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(nameOf(c.mix));
        const Outcome o = run(entries, c.mix);
        EXPECT_EQ(o.order, c.order);
        EXPECT_EQ(o.ranges, rangesWithDrops(entries, c.dropped));
        EXPECT_EQ(o.invalidCount, static_cast<std::int64_t>(c.dropped.size()));
        EXPECT_EQ(o.tail, c.order.back());
    }
}

TEST(SortAndRemoveDuplicates, SmallCases) {
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        Mix mix;
        std::vector<std::size_t> order;
        std::vector<std::size_t> dropped;
        std::int64_t invalidCount;
    };
    const Case kCases[] = {
        {"one record is left alone, even 0.0.0.0-0.0.0.0",
         {{"zero", 0}},
         {true, true, true},
         {0},
         {},
         0},
        {"later of two survives",
         {{"first", kR1}, {"second", kR1}},
         {false, true, true},
         {0, 1},
         {0},
         1},
        {"three alike drop two",
         {{"x", kR1}, {"y", kR1}, {"z", kR1}},
         {false, true, true},
         {0, 1, 2},
         {0, 1},
         2},
        {"leading zero ranges are only counted",
         {{"z1", 0}, {"a", kR1}, {"z2", 0}, {"b", kR1}},
         {false, true, true},
         {0, 2, 1, 3},
         {1},
         3},
        {"zero ranges counted nowhere without removal",
         {{"z1", 0}, {"a", kR1}, {"z2", 0}},
         {false, true, false},
         {0, 2, 1},
         {},
         0},
        {"two 0.0.0.0 records alone", {{"z1", 0}, {"z2", 0}}, {false, false, true}, {0, 1}, {}, 2},
        {"0.0.0.0-0.0.0.5 is a live range",
         {{"a", makeRange(0, 5)}, {"b", makeRange(0, 5)}, {"c", kR2}},
         {false, false, true},
         {0, 1, 2},
         {0},
         1},
        {"first above last sorts as its number",
         {{"a", makeRange(9, 1)}, {"b", makeRange(1, 9)}, {"c", makeRange(9, 1)}},
         {false, true, true},
         {1, 0, 2},
         {0},
         1},
        {"b A a _x by caption",
         {{"b", kR1}, {"A", kR2}, {"a", kR3}, {"_x", kR1}},
         {true, false, false},
         {3, 1, 2, 0},
         {},
         0},
        {"brackets before letters, prefix first",
         {{"ab", kR1}, {"a", kR1}, {"[x]", kR1}, {"Z", kR1}, {"", kR1}},
         {true, false, false},
         {4, 2, 1, 0, 3},
         {},
         0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run(c.entries, c.mix);
        EXPECT_EQ(o.order, c.order);
        EXPECT_EQ(o.ranges, rangesWithDrops(c.entries, c.dropped));
        EXPECT_EQ(o.invalidCount, c.invalidCount);
        EXPECT_EQ(o.tail, c.order.back());
    }
}

TEST(SortAndRemoveDuplicates, OneRecordKeepsTailAndList) {
    LoadedStore loaded({{"only", 0}});
    RangeStore& store = loaded.store();
    RangeRecord* only = store.first();
    sortAndRemoveDuplicates(store, true, true, true);
    EXPECT_EQ(store.first(), only);
    EXPECT_EQ(store.last(), only);
    EXPECT_EQ(store.invalidCount(), 0);
    EXPECT_EQ(only->range, 0u);
}

// A sort that reorders the list returns the new order as the hint for the writer; a run that
// keeps the load order returns none.
TEST(SortAndRemoveDuplicates, LeavesTheListOrderAsHint) {
    std::vector<Entry> entries;
    for (unsigned k = 0; k < 300; ++k) {
        entries.push_back({k % 3 == 0 ? "b" : "A", makeRange(300 - k, 300 - k + k % 2)});
    }
    for (const Mix& m : kMixes) {
        SCOPED_TRACE(nameOf(m));
        LoadedStore loaded(entries);
        RangeStore& store = loaded.store();
        const ListOrder order = sortAndRemoveDuplicates(store, m.byCaption, m.byAddress, m.dedupe);
        if (!m.byCaption && !m.byAddress) {
            EXPECT_EQ(order.records, nullptr);
            EXPECT_TRUE(order.view().empty());
            continue;
        }
        ASSERT_NE(order.records, nullptr);
        std::vector<const RangeRecord*> walked;
        for (const RangeRecord* r = store.first(); r != nullptr; r = r->next) {
            walked.push_back(r);
        }
        ASSERT_EQ(order.count, walked.size());
        EXPECT_TRUE(std::equal(walked.begin(), walked.end(), order.view().begin()));
    }
}

// n - 1 records with one range, then one record above them. Up to 64 records the insertion
// sort alone orders them and the last loaded of the alike survives; with 65 the quicksort
// partitions once (pivot from positions 0, 32 and 64) and its swaps decide.
TEST(SortAndRemoveDuplicates, QuicksortDecidesTheSurvivorFrom65Records) {
    auto makeEntries = [](std::size_t n) {
        std::vector<Entry> entries(n - 1, Entry{"alike", kR1});
        entries.push_back({"above", kR2});
        return entries;
    };
    {
        SCOPED_TRACE("64 records");
        const auto entries = makeEntries(64);
        std::vector<std::size_t> order(64);
        std::iota(order.begin(), order.end(), 0);
        EXPECT_EQ(run(entries, {false, true, false}).order, order);
        const Outcome o = run(entries, {false, true, true});
        EXPECT_EQ(o.invalidCount, 62);
        EXPECT_EQ(o.ranges[62], kR1);
    }
    {
        SCOPED_TRACE("65 records");
        const auto entries = makeEntries(65);
        std::vector<std::size_t> order = {0};
        for (std::size_t k = 62; k >= 33; --k) {
            order.push_back(k);
        }
        order.push_back(63);
        order.push_back(32);
        for (std::size_t k = 30; k >= 1; --k) {
            order.push_back(k);
        }
        order.push_back(31);
        order.push_back(64);
        EXPECT_EQ(run(entries, {false, true, false}).order, order);
        const Outcome o = run(entries, {false, true, true});
        EXPECT_EQ(o.invalidCount, 63);
        std::vector<std::size_t> dropped;
        for (std::size_t k = 0; k < 64; ++k) {
            if (k != 31) {
                dropped.push_back(k);
            }
        }
        EXPECT_EQ(o.ranges, rangesWithDrops(entries, dropped));
        EXPECT_EQ(o.order, order);
        // Without sort by address the same records go, and the list keeps its load order.
        const Outcome unsorted = run(entries, {false, false, true});
        std::vector<std::size_t> loadOrder(65);
        std::iota(loadOrder.begin(), loadOrder.end(), 0);
        EXPECT_EQ(unsorted.order, loadOrder);
        EXPECT_EQ(unsorted.ranges, o.ranges);
    }
}

// Random inputs with heavy duplication of ranges and captions, in sizes around the quicksort's
// threshold and well above it: the production code must leave exactly what the literal
// procedure leaves.
TEST(SortAndRemoveDuplicates, MatchesTheLiteralProcedure) {
    // Short captions, and long ones that agree in their first 8 or 16 bytes but for case.
    const char* const kCaptions[] = {"a",
                                     "A",
                                     "b",
                                     "B",
                                     "_x",
                                     "[p2p]",
                                     "ab",
                                     "",
                                     "\xE4",
                                     "\xC4",
                                     "Level 3",
                                     "level 3",
                                     "z",
                                     "Administ",
                                     "Administered",
                                     "administered by ARIN",
                                     "Administered by ARIN",
                                     "Administered by APNIC",
                                     "Administered by arin!"};
    std::mt19937 rng(12345);
    int earlierSurvivors = 0;
    for (std::size_t n : {2, 3, 10, 63, 64, 65, 66, 100, 129, 200, 1000, 5000}) {
        for (int round = 0; round < (n > 1000 ? 4 : 20); ++round) {
            // Few distinct ranges give long runs of alike records; some are 0.0.0.0-0.0.0.0.
            const std::size_t distinct = std::vector<std::size_t>{1, 2, 7, n / 4 + 1, n}[round % 5];
            std::vector<PackedRange> values;
            for (std::size_t k = 0; k < distinct; ++k) {
                values.push_back(rng() % 5 == 0 ? 0 : makeRange(rng() % 50, rng() % 50));
            }
            std::vector<Entry> entries;
            for (std::size_t k = 0; k < n; ++k) {
                entries.push_back(
                    {kCaptions[rng() % std::size(kCaptions)], values[rng() % values.size()]});
            }
            for (const Mix& m : kMixes) {
                SCOPED_TRACE(::testing::Message()
                             << "n " << n << " round " << round << " " << nameOf(m));
                const Outcome expected = runLiteral(entries, m);
                const Outcome actual = run(entries, m);
                ASSERT_EQ(actual.order, expected.order);
                ASSERT_EQ(actual.ranges, expected.ranges);
                ASSERT_EQ(actual.invalidCount, expected.invalidCount);
                ASSERT_EQ(actual.tail, expected.tail);
            }
            // Count the runs where the quicksort let an earlier record survive its later twin.
            const Outcome dedupe = runLiteral(entries, {false, false, true});
            std::map<PackedRange, std::size_t> lastLoaded;
            for (std::size_t k = 0; k < n; ++k) {
                lastLoaded[entries[k].range] = k;
            }
            for (std::size_t k = 0; k < n; ++k) {
                if (entries[k].range != 0 && dedupe.ranges[k] != 0 &&
                    lastLoaded[entries[k].range] != k) {
                    ++earlierSurvivors;
                    break;
                }
            }
        }
    }
    EXPECT_GT(earlierSurvivors, 0) << "the inputs never let the quicksort decide a survivor";
}

// Shapes that trouble quicksorts: sorted, reversed, all alike, organ pipe, sawtooth.
TEST(SortAndRemoveDuplicates, MatchesTheLiteralProcedureOnPatterns) {
    const std::size_t n = 20000;
    struct Pattern {
        const char* name;
        PackedRange (*value)(std::size_t k, std::size_t n);
    };
    const Pattern kPatterns[] = {
        {"sorted", [](std::size_t k, std::size_t) { return PackedRange{k + 1}; }},
        {"reversed", [](std::size_t k, std::size_t size) { return PackedRange{size - k}; }},
        {"alike", [](std::size_t, std::size_t) { return PackedRange{7}; }},
        {"organ pipe",
         [](std::size_t k, std::size_t size) {
             return PackedRange{k < size / 2 ? k + 1 : size - k};
         }},
        {"sawtooth", [](std::size_t k, std::size_t) { return PackedRange{k % 97 + 1}; }},
    };
    for (const Pattern& p : kPatterns) {
        std::vector<Entry> entries;
        for (std::size_t k = 0; k < n; ++k) {
            entries.push_back({k % 3 == 0 ? "b" : "A", p.value(k, n)});
        }
        for (const Mix& m : {Mix{false, true, true}, Mix{true, true, false}}) {
            SCOPED_TRACE(std::string(p.name) + " " + nameOf(m));
            EXPECT_EQ(run(entries, m), runLiteral(entries, m));
        }
    }
}

// Keys that trouble a partition: many alike (also alike to the pivot), sorted, reversed, organ
// pipe, Musser's median-of-three killer, random.
struct KeyPattern {
    const char* name;
    PackedRange (*value)(std::size_t k, std::size_t n, std::mt19937& rng);
};
constexpr KeyPattern kKeyPatterns[] = {
    {"all equal", [](std::size_t, std::size_t, std::mt19937&) { return PackedRange{7}; }},
    {"two values",
     [](std::size_t, std::size_t, std::mt19937& rng) { return PackedRange{rng() % 2}; }},
    {"heavy duplication",
     [](std::size_t, std::size_t, std::mt19937& rng) { return PackedRange{rng() % 50}; }},
    {"random", [](std::size_t, std::size_t, std::mt19937& rng) { return PackedRange{rng()}; }},
    {"sorted", [](std::size_t k, std::size_t, std::mt19937&) { return PackedRange{k + 1}; }},
    {"reversed", [](std::size_t k, std::size_t n, std::mt19937&) { return PackedRange{n - k}; }},
    {"organ pipe", [](std::size_t k, std::size_t n,
                      std::mt19937&) { return PackedRange{k < n / 2 ? k + 1 : n - k}; }},
    {"median-of-three killer",
     [](std::size_t k, std::size_t n, std::mt19937&) {
         const std::size_t half = n / 2;
         if (k < half) {
             return PackedRange{k % 2 == 0 ? k + 1 : half + k};
         }
         return PackedRange{2 * (k - half + 1)};
     }},
};

// The partition in blocks on many threads makes exactly the serial step's swaps: the same array,
// record by record, and the same split, whatever the block size (one record to more than the
// part) and the thread count, also on a part that does not start at 0.
TEST(PartitionQuicksortPart, InBlocksEqualsTheSerialStep) {
    for (const KeyPattern& p : kKeyPatterns) {
        for (const std::size_t n : {65, 100, 1000, 4099, 30000}) {
            std::mt19937 rng(static_cast<unsigned>(n));
            std::vector<RangeRecord> records(n);
            std::vector<SortEntry> original;
            for (std::size_t k = 0; k < n; ++k) {
                original.push_back(SortEntry{p.value(k, n, rng), &records[k]});
            }
            for (const std::size_t first : {std::size_t{0}, std::size_t{1}}) {
                const std::size_t last = n - 1 - first;
                if (last - first < 64) {
                    continue;
                }
                std::vector<SortEntry> serial = original;
                const auto expected = partitionQuicksortPart(serial.data(), first, last, 0);
                for (const std::size_t block : {1, 2, 3, 16, 257, 40000}) {
                    for (const unsigned threads : {1u, 4u}) {
                        SCOPED_TRACE(std::string(p.name) + " n " + std::to_string(n) + " first " +
                                     std::to_string(first) + " block " + std::to_string(block) +
                                     " threads " + std::to_string(threads));
                        std::vector<SortEntry> inBlocks = original;
                        RunThreads arena(threads);
                        const auto split = arena.run([&] {
                            return partitionQuicksortPart(inBlocks.data(), first, last, block);
                        });
                        EXPECT_EQ(split, expected);
                        ASSERT_EQ(firstDifferentEntry(inBlocks, serial), inBlocks.size());
                    }
                }
            }
        }
    }
}

// Large enough that the first splits are partitioned in blocks: the order is the literal
// procedure's, to the last tie, at every thread count.
TEST(SortByAddress, PartitionedInBlocksEqualsTheLiteralProcedure) {
    const std::size_t n = 600000;
    for (const KeyPattern& p : {kKeyPatterns[0], kKeyPatterns[2], kKeyPatterns[3]}) {
        std::mt19937 rng(11);
        std::vector<RangeRecord> records(n);
        std::vector<SortEntry> original;
        for (std::size_t k = 0; k < n; ++k) {
            original.push_back(SortEntry{p.value(k, n, rng), &records[k]});
        }
        std::vector<SortEntry> expected = original;
        partialQuicksort(expected.data(), 0, n - 1);
        insertionSortByAddress(expected.data(), 0, n - 1);
        for (const unsigned threads : {2u, availableCores()}) {
            SCOPED_TRACE(std::string(p.name) + " threads " + std::to_string(threads));
            std::vector<SortEntry> sorted = original;
            RunThreads arena(threads);
            arena.run([&] { sortByAddress(sorted.data(), n); });
            ASSERT_EQ(firstDifferentEntry(sorted, expected), sorted.size());
        }
    }
}

// Thread counts the parallel steps are compared at: one, a few, and every core.
std::vector<unsigned> threadCounts() { return {1, 2, 3, 8, availableCores()}; }

// Large enough that the quicksort hands parts to tasks (the caption sort's parallel passes are
// compared below): at every thread count the result is the literal procedure's, to the last tie.
TEST(SortAndRemoveDuplicates, SameAtEveryThreadCount) {
    const std::size_t n = 40000;
    struct Pattern {
        const char* name;
        PackedRange (*value)(std::size_t k, std::size_t n, std::mt19937& rng);
    };
    const Pattern kPatterns[] = {
        {"heavy duplication",
         [](std::size_t, std::size_t, std::mt19937& rng) { return PackedRange{rng() % 3000}; }},
        {"all equal", [](std::size_t, std::size_t, std::mt19937&) { return PackedRange{7}; }},
        {"sorted", [](std::size_t k, std::size_t, std::mt19937&) { return PackedRange{k + 1}; }},
        {"reversed",
         [](std::size_t k, std::size_t size, std::mt19937&) { return PackedRange{size - k}; }},
        {"organ pipe", [](std::size_t k, std::size_t size,
                          std::mt19937&) { return PackedRange{k < size / 2 ? k + 1 : size - k}; }},
        // Musser's sequence against median-of-three pivots: odd positions of the first half
        // paired with the second half.
        {"median-of-three killer",
         [](std::size_t k, std::size_t size, std::mt19937&) {
             const std::size_t half = size / 2;
             if (k < half) {
                 return PackedRange{k % 2 == 0 ? k + 1 : half + k};
             }
             return PackedRange{2 * (k - half + 1)};
         }},
    };
    const char* const kCaptions[] = {"a", "A", "Administered by ARIN", "administered by arin",
                                     "b", "",  "Administered by APNIC", "\xE4"};
    for (const Pattern& p : kPatterns) {
        std::mt19937 rng(99);
        std::vector<Entry> entries;
        for (std::size_t k = 0; k < n; ++k) {
            entries.push_back({kCaptions[rng() % std::size(kCaptions)], p.value(k, n, rng)});
        }
        for (const Mix& m : {Mix{true, true, true}, Mix{false, true, true}}) {
            const Outcome expected = runLiteral(entries, m);
            for (const unsigned threads : threadCounts()) {
                SCOPED_TRACE(std::string(p.name) + " " + nameOf(m) + " threads " +
                             std::to_string(threads));
                RunThreads arena(threads);
                EXPECT_EQ(arena.run([&] { return run(entries, m); }), expected);
            }
        }
    }
}

// A list joined from many chains, as parallel loading leaves it, is read into the work array on
// many threads: large enough for that, with chains from one record to thousands and single
// records behind them, the result is at every thread count the literal procedure's.
TEST(SortAndRemoveDuplicates, ListOfManyChainsSameAtEveryThreadCount) {
    const std::size_t n = 80000;
    std::mt19937 rng(5);
    std::vector<Entry> entries;
    const char* const kCaptions[] = {"b", "a", "A", "Administered by ARIN", ""};
    for (std::size_t k = 0; k < n; ++k) {
        entries.push_back(
            {kCaptions[rng() % std::size(kCaptions)], PackedRange{rng() % 20000 + 1}});
    }
    std::vector<std::size_t> chains;
    for (std::size_t total = 0; total + 3000 < n;) {
        chains.push_back(rng() % 3 == 0 ? 1 : rng() % 2000 + 1);
        total += chains.back();
    }
    for (const Mix& m : {Mix{true, true, true}, Mix{false, true, true}, Mix{true, false, true}}) {
        const Outcome expected = [&] {
            LoadedStore loaded(entries);
            literal::sortAndRemoveDuplicates(loaded.store(), m.byCaption, m.byAddress, m.dedupe);
            return loaded.outcome();
        }();
        for (const unsigned threads : {1u, 3u, availableCores()}) {
            SCOPED_TRACE(nameOf(m) + " threads " + std::to_string(threads));
            RunThreads arena(threads);
            EXPECT_EQ(arena.run([&] {
                LoadedStore loaded(entries, chains);
                sortAndRemoveDuplicates(loaded.store(), m.byCaption, m.byAddress, m.dedupe);
                return loaded.outcome();
            }),
                      expected);
        }
    }
}

// The caption sort on the work array against a stable sort by compareCaptions, on captions
// over a tiny alphabet: long shared prefixes, case twins and prefixes of each other at every
// length, the multiples of eight included, and a third of them alike for their first 250 to 270
// bytes, where the sort stops taking eight bytes at a time.
TEST(StableSortByCaption, EqualsStableSortByCompareCaptions) {
    const char kAlphabet[] = {'a', 'A', 'b', '_', '\xE4'};
    std::mt19937 rng(777);
    for (std::size_t n : {2, 3, 17, 100, 1000, 20000, 140000}) {
        SCOPED_TRACE(n);
        std::vector<std::string> captions;
        for (std::size_t k = 0; k < n; ++k) {
            std::string caption(rng() % 34, 'a');
            for (char& c : caption) {
                // Mostly 'a', so that captions share long prefixes.
                c = rng() % 4 == 0 ? kAlphabet[rng() % std::size(kAlphabet)] : 'a';
            }
            if (k % 3 == 0) {
                caption = std::string(250 + rng() % 20, rng() % 2 == 0 ? 'a' : 'A') + caption;
            }
            captions.push_back(std::move(caption));
        }
        std::vector<RangeRecord> records(n);
        std::vector<SortEntry> entries;
        for (std::size_t k = 0; k < n; ++k) {
            records[k].caption = captions[k].data();
            entries.push_back({0, &records[k]});
        }
        std::vector<SortEntry> expected = entries;
        std::stable_sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) {
            return literal::compareCaptions(x.record->caption, y.record->caption) < 0;
        });
        for (const unsigned threads : {1u, 3u, availableCores()}) {
            std::vector<SortEntry> sorted = entries;
            RunThreads(threads).run([&] { stableSortByCaption(sorted.data(), n); });
            for (std::size_t k = 0; k < n; ++k) {
                ASSERT_EQ(sorted[k].record, expected[k].record)
                    << "position " << k << " threads " << threads;
            }
        }
    }
}

TEST(CaptionKey, FirstEightFoldedBytes) {
    struct Case {
        const char* caption;
        std::uint64_t key;
    };
    const Case kCases[] = {
        {"", 0},
        {"a", 0x6100000000000000u},
        {"A_", 0x615F000000000000u},
        {"ABCDEFGH", 0x6162636465666768u},
        {"abcdefghIJ", 0x6162636465666768u},
        {"\xC4[", 0xC45B000000000000u},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(captionKey(c.caption), c.key);
    }
}

// On a sorted array: leading zero ranges are counted, then each record alike to its successor
// is dropped, so of a run only the last one stays.
TEST(ClearDuplicateRanges, CountsLeadingZerosAndDropsAllButLastOfARun) {
    struct Case {
        const char* name;
        std::vector<PackedRange> sorted;
        std::vector<PackedRange> after;
        std::int64_t invalidCount;
    };
    const Case kCases[] = {
        {"zeros then a run of three", {0, 0, 5, 5, 5, 7}, {0, 0, 0, 0, 5, 7}, 4},
        {"only zeros", {0, 0, 0}, {0, 0, 0}, 3},
        {"no duplicates", {1, 2, 3}, {1, 2, 3}, 0},
        {"runs at both ends", {4, 4, 6, 9, 9}, {0, 4, 6, 0, 9}, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RangeStore store;
        std::vector<RangeRecord> records(c.sorted.size());
        std::vector<SortEntry> entries;
        for (std::size_t k = 0; k < c.sorted.size(); ++k) {
            records[k].range = c.sorted[k];
            entries.push_back({c.sorted[k], &records[k]});
        }
        clearDuplicateRanges(entries.data(), entries.size(), store);
        EXPECT_EQ(store.invalidCount(), c.invalidCount);
        for (std::size_t k = 0; k < c.sorted.size(); ++k) {
            EXPECT_EQ(records[k].range, c.after[k]) << "record " << k;
            EXPECT_EQ(entries[k].key, c.after[k]) << "entry " << k;
        }
    }
}

TEST(CompareCaptions, FoldsOnlyAsciiCapitals) {
    struct Case {
        const char* left;
        const char* right;
        int sign;
    };
    const Case kCases[] = {
        {"a", "A", 0},        {"Level 3", "level 3", 0},
        {"", "", 0},          {"a", "b", -1},
        {"B", "a", 1},        {"Z", "a", 1},
        {"_", "a", -1},       {"_", "A", -1},
        {"[", "A", -1},       {"]", "a", -1},
        {"`", "A", -1},       {"@", "`", -1},
        {"a", "ab", -1},      {"ab", "a", 1},
        {"", "a", -1},        {"\x80", "z", 1},
        {"\xC4", "\xE4", -1}, {"\xE4", "\xC4", 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.left) + " / " + c.right);
        const int result = compareCaptions(c.left, c.right);
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

// A stop asked before the sort leaves the list's links as they were; a run without a stop names
// its phases and counts its progress up to the phase's total.
TEST(SortAndRemoveDuplicates, StopLeavesTheLinksAndProgressCountsThePhases) {
    std::mt19937 rng(7);
    std::vector<Entry> entries;
    for (std::size_t k = 0; k < 300000; ++k) {
        entries.push_back({k % 3 == 0 ? "b" : "a", PackedRange{rng() % 100000 + 1}});
    }
    for (const Mix& m : kMixes) {
        if (!m.byAddress && !m.dedupe && !m.byCaption) {
            continue;
        }
        SCOPED_TRACE(nameOf(m));
        LoadedStore stopped(entries);
        const Outcome before = stopped.outcome();
        RunControl stop;
        stop.stopRequested = true;
        const ListOrder none =
            sortAndRemoveDuplicates(stopped.store(), m.byCaption, m.byAddress, m.dedupe, &stop);
        EXPECT_EQ(none.count, 0u);
        EXPECT_EQ(stopped.outcome().order, before.order) << "the list's links as they were";

        LoadedStore sorted(entries);
        RunControl watched;
        const ListOrder order =
            sortAndRemoveDuplicates(sorted.store(), m.byCaption, m.byAddress, m.dedupe, &watched);
        EXPECT_EQ(sorted.outcome(), run(entries, m)) << "the same result as without a control";
        const RunPhase last = watched.phase.load();
        EXPECT_EQ(last,
                  m.dedupe && !m.byCaption ? RunPhase::RemovingDuplicates : RunPhase::Sorting);
        EXPECT_GT(watched.phaseDone.load(), watched.phaseTotal.load() / 2);
        EXPECT_LE(watched.phaseDone.load(), watched.phaseTotal.load());
        (void)order;
    }
}

}  // namespace
}  // namespace quillmere
