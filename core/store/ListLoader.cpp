#include "core/store/ListLoader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "common/ChunkReader.h"
#include "common/InputSource.h"
#include "common/LineReader.h"
#include "common/Scanner.h"
#include "core/store/CaptionFilter.h"

namespace quillmere {

RangeRecord* buildRecord(RangeStore& store, std::string_view line, const ListMatch& match) {
    const std::optional<Range> range = entryRange(line, match);
    if (!range) {
        return nullptr;
    }
    const std::size_t captionLength = match.captures[9].begin;
    // Both come from the store, which releases them whichever allocation fails.
    RangeRecord* record = allocateRecord(store);
    char* caption = allocateCaption(store, captionLength);
    std::memcpy(caption, line.data(), captionLength);
    caption[captionLength] = '\0';
    record->caption = caption;
    record->range = *range;
    record->next = nullptr;
    return record;
}

bool loadListFile(const char* path, RangeStore& store, RunControl* control) {
    InputSource source = InputSource::open(path, nullptr, control);
    if (!source.isOpen()) {
        return false;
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
    void commit(std::size_t length, Range range) {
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
    LineTally tally;  // of the chunk's pieces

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

bool loadListSource(InputSource& source, RangeStore& store, RunControl* control,
                    ReadError* error, LineTally* tally) {
    return loadListSourceInChunks(source, store, control, jobChunkBytes(), error, tally);
}

namespace {

// The chunks' records, parsed in parallel, handed to `onChain(first, last, count)` in file order;
// their pieces counted into `tally` when it is not null.
template <typename OnChain>
bool loadChunkRecords(InputSource& source, RangeStore& store, RunControl* control,
                      std::size_t chunkBytes, ReadError* error, LineTally* tally,
                      OnChain&& onChain) {
    const CaptionFilter& filter = store.filter();
    const bool filterActive = isFilterActive(filter);
    SliceArena& slices = store.slices();
    const ChunkStatus status = readInChunks<ChunkRecords>(
        source, control, chunkBytes,
        [&filter, &slices, filterActive](const Chunk& chunk) {
            // A line of ten bytes ("1.1.1.1/1" and its line feed) makes a record of 32.
            ChunkRecords records(slices, std::min(kSliceBytes, 4 * chunk.size + 64));
            PieceCursor pieces(chunk.data, chunk.size, chunk.last);
            ListMatch match;
            std::string_view line;
            while (pieces.next(line)) {
                // A cut piece's end is no line end: an address there may be only the front of
                // the one written (10.20.30.0/2 of 10.20.30.0/24), so it gives no record.
                if (pieces.lastPieceCut()) {
                    records.tally.cut();
                    continue;
                }
                if (matchListLine(line, match) == ListPattern::None) {
                    records.tally.noEntry(line);
                    continue;
                }
                const std::optional<Range> range = entryRange(line, match);
                if (!range) {
                    records.tally.noEntry(line);
                    continue;
                }
                records.tally.entry();
                // The caption goes where its record will be; the filter reads it there, and the
                // next caption overwrites a rejected one.
                const std::size_t captionLength = match.captures[9].begin;
                char* caption = records.captionRoom(captionLength);
                std::memcpy(caption, line.data(), captionLength);
                caption[captionLength] = '\0';
                if (filterActive && !captionPasses(filter, caption)) {
                    continue;
                }
                records.commit(captionLength, *range);
            }
            return records;
        },
        [&onChain, tally](ChunkRecords&& records) {
            if (tally != nullptr) {
                tally->append(records.tally);
            }
            if (records.count > 0) {
                onChain(records.first, records.last, records.count);
            }
        },
        error);
    return status == ChunkStatus::End;
}

}  // namespace

bool loadListSourceInChunks(InputSource& source, RangeStore& store, RunControl* control,
                            std::size_t chunkBytes, ReadError* error, LineTally* tally) {
    return loadChunkRecords(source, store, control, chunkBytes, error, tally,
                            [&store](RangeRecord* first, RangeRecord* last, std::int64_t count) {
                                appendChain(store, first, last, count);
                            });
}

bool loadListSourceChains(InputSource& source, RangeStore& store, RunControl* control,
                          std::vector<LoadedChain>& chains, ReadError* error, LineTally* tally) {
    return loadChunkRecords(source, store, control, jobChunkBytes(), error, tally,
                            [&chains](RangeRecord* first, RangeRecord* last, std::int64_t count) {
                                chains.push_back(LoadedChain{first, last, count});
                            });
}

bool loadListFileInChunks(const char* path, RangeStore& store, RunControl* control,
                          std::size_t chunkBytes) {
    InputSource source = InputSource::open(path);
    if (!source.isOpen()) {
        return false;
    }
    return loadListSourceInChunks(source, store, control, chunkBytes);
}

}  // namespace quillmere
