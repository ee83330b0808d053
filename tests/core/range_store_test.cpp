#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/Address.h"
#include "common/Threads.h"
#include "core/store/CaptionFilter.h"
#include "core/store/RangeStore.h"

namespace quillmere {
namespace {

RangeRecord* addRecord(RangeStore& store, std::string_view caption, PackedRange range) {
    RangeRecord* record = allocateRecord(store);
    record->caption = allocateCaption(store, caption.size());
    std::memcpy(record->caption, caption.data(), caption.size());
    record->caption[caption.size()] = '\0';
    record->range = range;
    appendRecord(store, record);
    return record;
}

// The walk from first() must visit exactly recordCount() records and end at last().
std::vector<const RangeRecord*> walk(const RangeStore& store) {
    std::vector<const RangeRecord*> records;
    const RangeRecord* last = nullptr;
    for (const RangeRecord* r = store.first(); r != nullptr; r = r->next) {
        records.push_back(r);
        last = r;
    }
    EXPECT_EQ(static_cast<std::int64_t>(records.size()), store.recordCount());
    EXPECT_EQ(last, store.last());
    if (store.last() != nullptr) {
        EXPECT_EQ(store.last()->next, nullptr);
    }
    return records;
}

void expectEmpty(const RangeStore& store) {
    EXPECT_EQ(store.first(), nullptr);
    EXPECT_EQ(store.last(), nullptr);
    EXPECT_EQ(store.recordCount(), 0);
    EXPECT_EQ(store.invalidCount(), 0);
    EXPECT_EQ(store.filter().words, nullptr);
    EXPECT_FALSE(isFilterActive(store.filter()));
}

TEST(RangeStore, NewStoreIsEmptyAndResetKeepsItSo) {
    RangeStore store;
    expectEmpty(store);
    EXPECT_EQ(store.nextRecordBlockSize(), 32u);
    resetStore(store);
    expectEmpty(store);
    EXPECT_EQ(store.nextRecordBlockSize(), 32u);
}

// The pool's next_size tells the blocks taken: 32 chunks first, then each block doubles; a
// reset releases them all and starts again at 32.
TEST(RangeStore, PoolBlocksDoubleAndStartAgainAfterReset) {
    RangeStore store;
    for (int k = 0; k < 32; ++k) {
        addRecord(store, "one block", makeRange(1, 1));
    }
    EXPECT_EQ(store.nextRecordBlockSize(), 64u) << "one block of 32";
    addRecord(store, "second block", makeRange(2, 2));
    EXPECT_EQ(store.nextRecordBlockSize(), 128u) << "blocks of 32 and 64";
    EXPECT_EQ(store.recordCount(), 33);
    walk(store);

    resetStore(store);
    expectEmpty(store);
    EXPECT_EQ(store.nextRecordBlockSize(), 32u);
    addRecord(store, "after reset", makeRange(3, 3));
    EXPECT_EQ(store.nextRecordBlockSize(), 64u) << "a new block of 32";
    EXPECT_EQ(walk(store).size(), 1u);
}

TEST(RangeStore, RecordsOfTwoFilesWalkInAppendOrder) {
    RangeStore store;
    std::vector<const RangeRecord*> appended;
    for (const char* caption : {"first file a", "first file b"}) {
        appended.push_back(addRecord(store, caption, makeRange(10, 20)));
    }
    for (const char* caption : {"second file a", "second file b", "second file c"}) {
        appended.push_back(addRecord(store, caption, makeRange(5, 6)));
    }
    EXPECT_EQ(walk(store), appended);
    EXPECT_STREQ(store.last()->caption, "second file c");
}

// Relinking takes the list in any order of its records and keeps the walk whole; an order that
// keeps the list's own order changes nothing.
TEST(RangeStore, RelinkFollowsTheGivenOrder) {
    RangeStore store;
    std::vector<RangeRecord*> records;
    for (const char* caption : {"a", "b", "c", "d"}) {
        records.push_back(addRecord(store, caption, makeRange(1, 1)));
    }
    struct Case {
        const char* name;
        std::vector<std::size_t> order;
    };
    const Case cases[] = {{"reversed", {3, 2, 1, 0}},
                          {"rotated", {1, 2, 3, 0}},
                          {"as loaded", {0, 1, 2, 3}},
                          {"swapped ends", {3, 1, 2, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RangeRecord*> order;
        for (const std::size_t k : c.order) {
            order.push_back(records[k]);
        }
        store.relink(order);
        EXPECT_EQ(walk(store), std::vector<const RangeRecord*>(order.begin(), order.end()));
        EXPECT_EQ(store.recordCount(), 4);
    }
    // Appending after a relink goes behind the new last record.
    const RangeRecord* appended = addRecord(store, "e", makeRange(2, 2));
    EXPECT_EQ(walk(store).back(), appended);
    EXPECT_EQ(walk(store).size(), 5u);
}

// The stretches are the list as appended: a chain each, records appended one by one added to
// the last; gone from a relink on until the next reset.
TEST(RangeStore, StretchesAreTheListAsAppended) {
    RangeStore store;
    EXPECT_TRUE(store.stretches().empty());
    std::vector<RangeRecord*> records;
    const auto chainOf = [&](std::size_t count) {
        std::vector<RangeRecord*> chain;
        for (std::size_t k = 0; k < count; ++k) {
            RangeRecord* r = allocateRecord(store);
            r->caption = allocateCaption(store, 0);
            r->caption[0] = '\0';
            r->range = makeRange(1, 1);
            if (!chain.empty()) {
                chain.back()->next = r;
            }
            chain.push_back(r);
            records.push_back(r);
        }
        appendChain(store, chain.front(), chain.back(), static_cast<std::int64_t>(count));
    };
    for (int k = 0; k < 2; ++k) {
        records.push_back(addRecord(store, "single", makeRange(2, 2)));
    }
    chainOf(3);
    chainOf(1);
    records.push_back(addRecord(store, "behind the chain", makeRange(3, 3)));
    const std::span<const ListStretch> stretches = store.stretches();
    ASSERT_EQ(stretches.size(), 3u);
    const ListStretch expected[] = {{records[0], 2}, {records[2], 3}, {records[5], 2}};
    std::vector<const RangeRecord*> walked;
    for (std::size_t k = 0; k < stretches.size(); ++k) {
        EXPECT_EQ(stretches[k].first, expected[k].first) << k;
        EXPECT_EQ(stretches[k].count, expected[k].count) << k;
        const RangeRecord* r = stretches[k].first;
        for (std::int64_t m = 0; m < stretches[k].count; ++m, r = r->next) {
            walked.push_back(r);
        }
    }
    EXPECT_EQ(walked, walk(store));

    store.relink(std::vector<RangeRecord*>(records.rbegin(), records.rend()));
    EXPECT_TRUE(store.stretches().empty());
    addRecord(store, "after the relink", makeRange(4, 4));
    chainOf(2);
    EXPECT_TRUE(store.stretches().empty());
    resetStore(store);
    const RangeRecord* first = addRecord(store, "after the reset", makeRange(5, 5));
    ASSERT_EQ(store.stretches().size(), 1u);
    EXPECT_EQ(store.stretches()[0].first, first);
    EXPECT_EQ(store.stretches()[0].count, 1);
}

// A long order is linked in blocks on many threads: the walk is the order at every thread count.
TEST(RangeStore, LongRelinkFollowsTheOrderOnManyThreads) {
    RangeStore store;
    std::vector<RangeRecord*> records;
    for (std::size_t k = 0; k < 300000; ++k) {
        records.push_back(addRecord(store, "", makeRange(1, 1)));
    }
    std::mt19937 rng(3);
    std::shuffle(records.begin(), records.end(), rng);
    for (const unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(threads);
        std::reverse(records.begin(), records.end());
        RunThreads arena(threads);
        arena.run([&] { store.relink(records); });
        EXPECT_EQ(walk(store), std::vector<const RangeRecord*>(records.begin(), records.end()));
    }
}

TEST(RangeStore, EmptyCaptionAndZeroRangeAreOrdinaryRecords) {
    RangeStore store;
    const RangeRecord* empty = addRecord(store, "", makeRange(1, 2));
    const RangeRecord* zero = addRecord(store, "zero", 0);
    EXPECT_STREQ(empty->caption, "");
    EXPECT_EQ(zero->range, 0u);
    EXPECT_EQ(store.recordCount(), 2);
    EXPECT_EQ(store.invalidCount(), 0);
    EXPECT_EQ(walk(store).size(), 2u);
}

TEST(RangeStore, ResetReleasesCaptionsFilterAndCounters) {
    RangeStore store;
    compileCaptionFilter(store.filter(), "spam ham", FilterMode::Any, true);
    ASSERT_TRUE(isFilterActive(store.filter()));
    for (int k = 0; k < 100; ++k) {
        addRecord(store, "caption released by the reset", makeRange(k, k));
    }
    store.countInvalid(7);
    resetStore(store);
    expectEmpty(store);
    // The store stays usable for appending.
    addRecord(store, "again", makeRange(1, 1));
    EXPECT_EQ(walk(store).size(), 1u);
}

// Leaving a run by std::bad_alloc destroys the store, which must release every caption, block
// and word list on the way; the leak checker of the sanitizer build sees anything left.
TEST(RangeStore, DestructionOnUnwindingReleasesEverything) {
    auto fillAndFail = [] {
        RangeStore store;
        compileCaptionFilter(store.filter(), "word", FilterMode::All, false);
        for (int k = 0; k < 1000; ++k) {
            addRecord(store, "a caption that needs its own array", makeRange(k, k + 1));
        }
        throw std::bad_alloc();
    };
    EXPECT_THROW(fillAndFail(), std::bad_alloc);
}

// Each caption takes exactly length + 1 bytes behind its two length bytes, back to back in one
// block; its length reads back without a scan.
TEST(CaptionArena, CaptionsAreCarvedBackToBackWithTheirLength) {
    RangeStore store;
    const std::string longest(1022, 'l');
    const std::string_view captions[] = {"", "a", "Sample range", longest};
    std::vector<const char*> carved;
    for (const std::string_view caption : captions) {
        carved.push_back(addRecord(store, caption, makeRange(1, 2))->caption);
    }
    for (std::size_t k = 0; k < std::size(captions); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(std::string_view(carved[k]), captions[k]);
        EXPECT_EQ(storedCaptionLength(carved[k]), captions[k].size());
        if (k > 0) {
            EXPECT_EQ(carved[k] - carved[k - 1],
                      static_cast<std::ptrdiff_t>(captions[k - 1].size() + 1 + 2));
        }
    }
    EXPECT_EQ(store.captionArena().blockCount, 1u);
    EXPECT_EQ(walk(store).size(), std::size(captions));
}

// Blocks of 64 KiB doubling up to 16 MiB, one caption never split over two, a caption larger than
// the next block in a block of its own size; a reset releases them all and starts at 64 KiB.
TEST(CaptionArena, BlocksDoubleUpToTheirLimitAndResetReleasesThemAtOnce) {
    RangeStore store;
    EXPECT_EQ(store.captionArena().blockCount, 0u);
    const std::string caption(1000, 'x');
    std::size_t carvedBytes = 0;
    while (store.captionArena().blockCount < 2) {
        const auto room =
            static_cast<std::size_t>(store.captionArena().limit - store.captionArena().cursor);
        const char* text = addRecord(store, caption, makeRange(3, 4))->caption;
        if (store.captionArena().blockCount == 2) {
            // The caption that did not fit went whole to the front of the new block.
            EXPECT_LT(room, caption.size() + 3);
            // A block's size counts its header (two pointers' worth).
            EXPECT_EQ(store.captionArena().limit - (text - 2),
                      static_cast<std::ptrdiff_t>(2 * kFirstCaptionBlockSize - 16));
        }
        carvedBytes += caption.size() + 3;
    }
    EXPECT_GT(carvedBytes, kFirstCaptionBlockSize);
    EXPECT_LE(carvedBytes - caption.size() - 3, kFirstCaptionBlockSize);
    EXPECT_EQ(store.captionArena().nextBlockSize, 4 * kFirstCaptionBlockSize);
    // Blocks three to ten: 256 KiB doubling to 16 MiB, then 16 MiB again.
    std::size_t expectedSize = 2 * kFirstCaptionBlockSize;
    while (store.captionArena().blockCount < 10) {
        const std::size_t blocks = store.captionArena().blockCount;
        const char* text = addRecord(store, caption, makeRange(5, 6))->caption;
        if (store.captionArena().blockCount != blocks) {
            expectedSize = std::min(2 * expectedSize, kMaxCaptionBlockSize);
            EXPECT_EQ(store.captionArena().limit - (text - 2),
                      static_cast<std::ptrdiff_t>(expectedSize - 16));
        }
    }
    EXPECT_EQ(expectedSize, kMaxCaptionBlockSize);
    EXPECT_EQ(store.captionArena().nextBlockSize, kMaxCaptionBlockSize);

    const std::string huge(kMaxCaptionBlockSize + 1, 'h');
    const RangeRecord* record = addRecord(store, huge, makeRange(7, 8));
    EXPECT_EQ(std::string_view(record->caption), huge);
    EXPECT_EQ(storedCaptionLength(record->caption), kUnknownCaptionLength);
    EXPECT_EQ(store.captionArena().limit - record->caption,
              static_cast<std::ptrdiff_t>(huge.size() + 1));

    resetStore(store);
    expectEmpty(store);
    EXPECT_EQ(store.captionArena().blockCount, 0u);
    EXPECT_EQ(store.captionArena().blocks, nullptr);
    addRecord(store, "after reset", makeRange(9, 9));
    EXPECT_EQ(store.captionArena().blockCount, 1u);
    EXPECT_EQ(store.captionArena().nextBlockSize, 2 * kFirstCaptionBlockSize);
}

// Captions over many blocks are released on reset and on unwinding (the sanitizer build's leak
// checker sees anything left).
TEST(CaptionArena, ReleasedOnResetAndOnUnwinding) {
    RangeStore store;
    for (int k = 0; k < 2000; ++k) {
        addRecord(store, "from the arena, many blocks' worth of them", makeRange(k, k));
    }
    EXPECT_GT(store.captionArena().blockCount, 1u);
    EXPECT_EQ(walk(store).size(), 2000u);
    resetStore(store);
    expectEmpty(store);

    auto fillAndFail = [] {
        RangeStore unwound;
        for (int k = 0; k < 2000; ++k) {
            addRecord(unwound, "arena caption", makeRange(k, k));
        }
        // A caption carved for a record that never got linked goes with the arena too.
        static_cast<void>(allocateCaption(unwound, 10));
        throw std::bad_alloc();
    };
    EXPECT_THROW(fillAndFail(), std::bad_alloc);
}

}  // namespace
}  // namespace quillmere
