#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/ChunkReader.h"
#include "common/InputSource.h"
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

// The pieces of chunks judged in parallel and joined in order, and how the reading ended.
struct ChunkedPieces {
    ReadStatus status = ReadStatus::Done;
    std::vector<std::pair<std::int64_t, std::string>> pieces;
};

template <typename Input>
ChunkedPieces readPieces(Input& input, std::size_t chunkBytes, RunControl* control = nullptr,
                         const std::function<void(const Chunk&)>& onChunk = {}) {
    ChunkedPieces out;
    std::int64_t line = 1;
    out.status = readInChunks<std::vector<std::string>>(
        input, control, chunkBytes,
        [&onChunk](const Chunk& chunk) {
            if (onChunk) {
                onChunk(chunk);
            }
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
                out.pieces.emplace_back(line++, std::move(text));
            }
        });
    return out;
}

// The same, from chunks of a file read where it lies.
std::vector<std::pair<std::int64_t, std::string>> piecesByChunks(const std::string& path,
                                                                 std::size_t chunkBytes) {
    const InputFile file = InputFile::open(path.c_str());
    ChunkedPieces read = readPieces(file, chunkBytes);
    EXPECT_EQ(read.status, ReadStatus::Done);
    return std::move(read.pieces);
}

// The same, from chunks of the bytes read one block at a time from a pipe that `bytes` are
// written into.
std::vector<std::pair<std::int64_t, std::string>> piecesByPipedChunks(const std::string& bytes,
                                                                      std::size_t chunkBytes) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    std::thread writer([&bytes, fd = ends[1]] {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    const InputFile file = InputFile::open(("/dev/fd/" + std::to_string(ends[0])).c_str());
    ChunkedPieces read = readPieces(file, chunkBytes);
    writer.join();
    ::close(ends[0]);
    EXPECT_EQ(read.status, ReadStatus::Done);
    return std::move(read.pieces);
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
        for (const std::size_t chunk :
             {1ul, 64ul, 1000ul, 1023ul, 1024ul, 1025ul, 4096ul, kDefaultChunkBytes}) {
            for (const unsigned threads : {1u, 3u, availableCores()}) {
                SCOPED_TRACE(::testing::Message()
                             << "round " << round << " chunk " << chunk << " threads " << threads);
                RunThreads arena(threads);
                EXPECT_EQ(arena.run([&] { return piecesByChunks(path, chunk); }), expected);
            }
        }
    }
}

// Lines longer than a chunk (so that the end of a chunk is looked for far back, or found in no
// line feed at all), chunks that end right before a line feed or a file's end, and cut reads on
// chunk ends: a file read where it lies, the same bytes from a pipe and LineReader agree.
TEST(ReadInChunks, FileAndPipeGiveTheSamePiecesAcrossChunkEnds) {
    testing::ScratchDir dir;
    const std::string longLine(200000, 'L');
    const struct {
        const char* name;
        std::string bytes;
    } kFiles[] = {
        {"long line then short ones", longLine + "\n1.1.1.1\n2.2.2.2\n"},
        {"long line without a line feed", "1.1.1.1\n" + longLine},
        {"whole pieces only", std::string(1023 * 70, 'p')},
        {"whole pieces and a line feed", std::string(1023 * 70, 'p') + "\n"},
        {"line feeds at the planned ends",
         std::string(64 + 1023, 'a') + "\n" + std::string(64 + 1023, 'b') + "\n"},
        {"a byte behind the last piece", std::string(1023 * 3, 'c') + "d"},
    };
    for (const auto& file : kFiles) {
        const std::string path = dir.write("list.txt", file.bytes);
        const auto expected = piecesByLineReader(path);
        for (const std::size_t chunk : {1ul, 64ul, 4096ul, 5000ul, 65536ul}) {
            for (const unsigned threads : {1u, availableCores()}) {
                SCOPED_TRACE(::testing::Message()
                             << file.name << ", chunk " << chunk << ", threads " << threads);
                RunThreads arena(threads);
                EXPECT_EQ(arena.run([&] { return piecesByChunks(path, chunk); }), expected);
                EXPECT_EQ(arena.run([&] { return piecesByPipedChunks(file.bytes, chunk); }),
                          expected);
            }
        }
    }
}

// A plain source starts after its UTF-8 byte-order mark, as its LineReader does, and every byte
// read counts as progress once.
TEST(ReadInChunks, PlainSourceStartsAfterItsMarkAndCountsItsBytes) {
    testing::ScratchDir dir;
    std::string text;
    for (int line = 0; line < 2000; ++line) {
        text += "entry " + std::to_string(line) + ":10.0." + std::to_string(line % 256) + ".1\n";
    }
    const std::string path = dir.write("marked.txt", "\xEF\xBB\xBF" + text);
    InputSource forLines = InputSource::open(path.c_str());
    ASSERT_TRUE(forLines.isPlain());
    LineReader reader(forLines);
    std::vector<std::pair<std::int64_t, std::string>> expected;
    std::string_view piece;
    while (reader.next(piece) == LineReader::Status::Piece) {
        expected.emplace_back(static_cast<std::int64_t>(expected.size()) + 1, std::string(piece));
    }
    for (const std::size_t chunk : {64ul, 1000ul, kDefaultChunkBytes}) {
        SCOPED_TRACE(chunk);
        InputSource source = InputSource::open(path.c_str());
        RunControl control;
        const ChunkedPieces read =
            RunThreads(3).run([&] { return readPieces(source, chunk, &control); });
        EXPECT_EQ(read.status, ReadStatus::Done);
        EXPECT_EQ(read.pieces, expected);
        EXPECT_EQ(control.bytesDone.load(), text.size());
    }
}

// A regular file of the kernel's tells the size 0 but holds text: it is read to its end all the
// same, as LineReader reads it.
TEST(ReadInChunks, RegularFileThatTellsNoSizeIsReadToItsEnd) {
    const char* path = "/proc/version";
    const auto expected = piecesByLineReader(path);
    ASSERT_FALSE(expected.empty());
    for (const std::size_t chunk : {16ul, kDefaultChunkBytes}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(piecesByChunks(path, chunk), expected);
        InputSource source = InputSource::open(path);
        EXPECT_EQ(RunThreads(3).run([&] { return readPieces(source, chunk); }).pieces, expected);
    }
}

// A file cut short while its chunks are read ends in a read error after a run of whole chunks:
// no piece that is not the file's, and none after a chunk that could not be read.
TEST(ReadInChunks, FileThatShrinksWhileReadIsAReadError) {
    testing::ScratchDir dir;
    std::string bytes;
    for (int line = 0; line < 20000; ++line) {
        bytes +=
            "10.1." + std::to_string(line / 256 % 256) + "." + std::to_string(line % 256) + "\n";
    }
    const std::string path = dir.write("shrinking.txt", bytes);
    const auto expected = piecesByLineReader(path);
    for (const unsigned threads : {1u, 3u, availableCores()}) {
        SCOPED_TRACE(threads);
        testing::writeBytes(path, bytes);
        const InputFile file = InputFile::open(path.c_str());
        // The first chunk judged cuts the file to its first 100 bytes.
        std::atomic<bool> cut{false};
        const ChunkedPieces read = RunThreads(threads).run([&] {
            return readPieces(file, 64, nullptr, [&](const Chunk&) {
                if (!cut.exchange(true)) {
                    EXPECT_EQ(::truncate(path.c_str(), 100), 0);
                }
            });
        });
        EXPECT_EQ(read.status, ReadStatus::ReadFailed);
        ASSERT_LT(read.pieces.size(), expected.size());
        EXPECT_TRUE(std::equal(read.pieces.begin(), read.pieces.end(), expected.begin()));
    }
}

// A file of many default-sized chunks, whose buffers are reused as they come back.
TEST(ReadInChunks, LargeFileInDefaultChunks) {
    testing::ScratchDir dir;
    std::string bytes;
    for (int line = 0; bytes.size() < 6 * kDefaultChunkBytes; ++line) {
        bytes += std::string(static_cast<std::size_t>(line % 1500), 'x') + "\n";
    }
    const std::string path = dir.write("large.txt", bytes);
    const auto expected = piecesByLineReader(path);
    for (const unsigned threads : {1u, 2u, availableCores()}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(RunThreads(threads).run([&] { return piecesByChunks(path, kDefaultChunkBytes); }),
                  expected);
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
    const ReadStatus status = readInChunks<int>(
        file, &control, 64, [](const Chunk&) { return 0; }, [&](int) { ++chunks; });
    EXPECT_EQ(status, ReadStatus::Stopped);
    EXPECT_EQ(chunks, 0);
    EXPECT_EQ(control.bytesDone.load(), 0u);
}

}  // namespace
}  // namespace quillmere
