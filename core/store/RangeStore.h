// All block-list entries of one export run: records from a fixed-size pool (first block of 32
// chunks, each further block twice the last, all released at once), one singly linked list of
// them in list order, the run's caption filter and two counters.
//
// The store keeps its list sound: walking `next` from first() ends at last(); records join only by
// appendRecord, and the list is reordered only by relink. Until a relink, the walk visits exactly
// recordCount() records. The store owns its records and, through them, their
// captions and the filter's word list. A caption is an array of exactly its length + 1 bytes,
// carved with allocateCaption from the store's caption arena (large blocks, all released at once,
// with the caption's length kept just in front of it). Destruction resets the store, also when a
// run is left by std::bad_alloc. One store belongs to one run on one thread; no locks.
// Tested by tests/core/range_store_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "common/Address.h"
#include "core/store/CaptionFilter.h"

namespace quillmere {

// Where the pool's and the arena's blocks come from: std::malloc, and for blocks of 4 MiB or more
// memory aligned to 2 MiB that the system is asked to back with huge pages (only advice: where
// the system keeps 4 KiB pages, nothing changes). Loading a large list then takes half as many
// page faults, and the sorted walks over scattered records fewer TLB misses. Null on failure,
// as the record pool (Boost.Pool, kept inside RangeStore.cpp) expects of its allocator.
struct StoreBlockAllocator {
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    static char* malloc(size_type bytes);
    static void free(char* block);
};

struct RangeRecord {
    char* caption;  // owned, NUL-terminated; released by resetStore
    PackedRange range;  // first in the upper 32 bits, last in the lower; 0 marks a dropped record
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

// Memory for the records and captions that parallel loading makes: large regions reserved with
// mmap (on huge pages where the system grants them; untouched parts cost nothing), handed out in
// slices, each filled by one thread, and all released together by resetStore. Taking a slice is
// the one step that threads share; it takes a lock.
struct SliceArena {
    SliceArena() = default;
    ~SliceArena();
    SliceArena(const SliceArena&) = delete;
    SliceArena& operator=(const SliceArena&) = delete;

    struct Region {
        char* memory;
        std::size_t bytes;
    };
    std::mutex lock;
    std::vector<Region> regions;
    char* cursor = nullptr;
    char* limit = nullptr;
};

// The slice that a chunk of the default size takes at a time.
inline constexpr std::size_t kSliceBytes = 64 * 1024;

// At least `bytes` of memory aligned to 8 from `arena`, for one thread to fill; `got` says how
// much it is (`bytes` rounded up to 8). Thread-safe; throws std::bad_alloc.
[[nodiscard]] char* takeSlice(SliceArena& arena, std::size_t bytes, std::size_t& got);

inline constexpr std::size_t kFirstCaptionBlockSize = 64 * 1024;
inline constexpr std::size_t kMaxCaptionBlockSize = 16 * 1024 * 1024;
inline constexpr std::uint16_t kUnknownCaptionLength = 0xFFFF;

// A stretch of the list as the appends made it: its first record and the number of records from
// it on along `next`, itself included.
struct ListStretch {
    RangeRecord* first;
    std::int64_t count;
};

class RangeStore {
public:
    RangeStore();
    ~RangeStore();
    RangeStore(const RangeStore&) = delete;
    RangeStore& operator=(const RangeStore&) = delete;

    // The list's first record, null for an empty list; each record's `next` leads to the one
    // after it, null after the last.
    [[nodiscard]] RangeRecord* first() const { return m_head.next; }

    // The list's last record, null for an empty list.
    [[nodiscard]] RangeRecord* last() const { return m_tail == &m_head ? nullptr : m_tail; }

    // The records appended since the last reset (the records read), the dropped ones included.
    // 64 bits, so that no input can overflow the counts; the summary prints them in full.
    [[nodiscard]] std::int64_t recordCount() const { return m_recordCount; }

    // The records that duplicate removal dropped (range 0), as counted by countInvalid.
    [[nodiscard]] std::int64_t invalidCount() const { return m_invalidCount; }

    // Adds `records` dropped records to invalidCount.
    void countInvalid(std::int64_t records) { m_invalidCount += records; }

    // Makes `order` the list: records of this store, each at most once, in that order (a sort
    // passes all of them; range arithmetic leaves some out and adds pieces from allocateRecord).
    // recordCount() stays the number appended. The records are requested ahead of the scattered
    // writes; a long order is linked on the threads of the current oneTBB arena.
    void relink(std::span<RangeRecord* const> order);

    // The list in the stretches that the appends made, in list order, together exactly the
    // list: one per appendChain, with the records of appendRecord calls in a row added to the
    // last one. Empty for an empty list and from a relink on until the next reset. A walk that
    // wants the whole list on many threads can start one walk at each.
    [[nodiscard]] std::span<const ListStretch> stretches() const { return m_stretches; }

    // Where parallel loading puts its records and their captions (records in it are appended
    // with appendChain); reset releases it.
    [[nodiscard]] SliceArena& slices() { return m_slices; }

    // The run's caption filter, compiled by the export before the first load; reset releases it.
    [[nodiscard]] CaptionFilter& filter() { return m_filter; }
    [[nodiscard]] const CaptionFilter& filter() const { return m_filter; }

    // For the tests of the pool's and the arena's growth only: the number of records the pool's
    // next block will hold, and the caption arena's state.
    [[nodiscard]] std::size_t nextRecordBlockSize() const;
    [[nodiscard]] const CaptionArena& captionArena() const { return m_captions; }

private:
    friend RangeRecord* allocateRecord(RangeStore& store);
    friend char* allocateCaption(RangeStore& store, std::size_t length);
    friend void appendRecord(RangeStore& store, RangeRecord* record);
    friend void appendChain(RangeStore& store, RangeRecord* first, RangeRecord* last,
                            std::int64_t count);
    friend void resetStore(RangeStore& store);

    struct RecordPool;  // Boost.Pool behind an opaque type, so that this header needs no Boost
    std::unique_ptr<RecordPool> m_pool;
    CaptionArena m_captions;
    SliceArena m_slices;
    RangeRecord m_head{nullptr, 0, nullptr};  // sentinel; only its `next` is used
    RangeRecord* m_tail = &m_head;
    std::vector<ListStretch> m_stretches;
    bool m_stretchesKnown = true;  // no relink since the last reset
    CaptionFilter m_filter;
    std::int64_t m_recordCount = 0;
    std::int64_t m_invalidCount = 0;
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

// Links `record` (range set, caption from allocateCaption) behind the last record and counts it.
// Throws std::bad_alloc, before anything changed, only for the first record of a list.
void appendRecord(RangeStore& store, RangeRecord* record);

// Links the `count` records from `first` to `last` (linked among themselves by `next`, each with
// its caption's length in front of the caption as allocateCaption keeps it) behind the last
// record and counts them. Throws std::bad_alloc before anything changed.
void appendChain(RangeStore& store, RangeRecord* first, RangeRecord* last, std::int64_t count);

// Releases the captions (the arena's blocks at once), then every pool block and slice region,
// empties the list and the counters, and releases the filter with its word list. Safe on an empty
// store. An order that a sort returned for the store's records must not be read after this.
void resetStore(RangeStore& store);

}  // namespace quillmere
