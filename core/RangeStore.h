// All block-list entries of one export run: records from a fixed-size pool (first block of 32
// chunks, each further block twice the last, all released at once), a singly linked list behind
// the sentinel `head` with `tail` for appending, the run's caption filter and two counters.
//
// The store owns its records and, through them, their captions (each an array of exactly its
// length + 1 bytes) and the filter's word list. Destruction resets the store, also when a run
// is left by std::bad_alloc. One store belongs to one run on one thread; no locks.
// Tested by tests/core/range_store_test.cpp.
#pragma once

#include <boost/pool/pool.hpp>
#include <cstdint>

#include "common/Address.h"
#include "core/CaptionFilter.h"

namespace quillmere {

struct RangeRecord {
    char* caption;  // owned, NUL-terminated; released by resetStore
    Range range;    // first in the upper 32 bits, last in the lower; 0 marks a dropped record
    RangeRecord* next;
};

struct RangeStore {
    RangeStore();
    ~RangeStore();
    RangeStore(const RangeStore&) = delete;
    RangeStore& operator=(const RangeStore&) = delete;

    boost::pool<> pool;
    RangeRecord head{nullptr, 0, nullptr};  // sentinel; only its `next` is used
    RangeRecord* tail = &head;
    CaptionFilter filter;
    // 64 bits, so that no input can overflow the counts; the summary prints them in full.
    std::int64_t recordCount = 0;
    std::int64_t invalidCount = 0;
};

// A record from the store's pool with unspecified contents; throws std::bad_alloc.
[[nodiscard]] RangeRecord* allocateRecord(RangeStore& store);

// Links `record` (caption and range set) behind the tail and counts it.
void appendRecord(RangeStore& store, RangeRecord* record);

// Releases every caption, then every pool block, empties the list and the counters, and
// releases the filter's word list. Safe on an empty store.
void resetStore(RangeStore& store);

}  // namespace quillmere
