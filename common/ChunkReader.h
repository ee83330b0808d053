// Reading a list file in chunks that several threads judge at once, with the pieces, the line
// numbers and the failures of common/LineReader.h exactly.
//
// A chunk ends at a piece boundary: after its last line feed, or, in a line longer than the
// chunk, after the last whole 1,023-byte piece that has at least one byte behind it. Since the
// 1,023-byte rule starts again after every line feed, the pieces of the chunks one after the
// other are the pieces of the file, and a piece's line number is the count of pieces in the
// chunks before it plus its place in its own chunk. The reading itself stays on one thread, a
// block at a time, and so works on pipes too; a stop request is checked before each block, as
// LineReader does, and every byte read is added to the progress.
//
// Tested by tests/common/chunk_reader_test.cpp.
#pragma once

#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/InputSource.h"
#include "common/LineReader.h"
#include "common/RunControl.h"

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

enum class ChunkStatus { End, Error, Stopped };

// Cuts the file into chunks, one block read at a time; one thread at a time calls `next`.
class ChunkSource {
public:
    // Reads the file's bytes with read(2), or the decoded text of `source`; either must outlive
    // the chunk source, as must `control` (null: never stopped, no progress kept).
    ChunkSource(const InputFile& file, RunControl* control, std::size_t chunkBytes);
    ChunkSource(InputSource& source, RunControl* control, std::size_t chunkBytes);

    // The next chunk in a buffer of the source's, or null at the end of the file, at a read
    // error or at a stop request (then `status` tells which). Hand the buffer back with `recycle`.
    [[nodiscard]] char* next(Chunk& chunk);
    void recycle(char* buffer);

    [[nodiscard]] ChunkStatus status() const { return m_status; }

private:
    // Up to `size` bytes: their number, 0 at the end, -1 on a read error.
    ssize_t read(char* out, std::size_t size);

    int m_fd = -1;
    InputSource* m_source = nullptr;
    RunControl* m_control;
    std::size_t m_capacity;
    std::unique_ptr<char[]> m_carry;  // the bytes read behind the last chunk's end
    std::size_t m_carrySize = 0;
    std::uint64_t m_index = 0;
    bool m_done = false;
    ChunkStatus m_status = ChunkStatus::End;
    std::mutex m_freeLock;  // `recycle` may run on another thread than `next`
    std::vector<std::unique_ptr<char[]>> m_free;
    std::vector<std::unique_ptr<char[]>> m_all;
};

// Reads `file` in chunks of about `chunkBytes`, calls `parse(const Chunk&)` for each, on as many
// threads at once as the current oneTBB arena has, and `join(Result&&)` with each result in
// file order, one at a time. `parse` must not keep the chunk's bytes. Exceptions of either pass
// to the caller once the chunks in flight are done.
// `Input` is an open InputFile or InputSource.
template <typename Result, typename Input, typename Parse, typename Join>
ChunkStatus readInChunks(Input& input, RunControl* control, std::size_t chunkBytes, Parse&& parse,
                         Join&& join) {
    ChunkSource source(input, control, chunkBytes);
    struct Parsed {
        Result result;
    };
    const auto tokens = static_cast<std::size_t>(
        2 * oneapi::tbb::this_task_arena::max_concurrency());
    oneapi::tbb::parallel_pipeline(
        tokens,
        oneapi::tbb::make_filter<void, std::pair<char*, Chunk>>(
            oneapi::tbb::filter_mode::serial_in_order,
            [&](oneapi::tbb::flow_control& flow) {
                Chunk chunk;
                char* buffer = source.next(chunk);
                if (buffer == nullptr) {
                    flow.stop();
                }
                return std::pair<char*, Chunk>{buffer, chunk};
            }) &
            oneapi::tbb::make_filter<std::pair<char*, Chunk>, std::shared_ptr<Parsed>>(
                oneapi::tbb::filter_mode::parallel,
                [&](std::pair<char*, Chunk> read) {
                    // The buffer goes back also when parsing throws.
                    struct Recycle {
                        ChunkSource& source;
                        char* buffer;
                        ~Recycle() { source.recycle(buffer); }
                    } recycle{source, read.first};
                    return std::make_shared<Parsed>(Parsed{parse(read.second)});
                }) &
            oneapi::tbb::make_filter<std::shared_ptr<Parsed>, void>(
                oneapi::tbb::filter_mode::serial_in_order,
                [&](std::shared_ptr<Parsed> parsed) { join(std::move(parsed->result)); }));
    return source.status();
}

}  // namespace quillmere
