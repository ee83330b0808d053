#include "core/store/ListLoader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "common/ChunkReader.h"
#include "common/InputSource.h"
#include "common/LineReader.h"
#include "common/Scanner.h"
#include "core/formats/EntryReader.h"
#include "core/store/CaptionFilter.h"

namespace quillmere {

ReadStatus loadListFile(const char* path, RangeStore& store, RunControl* control) {
    InputSource source = InputSource::open(path, nullptr, control);
    if (!source.isOpen()) {
        return settledReadStatus(ReadStatus::OpenFailed, control);
    }
    return loadListSource(source, store, control);
}

namespace {

// The records of one chunk, linked in line order, in slices of the store's slice arena: each
// record followed by its caption's length (two bytes, as allocateCaption keeps it) and its
// caption, so that one cache line often holds both.
class ChunkRecords {
public:
    // `sliceBytes`: how much memory to take at a time; a small chunk takes little.
    ChunkRecords(SliceArena& arena, std::size_t sliceBytes)
        : m_arena(&arena), m_sliceBytes(sliceBytes) {}

    // Room for the caption of the next record, `length` bytes and a NUL, where it will stay.
    char* captionRoom(std::size_t length) {
        const std::size_t bytes = recordBytes(length);
        if (bytes > static_cast<std::size_t>(m_limit - m_cursor)) {
            std::size_t got = 0;
            m_cursor = takeSlice(*m_arena, std::max(bytes, m_sliceBytes), got);
            m_limit = m_cursor + got;
        }
        const auto stored =
            static_cast<std::uint16_t>(std::min<std::size_t>(length, kUnknownCaptionLength));
        char* lengthBytes = m_cursor + sizeof(RangeRecord);
        lengthBytes[0] = static_cast<char>(stored & 0xFFu);
        lengthBytes[1] = static_cast<char>(stored >> 8);
        return lengthBytes + 2;
    }

    // Makes a record of the caption that captionRoom gave last (filled, NUL included).
    void commit(std::size_t length, PackedRange range) {
        auto* record =
            new (m_cursor) RangeRecord{m_cursor + sizeof(RangeRecord) + 2, range, nullptr};
        m_cursor += recordBytes(length);
        (count == 0 ? first : last->next) = record;
        last = record;
        ++count;
    }

    RangeRecord* first = nullptr;
    RangeRecord* last = nullptr;
    std::int64_t count = 0;

private:
    static std::size_t recordBytes(std::size_t length) {
        return (sizeof(RangeRecord) + 2 + length + 1 + 7) / 8 * 8;
    }

    SliceArena* m_arena;
    std::size_t m_sliceBytes;
    char* m_cursor = nullptr;
    char* m_limit = nullptr;
};

static_assert(alignof(RangeRecord) <= 8 && sizeof(RangeRecord) % 8 == 0);

}  // namespace

ReadStatus loadListSource(InputSource& source, RangeStore& store, RunControl* control,
                          ReadError* error, LineTally* tally) {
    return loadListSourceInChunks(source, store, control, jobChunkBytes(), error, tally);
}

ReadStatus loadSourceRecords(InputSource& source, const SourceFormat& format, RangeStore& store,
                             RunControl* control, std::size_t chunkBytes, ReadError* error,
                             LineTally* tally, std::vector<PackedRange>* allowRanges,
                             std::vector<LoadedChain>* chains) {
    const CaptionFilter& filter = store.filter();
    const bool filterActive = isFilterActive(filter);
    SliceArena& slices = store.slices();
    // A chunk's records, and the ranges that its DAT lines allow.
    struct Part {
        ChunkRecords records;
        std::vector<PackedRange> allowed;
        const CaptionFilter* filter;
        bool filterActive;

        void entry(const ReadEntry& entry) {
            if (entry.kind == LineKind::Allow) {
                allowed.push_back(entry.range);
                return;
            }
            // The caption goes where its record will be; the filter reads it there, and the
            // next caption overwrites a rejected one.
            const std::size_t length = entry.caption.size();
            char* caption = records.captionRoom(length);
            // An empty caption may be a view of nothing: memcpy wants a pointer even for 0 bytes.
            if (length != 0) {
                std::memcpy(caption, entry.caption.data(), length);
            }
            caption[length] = '\0';
            if (filterActive && !captionPasses(*filter, caption)) {
                return;
            }
            records.commit(length, entry.range);
        }
        void noEntry(const SkippedPiece& /*piece*/) {}
    };
    const ReadStatus status = readEntries<Part>(
        source, format.format, format.fileCaption, control, chunkBytes,
        [&](const Chunk& chunk) {
            // A line of ten bytes ("1.1.1.1/1" and its line feed) makes a record of 32.
            return Part{ChunkRecords(slices, std::min(kSliceBytes, 4 * chunk.size + 64)),
                        {},
                        &filter,
                        filterActive};
        },
        [&](Part&& part, const LineTally& partTally) {
            if (tally != nullptr) {
                tally->append(partTally);
            }
            if (allowRanges != nullptr) {
                allowRanges->insert(allowRanges->end(), part.allowed.begin(), part.allowed.end());
            }
            const ChunkRecords& records = part.records;
            if (records.count == 0) {
                return;
            }
            if (chains != nullptr) {
                chains->push_back(LoadedChain{records.first, records.last, records.count});
            } else {
                appendChain(store, records.first, records.last, records.count);
            }
        },
        error);
    return settledReadStatus(status, control);
}

ReadStatus loadListSourceInChunks(InputSource& source, RangeStore& store, RunControl* control,
                                  std::size_t chunkBytes, ReadError* error, LineTally* tally) {
    return loadSourceRecords(source, SourceFormat{}, store, control, chunkBytes, error, tally,
                             nullptr, nullptr);
}

ReadStatus loadListSourceChains(InputSource& source, RangeStore& store, RunControl* control,
                                std::vector<LoadedChain>& chains, ReadError* error,
                                LineTally* tally) {
    return loadSourceRecords(source, SourceFormat{}, store, control, jobChunkBytes(), error, tally,
                             nullptr, &chains);
}

ReadStatus loadListFileInChunks(const char* path, RangeStore& store, RunControl* control,
                                std::size_t chunkBytes) {
    InputSource source = InputSource::open(path);
    if (!source.isOpen()) {
        return ReadStatus::OpenFailed;
    }
    return loadListSourceInChunks(source, store, control, chunkBytes);
}

}  // namespace quillmere
