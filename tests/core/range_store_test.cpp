#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "common/Address.h"
#include "core/CaptionFilter.h"
#include "core/RangeStore.h"

namespace quillmere {
namespace {

RangeRecord* addRecord(RangeStore& store, std::string_view caption, Range range) {
    RangeRecord* record = allocateRecord(store);
    record->caption = new char[caption.size() + 1];
    std::memcpy(record->caption, caption.data(), caption.size());
    record->caption[caption.size()] = '\0';
    record->range = range;
    appendRecord(store, record);
    return record;
}

// The walk from head must visit exactly recordCount records and end at tail.
std::vector<const RangeRecord*> walk(const RangeStore& store) {
    std::vector<const RangeRecord*> records;
    const RangeRecord* last = &store.head;
    for (const RangeRecord* r = store.head.next; r != nullptr; r = r->next) {
        records.push_back(r);
        last = r;
    }
    EXPECT_EQ(static_cast<std::int64_t>(records.size()), store.recordCount);
    EXPECT_EQ(last, store.tail);
    EXPECT_EQ(store.tail->next, nullptr);
    return records;
}

void expectEmpty(const RangeStore& store) {
    EXPECT_EQ(store.head.next, nullptr);
    EXPECT_EQ(store.head.caption, nullptr);
    EXPECT_EQ(store.head.range, 0u);
    EXPECT_EQ(store.tail, &store.head);
    EXPECT_EQ(store.recordCount, 0);
    EXPECT_EQ(store.invalidCount, 0);
    EXPECT_EQ(store.filter.words, nullptr);
    EXPECT_FALSE(isFilterActive(store.filter));
}

TEST(RangeStore, NewStoreIsEmptyAndResetKeepsItSo) {
    RangeStore store;
    expectEmpty(store);
    EXPECT_EQ(store.pool.get_next_size(), 32u);
    resetStore(store);
    expectEmpty(store);
    EXPECT_EQ(store.pool.get_next_size(), 32u);
}

// The pool's next_size tells the blocks taken: 32 chunks first, then each block doubles; a
// reset releases them all and starts again at 32.
TEST(RangeStore, PoolBlocksDoubleAndStartAgainAfterReset) {
    RangeStore store;
    for (int k = 0; k < 32; ++k) {
        addRecord(store, "one block", makeRange(1, 1));
    }
    EXPECT_EQ(store.pool.get_next_size(), 64u) << "one block of 32";
    addRecord(store, "second block", makeRange(2, 2));
    EXPECT_EQ(store.pool.get_next_size(), 128u) << "blocks of 32 and 64";
    EXPECT_EQ(store.recordCount, 33);
    walk(store);

    resetStore(store);
    expectEmpty(store);
    EXPECT_EQ(store.pool.get_next_size(), 32u);
    addRecord(store, "after reset", makeRange(3, 3));
    EXPECT_EQ(store.pool.get_next_size(), 64u) << "a new block of 32";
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
    EXPECT_STREQ(store.tail->caption, "second file c");
}

TEST(RangeStore, EmptyCaptionAndZeroRangeAreOrdinaryRecords) {
    RangeStore store;
    const RangeRecord* empty = addRecord(store, "", makeRange(1, 2));
    const RangeRecord* zero = addRecord(store, "zero", 0);
    EXPECT_STREQ(empty->caption, "");
    EXPECT_EQ(zero->range, 0u);
    EXPECT_EQ(store.recordCount, 2);
    EXPECT_EQ(store.invalidCount, 0);
    EXPECT_EQ(walk(store).size(), 2u);
}

TEST(RangeStore, ResetReleasesCaptionsFilterAndCounters) {
    RangeStore store;
    compileCaptionFilter(store.filter, "spam ham", FilterMode::Any, true);
    ASSERT_TRUE(isFilterActive(store.filter));
    for (int k = 0; k < 100; ++k) {
        addRecord(store, "caption released by the reset", makeRange(k, k));
    }
    store.invalidCount = 7;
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
        compileCaptionFilter(store.filter, "word", FilterMode::All, false);
        for (int k = 0; k < 1000; ++k) {
            addRecord(store, "a caption that needs its own array", makeRange(k, k + 1));
        }
        throw std::bad_alloc();
    };
    EXPECT_THROW(fillAndFail(), std::bad_alloc);
}

}  // namespace
}  // namespace quillmere
