#include "common/ChunkReader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/LineReader.h"
#include "common/Threads.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

// Every piece of a file with its number, as LineReader gives them one after the other.
std::vector<std::pair<std::int64_t, std::string>> piecesByLineReader(const std::string& path) {
    const InputFile file = InputFile::open(path.c_str());
    LineReader reader(file);
    std::vector<std::pair<std::int64_t, std::string>> pieces;
    std::string_view text;
    std::int64_t line = 1;
    while (reader.next(text) == LineReader::Status::Piece) {
        pieces.emplace_back(line++, std::string(text) + (reader.lastPieceCut() ? "|cut" : ""));
    }
    return pieces;
}

// The same, from chunks judged in parallel and joined in order.
std::vector<std::pair<std::int64_t, std::string>> piecesByChunks(const std::string& path,
                                                                 std::size_t chunkBytes) {
    const InputFile file = InputFile::open(path.c_str());
    std::vector<std::pair<std::int64_t, std::string>> pieces;
    std::int64_t line = 1;
    const ChunkStatus status = readInChunks<std::vector<std::string>>(
        file, nullptr, chunkBytes,
        [](const Chunk& chunk) {
            std::vector<std::string> texts;
            PieceCursor cursor(chunk.data, chunk.size, chunk.last);
            std::string_view text;
            while (cursor.next(text)) {
                texts.push_back(std::string(text) + (cursor.lastPieceCut() ? "|cut" : ""));
            }
            return texts;
        },
        [&](std::vector<std::string>&& texts) {
            for (std::string& text : texts) {
                pieces.emplace_back(line++, std::move(text));
            }
        });
    EXPECT_EQ(status, ChunkStatus::End);
    return pieces;
}

// Lines of every length around the 1,023-byte read, with and without a final line feed, NUL
// bytes, lone CRs and runs of empty lines, cut into chunks of sizes that fall on every kind of
// boundary, at several thread counts: the pieces, their numbers and which are cut are
// LineReader's.
TEST(ReadInChunks, SamePiecesAndNumbersAsLineReader) {
    testing::ScratchDir dir;
    std::mt19937 random(4242);
    const std::size_t kLengths[] = {0, 1, 2, 50, 1021, 1022, 1023, 1024, 1025, 2046, 2047, 3000};
    for (int round = 0; round < 12; ++round) {
        std::string bytes;
        for (int line = 0; line < 60; ++line) {
            std::string text(kLengths[random() % std::size(kLengths)], 'x');
            for (char& c : text) {
                const unsigned r = random() % 40;
                c = r == 0 ? '\0' : r == 1 ? '\r' : static_cast<char>('a' + r % 26);
            }
            bytes += text + "\n";
        }
        if (round % 2 == 1) {
            bytes += std::string(kLengths[random() % std::size(kLengths)], 'e');  // no final LF
        }
        const std::string path = dir.write("list-" + std::to_string(round) + ".txt", bytes);
        const auto expected = piecesByLineReader(path);
        for (const std::size_t chunk : {1ul, 64ul, 1000ul, 1023ul, 1024ul, 1025ul, 4096ul,
                                        kDefaultChunkBytes}) {
            for (const unsigned threads : {1u, 3u, availableCores()}) {
                SCOPED_TRACE(::testing::Message() << "round " << round << " chunk " << chunk
                                                  << " threads " << threads);
                RunThreads arena(threads);
                EXPECT_EQ(arena.run([&] { return piecesByChunks(path, chunk); }), expected);
            }
        }
    }
}

TEST(ReadInChunks, EmptyFileHasNoChunk) {
    testing::ScratchDir dir;
    const std::string path = dir.write("empty.txt", "");
    EXPECT_TRUE(piecesByChunks(path, 64).empty());
}

TEST(ReadInChunks, StopBeforeTheFirstBlockReadsNothing) {
    testing::ScratchDir dir;
    const std::string path = dir.write("list.txt", std::string(10000, 'a'));
    const InputFile file = InputFile::open(path.c_str());
    RunControl control;
    control.stopRequested = true;
    int chunks = 0;
    const ChunkStatus status = readInChunks<int>(
        file, &control, 64, [](const Chunk&) { return 0; }, [&](int) { ++chunks; });
    EXPECT_EQ(status, ChunkStatus::Stopped);
    EXPECT_EQ(chunks, 0);
    EXPECT_EQ(control.bytesDone.load(), 0u);
}

}  // namespace
}  // namespace quillmere
