// Reading a list file in chunks that several threads judge at once, with the pieces, the line
// numbers and the failures of common/LineReader.h exactly.
//
// A chunk ends at a piece boundary: after its last line feed, or, in a line longer than the
// chunk, after the last whole 1,023-byte piece that has at least one byte behind it. Since the
// 1,023-byte rule starts again after every line feed, the pieces of the chunks one after the
// other are the pieces of the file, and a piece's line number is the count of pieces in the
// chunks before it plus its place in its own chunk.
//
// A plain regular file is read where it lies: one thread only decides where each chunk ends (it
// reads a few bytes before the chunk's planned end to find the last line feed there), and the
// threads that judge the chunks read their bytes themselves with pread(2), so that copying out of
// the page cache runs on every thread. The chunk ends are the ones a serial read would choose. A
// file that shrinks while it is read gives a read error at the first chunk it no longer holds,
// never bytes that are not the file's. A large file's chunk buffers are slices of one region that
// asks for huge pages. Pipes, devices and decoded text are read on one thread, a block at a time.
// Either way a stop request is checked before each chunk, as LineReader checks it before each
// block, and every byte read is added to the progress.
//
// Tested by tests/common/chunk_reader_test.cpp.
#pragma once

#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/InputSource.h"
#include "common/LineReader.h"
#include "common/RunControl.h"
#include "common/Threads.h"

namespace quillmere {

// The bytes a chunk is read with, unless a caller (a test) asks for fewer; at least 1.
inline constexpr std::size_t kDefaultChunkBytes = 1024 * 1024;

// The chunk size that the jobs read their files with: kDefaultChunkBytes, or what a
// ChunkBytesForTests in scope set.
[[nodiscard]] std::size_t jobChunkBytes();

// While it lives, every job reads its files in chunks of `bytes`: a test's seam that cuts whole
// runs at every kind of boundary. One at a time, set while no job runs.
class ChunkBytesForTests {
public:
    explicit ChunkBytesForTests(std::size_t bytes);
    ~ChunkBytesForTests();
    ChunkBytesForTests(const ChunkBytesForTests&) = delete;
    ChunkBytesForTests& operator=(const ChunkBytesForTests&) = delete;
};

// The pieces of a stretch of memory that starts at a piece boundary, cut as LineReader cuts
// them: up to and including the next line feed, at most kMaxLineLength bytes, text up to the
// first NUL. `last`: the stretch ends the file, so that its last piece is not cut.
class PieceCursor {
public:
    PieceCursor(const char* begin, std::size_t size, bool last)
        : m_next(begin), m_end(begin + size), m_last(last) {}

    // The next piece's text; false when the stretch is used up.
    bool next(std::string_view& text);

    // Whether the piece that `next` returned last was cut, as LineReader::lastPieceCut tells.
    [[nodiscard]] bool lastPieceCut() const { return m_lastPieceCut; }

private:
    const char* m_next;
    const char* m_end;
    bool m_last;
    bool m_lastPieceCut = false;
};

// One chunk as the parsing step sees it: its bytes (valid during that step only), its place in
// the file (0, 1, ...), and whether it ends the file.
struct Chunk {
    const char* data = nullptr;
    std::size_t size = 0;
    std::uint64_t index = 0;
    bool last = false;
};

// A chunk on its way from `ChunkSource::next` (where it ends) to `ChunkSource::fill` (its bytes).
struct ChunkTicket {
    char* buffer = nullptr;  // owned by the source; hand it back with `recycle`
    Chunk chunk;
    std::uint64_t offset = 0;  // where a positioned read starts in the file
    bool lineFeedEnd = false;  // a positioned chunk that must end with a line feed
};

// Cuts the file into chunks; one thread at a time calls `next`, any thread `fill` and `recycle`.
class ChunkSource {
public:
    // Reads the file's bytes (positioned reads for a regular file, read(2) else), or the decoded
    // text of `source` (a plain regular file's bytes are read as the file's); either must outlive
    // the chunk source, as must `control` (null: never stopped, no progress kept).
    ChunkSource(const InputFile& file, RunControl* control, std::size_t chunkBytes);
    ChunkSource(InputSource& source, RunControl* control, std::size_t chunkBytes);
    ~ChunkSource();
    ChunkSource(const ChunkSource&) = delete;
    ChunkSource& operator=(const ChunkSource&) = delete;

    // The next chunk, or false at the end of the file, at a read error or at a stop request
    // (then `status` tells which). Read one block at a time, the chunk is in `ticket.buffer`
    // already; a positioned chunk gets its bytes in `fill`.
    [[nodiscard]] bool next(ChunkTicket& ticket);
    // Reads the bytes of a positioned chunk into a buffer of the source's (nothing for one that
    // has them); false on a read error, also when the file no longer holds the chunk's bytes.
    // Hand the buffer back with `recycle`, also after a failure.
    [[nodiscard]] bool fill(ChunkTicket& ticket);
    void recycle(char* buffer);

    // Whether `fill` failed for some chunk: later chunks are not wanted.
    [[nodiscard]] bool fillFailed() const { return m_fillFailed.load(std::memory_order_relaxed); }
    [[nodiscard]] ReadStatus status() const {
        return fillFailed() ? ReadStatus::ReadFailed : m_status;
    }
    // Why the reading failed, when `status` is Error (read it once the chunks are done).
    [[nodiscard]] ReadError error() const;

private:
    // Up to `size` bytes: their number, 0 at the end, -1 on a read error. Adds them to the
    // progress (a decoded source: the file's bytes it took).
    ssize_t read(char* out, std::size_t size);
    void failFill(const ReadError& error);
    // Sets up positioned reads when `fd` is a regular file.
    void choosePositioned(int fd);
    [[nodiscard]] bool nextRead(ChunkTicket& ticket);
    [[nodiscard]] bool nextPositioned(ChunkTicket& ticket);
    void reserveRegion();
    [[nodiscard]] char* takeBuffer();

    int m_fd = -1;
    bool m_positioned = false;
    std::uint64_t m_offset = 0;  // positioned: where the next chunk starts
    std::uint64_t m_size = 0;    // positioned: the file's size, as last seen
    std::atomic<bool> m_fillFailed{false};
    mutable std::mutex m_errorLock;  // fill fails on any thread
    ReadError m_error;
    std::uint64_t m_consumedSeen = 0;  // a decoded source's bytesConsumed, as last added
    InputSource* m_source = nullptr;
    RunControl* m_control;
    std::size_t m_capacity;
    std::unique_ptr<char[]> m_carry;  // read(2): the bytes read behind the last chunk's end
    std::unique_ptr<char[]> m_probe;  // positioned: the bytes looked at for a chunk's end
    std::size_t m_carrySize = 0;
    std::uint64_t m_index = 0;
    bool m_done = false;
    ReadStatus m_status = ReadStatus::Done;
    std::mutex m_freeLock;  // buffers are taken and handed back on any thread
    std::vector<char*> m_free;
    char* m_region = nullptr;  // the buffers of a large file, or null
    std::size_t m_regionBytes = 0;
    std::size_t m_regionSlots = 0;
    std::size_t m_regionUsed = 0;
    std::vector<std::unique_ptr<char[]>> m_owned;  // the buffers beyond the region
};

// Reads `file` in chunks of about `chunkBytes`, calls `parse(const Chunk&)` for each, on as many
// threads at once as the current oneTBB arena has, and `join(Result&&)` with each result in
// file order, one at a time. `parse` must not keep the chunk's bytes. Exceptions of either pass
// to the caller once the chunks in flight are done.
// `Input` is an open InputFile or InputSource. On Error, `error` (may be null) is told why.
template <typename Result, typename Input, typename Parse, typename Join>
ReadStatus readInChunks(Input& input, RunControl* control, std::size_t chunkBytes, Parse&& parse,
                         Join&& join, ReadError* error = nullptr) {
    ChunkSource source(input, control, chunkBytes);
    struct Parsed {
        std::optional<Result> result;  // none: the chunk's bytes could not be read
    };
    const auto tokens =
        static_cast<std::size_t>(2 * oneapi::tbb::this_task_arena::max_concurrency());
    bool joinFailed = false;
    oneapi::tbb::parallel_pipeline(
        tokens,
        oneapi::tbb::make_filter<void, ChunkTicket>(oneapi::tbb::filter_mode::serial_in_order,
                                                    [&](oneapi::tbb::flow_control& flow) {
                                                        ChunkTicket ticket;
                                                        if (!source.next(ticket)) {
                                                            flow.stop();
                                                        }
                                                        return ticket;
                                                    }) &
            oneapi::tbb::make_filter<ChunkTicket, std::shared_ptr<Parsed>>(
                oneapi::tbb::filter_mode::parallel,
                [&](ChunkTicket ticket) {
                    placeWorkerThread();
                    // The buffer goes back also when reading or parsing throws.
                    struct Recycle {
                        ChunkSource& source;
                        ChunkTicket& ticket;
                        ~Recycle() { source.recycle(ticket.buffer); }
                    } recycle{source, ticket};
                    if (!source.fill(ticket)) {
                        return std::make_shared<Parsed>();
                    }
                    return std::make_shared<Parsed>(
                        Parsed{std::optional<Result>(parse(std::as_const(ticket.chunk)))});
                }) &
            oneapi::tbb::make_filter<std::shared_ptr<Parsed>, void>(
                oneapi::tbb::filter_mode::serial_in_order, [&](std::shared_ptr<Parsed> parsed) {
                    // Nothing after a chunk that could not be read: the file ends there.
                    joinFailed = joinFailed || !parsed->result;
                    if (!joinFailed) {
                        join(std::move(*parsed->result));
                    }
                }));
    const ReadStatus status = source.status();
    if (status == ReadStatus::ReadFailed && error != nullptr) {
        *error = source.error();
    }
    return status;
}

}  // namespace quillmere
