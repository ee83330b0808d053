#include "core/RangeStore.h"

#include <new>

namespace quillmere {

namespace {

// The pool's own growth is the one wanted: 32 chunks first, then twice the last block, with no
// upper limit (max_size 0), and back to 32 after purge_memory.
constexpr boost::pool<>::size_type kFirstBlockChunks = 32;

}  // namespace

RangeStore::RangeStore() : pool(sizeof(RangeRecord), kFirstBlockChunks, 0) {}

RangeStore::~RangeStore() { resetStore(*this); }

RangeRecord* allocateRecord(RangeStore& store) {
    void* chunk = store.pool.malloc();
    if (chunk == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<RangeRecord*>(chunk);
}

void appendRecord(RangeStore& store, RangeRecord* record) {
    record->next = nullptr;
    store.tail->next = record;
    store.tail = record;
    ++store.recordCount;
}

void resetStore(RangeStore& store) {
    // The captions hang off records that live in the pool's blocks: release them first.
    for (RangeRecord* record = store.head.next; record != nullptr; record = record->next) {
        delete[] record->caption;
    }
    store.pool.purge_memory();
    store.head.next = nullptr;
    store.tail = &store.head;
    store.recordCount = 0;
    store.invalidCount = 0;
    store.filter.words.reset();
}

}  // namespace quillmere
