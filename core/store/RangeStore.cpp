#include "core/store/RangeStore.h"

#include <sys/mman.h>

#include <algorithm>
#include <boost/pool/pool.hpp>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

namespace quillmere {

namespace {

// The pool's own growth is the one wanted: 32 chunks first, then twice the last block, with no
// upper limit (max_size 0), and back to 32 after purge_memory.
constexpr std::size_t kFirstBlockChunks = 32;

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// Smaller blocks stay on 4 KiB pages: a huge page is resident as a whole, and for a small list
// the half-used last block would cost more memory than the faults it saves.
constexpr std::size_t kHugeBlockMinimum = 2 * kHugePage;

// The length in front of each caption.
constexpr std::size_t kLengthBytes = 2;

// How far ahead relink asks for the records it is about to link: in a sorted order they lie all
// over the pool, and waiting for each in turn costs more than the work itself.
constexpr std::size_t kRelinkAhead = 16;

// Orders of this many records or more are linked in blocks on many threads: each record's link
// is written once, whatever the blocks.
constexpr std::size_t kParallelRelinkMinimum = 256 * 1024;
constexpr std::size_t kRelinkBlock = 32 * 1024;

// Links order[first..last) each to the one after it in `order` (the last one of all to nothing).
void linkStretch(std::span<RangeRecord* const> order, std::size_t first, std::size_t last) {
    const std::size_t count = order.size();
    for (std::size_t m = first; m < last; ++m) {
        if (m + kRelinkAhead < count) {
            __builtin_prefetch(order[m + kRelinkAhead], 1);
        }
        order[m]->next = m + 1 < count ? order[m + 1] : nullptr;
    }
}

}  // namespace

char* StoreBlockAllocator::malloc(size_type bytes) {
    if (bytes < kHugeBlockMinimum) {
        return static_cast<char*>(std::malloc(bytes));
    }
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block != nullptr) {
        // Only advice: without huge pages the block works all the same.
        static_cast<void>(::madvise(block, rounded, MADV_HUGEPAGE));
    }
    return static_cast<char*>(block);
}

void StoreBlockAllocator::free(char* block) { std::free(block); }

struct CaptionArena::Block {
    Block* next;
    std::size_t capacity;  // bytes behind the header

    char* data() { return reinterpret_cast<char*>(this + 1); }
    const char* data() const { return reinterpret_cast<const char*>(this + 1); }
};

namespace {

void releaseArena(CaptionArena& arena) {
    for (CaptionArena::Block* block = arena.blocks; block != nullptr;) {
        CaptionArena::Block* next = block->next;
        StoreBlockAllocator::free(reinterpret_cast<char*>(block));
        block = next;
    }
    arena.blocks = nullptr;
    arena.cursor = nullptr;
    arena.limit = nullptr;
    arena.blockCount = 0;
    arena.nextBlockSize = 0;
}

// Starts a new block with room for at least `bytes`; the rest of the last block stays unused.
void addBlock(CaptionArena& arena, std::size_t bytes) {
    const std::size_t size =
        arena.nextBlockSize == 0 ? kFirstCaptionBlockSize : arena.nextBlockSize;
    // The header counts in the block's size, so that large blocks fill whole huge pages.
    const std::size_t capacity = std::max(size - sizeof(CaptionArena::Block), bytes);
    char* memory = StoreBlockAllocator::malloc(sizeof(CaptionArena::Block) + capacity);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    auto* block = reinterpret_cast<CaptionArena::Block*>(memory);
    block->next = arena.blocks;
    block->capacity = capacity;
    arena.blocks = block;
    arena.cursor = block->data();
    arena.limit = block->data() + capacity;
    ++arena.blockCount;
    arena.nextBlockSize = std::min(size * 2, kMaxCaptionBlockSize);
}

}  // namespace

CaptionArena::~CaptionArena() { releaseArena(*this); }

struct RangeStore::RecordPool {
    boost::pool<StoreBlockAllocator> pool{sizeof(RangeRecord), kFirstBlockChunks, 0};
};

RangeStore::RangeStore() : m_pool(std::make_unique<RecordPool>()) {}

RangeStore::~RangeStore() { resetStore(*this); }

void RangeStore::relink(std::span<RangeRecord* const> order) {
    m_stretches.clear();
    m_stretchesKnown = false;
    if (order.empty()) {
        m_head.next = nullptr;
        m_tail = &m_head;
        return;
    }
    const std::size_t count = order.size();
    m_head.next = order[0];
    if (count >= kParallelRelinkMinimum && oneapi::tbb::this_task_arena::max_concurrency() > 1) {
        oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, count, kRelinkBlock),
                                  [order](const oneapi::tbb::blocked_range<std::size_t>& part) {
                                      linkStretch(order, part.begin(), part.end());
                                  });
    } else {
        linkStretch(order, 0, count);
    }
    m_tail = order[count - 1];
}

std::size_t RangeStore::nextRecordBlockSize() const { return m_pool->pool.get_next_size(); }

RangeRecord* allocateRecord(RangeStore& store) {
    void* chunk = store.m_pool->pool.malloc();
    if (chunk == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<RangeRecord*>(chunk);
}

char* allocateCaption(RangeStore& store, std::size_t length) {
    CaptionArena& arena = store.m_captions;
    const std::size_t bytes = kLengthBytes + length + 1;
    if (bytes > static_cast<std::size_t>(arena.limit - arena.cursor)) {
        addBlock(arena, bytes);
    }
    const auto stored =
        static_cast<std::uint16_t>(std::min<std::size_t>(length, kUnknownCaptionLength));
    arena.cursor[0] = static_cast<char>(stored & 0xFFu);
    arena.cursor[1] = static_cast<char>(stored >> 8);
    char* caption = arena.cursor + kLengthBytes;
    arena.cursor += bytes;
    return caption;
}

namespace {

// Regions are reserved this large (address space only until touched), or as large as a slice.
constexpr std::size_t kRegionBytes = std::size_t{1} << 30;
constexpr std::size_t kSmallRegionBytes = std::size_t{16} << 20;

void releaseSlices(SliceArena& arena) {
    for (const SliceArena::Region& region : arena.regions) {
        ::munmap(region.memory, region.bytes);
    }
    arena.regions.clear();
    arena.cursor = nullptr;
    arena.limit = nullptr;
}

}  // namespace

SliceArena::~SliceArena() { releaseSlices(*this); }

char* takeSlice(SliceArena& arena, std::size_t bytes, std::size_t& got) {
    const std::size_t size = (bytes + 7) / 8 * 8;
    const std::lock_guard guard(arena.lock);
    if (size > static_cast<std::size_t>(arena.limit - arena.cursor)) {
        arena.regions.reserve(arena.regions.size() + 1);  // no throw once mapped
        std::size_t regionBytes = std::max(kRegionBytes, size);
        void* memory = ::mmap(nullptr, regionBytes, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED) {
            // Under an address-space limit (ulimit -v) a large reservation may fail where the
            // memory that the run needs would still fit.
            regionBytes = std::max(kSmallRegionBytes, size);
            memory = ::mmap(nullptr, regionBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        }
        if (memory == MAP_FAILED) {
            throw std::bad_alloc();
        }
        arena.regions.push_back({static_cast<char*>(memory), regionBytes});
        // Only advice: one fault per 2 MiB instead of per 4 KiB where the system allows it.
        static_cast<void>(::madvise(memory, regionBytes, MADV_HUGEPAGE));
        arena.cursor = static_cast<char*>(memory);
        arena.limit = arena.cursor + regionBytes;
    }
    char* slice = arena.cursor;
    arena.cursor += size;
    got = size;
    return slice;
}

void appendChain(RangeStore& store, RangeRecord* first, RangeRecord* last, std::int64_t count) {
    if (store.m_stretchesKnown) {
        store.m_stretches.push_back(ListStretch{first, count});
    }
    last->next = nullptr;
    store.m_tail->next = first;
    store.m_tail = last;
    store.m_recordCount += count;
}

void appendRecord(RangeStore& store, RangeRecord* record) {
    if (store.m_stretchesKnown) {
        if (store.m_stretches.empty()) {
            store.m_stretches.push_back(ListStretch{record, 0});
        }
        // A stretch ends where the list ends, so the last one takes a record appended behind it.
        ++store.m_stretches.back().count;
    }
    record->next = nullptr;
    store.m_tail->next = record;
    store.m_tail = record;
    ++store.m_recordCount;
}

void resetStore(RangeStore& store) {
    // Captions first, while the records that point to them still exist: all at once, with the
    // arena's blocks.
    releaseArena(store.m_captions);
    store.m_pool->pool.purge_memory();
    releaseSlices(store.m_slices);
    store.m_head.next = nullptr;
    store.m_tail = &store.m_head;
    store.m_stretches = {};
    store.m_stretchesKnown = true;
    store.m_recordCount = 0;
    store.m_invalidCount = 0;
    store.m_filter = CaptionFilter{};
}

}  // namespace quillmere
