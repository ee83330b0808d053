// All block-list entries of one export run: records from a fixed-size pool (first block of 32
// chunks, each further block twice the last, all released at once), a singly linked list behind
// the sentinel `head` with `tail` for appending, the run's caption filter and two counters.
//
// The store owns its records and, through them, their captions and the filter's word list. A
// caption is an array of exactly its length + 1 bytes, carved with allocateCaption from the
// store's caption arena (large blocks, all released at once, with the caption's length kept just
// in front of it). Destruction resets the store, also when a run is left by
// std::bad_alloc. One store belongs to one run on one thread; no locks.
// Tested by tests/core/range_store_test.cpp.
#pragma once

#include <boost/pool/pool.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/Address.h"
#include "core/CaptionFilter.h"

namespace quillmere {

// Where the pool's and the arena's blocks come from: std::malloc, and for blocks of 4 MiB or more
// memory aligned to 2 MiB that the system is asked to back with huge pages (only advice: where
// the system keeps 4 KiB pages, nothing changes). Loading a large list then takes half as many
// page faults, and the sorted walks over scattered records fewer TLB misses. Null on failure,
// as boost::pool expects of its allocator.
struct StoreBlockAllocator {
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    static char* malloc(size_type bytes);
    static void free(char* block);
};

struct RangeRecord {
    char* caption;  // owned, NUL-terminated; released by resetStore
    Range range;    // first in the upper 32 bits, last in the lower; 0 marks a dropped record
    RangeRecord* next;
};

// Caption memory of one store: blocks of 64 KiB, each further block twice the last up to 16 MiB
// (header included, so that large blocks fill whole huge pages; or as large as one caption
// needs), carved front to back and released together. Each caption is preceded by two bytes holding
// its length (kUnknownCaptionLength when it does not fit), so that the writer needs no strlen.
// Freeing one caption at a time is what made releasing a large run slow: in sorted order every free
// touched a cold heap chunk.
struct CaptionArena {
    struct Block;

    CaptionArena() = default;
    ~CaptionArena();
    CaptionArena(const CaptionArena&) = delete;
    CaptionArena& operator=(const CaptionArena&) = delete;

    Block* blocks = nullptr;  // newest first
    char* cursor = nullptr;   // the unused rest of the newest block, up to limit
    char* limit = nullptr;
    std::size_t blockCount = 0;
    std::size_t nextBlockSize = 0;  // 0: the first block's size
};

inline constexpr std::size_t kFirstCaptionBlockSize = 64 * 1024;
inline constexpr std::size_t kMaxCaptionBlockSize = 16 * 1024 * 1024;
inline constexpr std::uint16_t kUnknownCaptionLength = 0xFFFF;

struct RangeStore {
    RangeStore();
    ~RangeStore();
    RangeStore(const RangeStore&) = delete;
    RangeStore& operator=(const RangeStore&) = delete;

    boost::pool<StoreBlockAllocator> pool;
    CaptionArena captions;
    RangeRecord head{nullptr, 0, nullptr};  // sentinel; only its `next` is used
    RangeRecord* tail = &head;
    CaptionFilter filter;
    // 64 bits, so that no input can overflow the counts; the summary prints them in full.
    std::int64_t recordCount = 0;
    std::int64_t invalidCount = 0;
    // The list order that the last sort left, one record per entry, or null: a hint for walks
    // that want to request records ahead of reaching them. Never trusted for the order itself
    // (the walk follows `next`); its records are the store's, so it stays safe to read until
    // resetStore releases it.
    std::unique_ptr<RangeRecord*[]> orderHint;
    std::size_t orderHintCount = 0;
};

// A record from the store's pool with unspecified contents; throws std::bad_alloc.
[[nodiscard]] RangeRecord* allocateRecord(RangeStore& store);

// An array of exactly length + 1 bytes from the store's caption arena, for the caller to fill
// with the caption and its NUL; it lives until resetStore. Throws std::bad_alloc.
[[nodiscard]] char* allocateCaption(RangeStore& store, std::size_t length);

// The length of a caption from allocateCaption, read in front of it: its cache line is the
// caption's own, so this costs no scan. kUnknownCaptionLength for a caption of 65,535 bytes or
// more (none that the loader makes).
[[nodiscard]] inline std::size_t storedCaptionLength(const char* caption) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(caption);
    return static_cast<std::size_t>(bytes[-2] | (bytes[-1] << 8));
}

// Links `record` (range set, caption from allocateCaption) behind the tail and counts it.
void appendRecord(RangeStore& store, RangeRecord* record);

// Releases the captions (the arena's blocks at once), then every pool block, empties the list, the
// counters and the order hint, and releases the filter's word list. Safe on an empty store.
void resetStore(RangeStore& store);

}  // namespace quillmere
