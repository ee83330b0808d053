/*
 * Checks that an input gives the same text whether it is plain, compressed, in a zip archive, in
 * UTF-16, on standard input or in a pipe. Most tests write bytes to a scratch file, open them as
 * an InputSource and drain them through a LineReader with readAll, then compare the text and how
 * the reading ended. The format is told from the content, so the file names carry no meaning.
 * Damaged input opens and fails later, while it is read. The last tests check the count of bytes
 * taken and the wording of errors.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/ChunkReader.h"
#include "common/InputSource.h"
#include "common/LineReader.h"
#include "tests/support/Compressed.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

using testing::Compression;

// What one full reading gave. A source that did not open leaves the other fields at their
// defaults, so `failed` tells only of errors while reading.
struct Read {
    bool open = false;
    bool failed = false;
    std::string text;  // the pieces joined
    std::vector<std::string> pieces;
};

Read readAll(const std::string& path, StandardInput* standardInput = nullptr) {
    Read result;
    InputSource source = InputSource::open(path.c_str(), standardInput);
    result.open = source.isOpen();
    if (!result.open) {
        return result;
    }
    LineReader reader(source);
    std::string_view piece;
    LineReader::Status status;
    // `status` outlives the loop on purpose: the reading ends both at the end of the input and on
    // an error, and only the last status tells them apart.
    while ((status = reader.next(piece)) == LineReader::Status::Piece) {
        result.text += piece;
        // The piece is a view that owns no bytes, so its text is copied before the next read.
        result.pieces.emplace_back(piece);
    }
    result.failed = status == LineReader::Status::Error;
    return result;
}

// The framework makes a new fixture for each test, so tests may use the same file names without
// meeting each other's files.
class InputSourceTest : public ::testing::Test {
protected:
    testing::ScratchDir m_dir;
};

constexpr std::string_view kList = "a:1.2.3.4-1.2.3.5\nb:5.6.7.8-5.6.7.9\n";

TEST_F(InputSourceTest, CompressedStreamsReadAsTheirText) {
    struct Case {
        const char* name;
        Compression kind;
        InputContent content;
    };
    const Case kCases[] = {
        {"gzip", Compression::Gzip, InputContent::Gzip},
        {"bzip2", Compression::Bzip2, InputContent::Bzip2},
        {"xz", Compression::Xz, InputContent::Xz},
        {"zstd", Compression::Zstd, InputContent::Zstd},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The name says nothing: only the content counts.
        const std::string path = m_dir.write("list.txt", testing::compress(c.kind, kList));
        // This source is used only to ask for the kind of content. readAll opens the file again
        // and starts from its first byte.
        EXPECT_EQ(InputSource::open(path.c_str()).content(), c.content);
        const Read got = readAll(path);
        EXPECT_TRUE(got.open);
        EXPECT_FALSE(got.failed);
        EXPECT_EQ(got.text, kList);
    }
}

// Gzip allows several members in one file. The text has to go on into the second one instead of
// ending with the first.
TEST_F(InputSourceTest, GzipMembersFollowOneAnother) {
    const std::string path =
        m_dir.write("two.gz", testing::compress(Compression::Gzip, "a:1.2.3.4-1.2.3.5\n") +
                                  testing::compress(Compression::Gzip, "b:5.6.7.8-5.6.7.9\n"));
    const Read got = readAll(path);
    EXPECT_FALSE(got.failed);
    EXPECT_EQ(got.text, kList);
}

TEST_F(InputSourceTest, ZipEntriesInOrderWithALineBreakWhereOneIsMissing) {
    const std::string path =
        m_dir.write("lists.zip", testing::zipArchive({{"first.txt", "a:1.2.3.4-1.2.3.5"},
                                                      {"folder/", ""},
                                                      {"empty.txt", ""},
                                                      {"second.txt", "b:5.6.7.8-5.6.7.9\n"},
                                                      {"third.txt", "c:9.9.9.9-9.9.9.9"}}));
    const Read got = readAll(path);
    EXPECT_FALSE(got.failed);
    // The line break behind the first line comes from the reader, because first.txt has none and
    // the next text would otherwise join its line. The folder and the empty entry add nothing, and
    // the last entry stays without a line break.
    EXPECT_EQ(got.pieces, (std::vector<std::string>{"a:1.2.3.4-1.2.3.5\n", "b:5.6.7.8-5.6.7.9\n",
                                                    "c:9.9.9.9-9.9.9.9"}));
}

TEST_F(InputSourceTest, DamagedAndTruncatedStreamsAreReadErrors) {
    std::string long_list;
    for (int i = 0; i < 2000; ++i) {
        long_list += "caption " + std::to_string(i) + ":10.0." + std::to_string(i % 256) +
                     ".0-10.0." + std::to_string(i % 256) + ".255\n";
    }
    const std::string gzip = testing::compress(Compression::Gzip, long_list);
    const std::string xz = testing::compress(Compression::Xz, long_list);
    const std::string zip = testing::zipArchive({{"a.txt", long_list}, {"b.txt", long_list}});
    // A flipped byte in the middle of the compressed data.
    std::string flipped = xz;
    // An exclusive or with a value other than zero changes the byte whatever it was.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // A gzip member ends with a 4-byte checksum and a 4-byte length. Without the last 4 bytes the
    // whole text can still be decoded, and the stream has to count as an error all the same.
    const Case kCases[] = {
        {"gzip cut in half", gzip.substr(0, gzip.size() / 2)},
        {"gzip without its trailer", gzip.substr(0, gzip.size() - 4)},
        {"xz with a flipped byte", flipped},
        {"gzip magic and nothing else", "\x1F\x8B"},
        {"gzip magic then text",
         "\x1F\x8B"
         "a:1.2.3.4-1.2.3.5\n"},
        {"xz cut in half", xz.substr(0, xz.size() / 2)},
        {"zip cut in half", zip.substr(0, zip.size() / 2)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Read got = readAll(m_dir.write("broken", c.bytes));
        // Opening succeeds even for two bytes of magic. The damage has to show as a failed read,
        // never as a short text that ends normally.
        EXPECT_TRUE(got.open);
        EXPECT_TRUE(got.failed);
    }
}

TEST_F(InputSourceTest, ByteOrderMarks) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        bool plain;
    };
    // A UTF-16 mark counts only if the length is even and at least half of the units behind it are
    // ASCII: two of four pass, one of four does not. The caption behind FE FF has an even length,
    // but its bytes pair up to units such as 0x7465, none of them ASCII, so it stays bytes. A
    // surrogate without its partner becomes U+FFFD and the unit after it is kept.
    const Case kCases[] = {
        {"utf-16 le", testing::utf16WithMark(U"caf\u00E9:1.2.3.4-1.2.3.5\n", false),
         "caf\xC3\xA9:1.2.3.4-1.2.3.5\n", false},
        {"utf-16 be", testing::utf16WithMark(U"caf\u00E9:1.2.3.4-1.2.3.5\n", true),
         "caf\xC3\xA9:1.2.3.4-1.2.3.5\n", false},
        {"utf-16 pair and cjk", testing::utf16WithMark(U"\U0001F600\u4E2D:1.2.3.4-1.2.3.5", false),
         "\xF0\x9F\x98\x80\xE4\xB8\xAD:1.2.3.4-1.2.3.5", false},
        {"utf-16 lone surrogate",
         testing::utf16WithMark(U"a", false) + std::string("\x00\xD8"
                                                           "b\x00",
                                                           4),
         "a\xEF\xBF\xBD"
         "b",
         false},
        {"utf-16 high surrogate at the end",
         testing::utf16WithMark(U"a", false) + std::string("\x00\xD8", 2), "a\xEF\xBF\xBD",
         false},
        {"utf-16 mark alone", "\xFF\xFE", "", false},
        // Ruling R13: a mark before a text that is not UTF-16 by content is part of the text.
        {"odd length after the mark is bytes",
         testing::utf16WithMark(U"a:1.2.3.4-1.2.3.5\n", false) + "x",
         // (a piece's text ends at its first NUL)
         "\xFF\xFE" "a", true},
        {"8-bit caption starting with \xFF\xFE is bytes", "\xFF\xFEtest:1.2.3.4-1.2.3.5\n",
         "\xFF\xFEtest:1.2.3.4-1.2.3.5\n", true},
        {"8-bit caption starting with \xFE\xFF is bytes", "\xFE\xFFtest:1.2.3.4-1.2.3.50\n",
         "\xFE\xFFtest:1.2.3.4-1.2.3.50\n", true},
        {"half ascii units is utf-16",
         testing::utf16WithMark(U"\u4E2Da\u4E2Db", false), "\xE4\xB8\xAD" "a\xE4\xB8\xAD" "b",
         false},
        {"fewer than half ascii units is bytes",
         testing::utf16WithMark(U"\u4E2D\u4E2Da\u4E2D", false),
         "\xFF\xFE-N-Na", true},
        {"utf-8 mark dropped",
         "\xEF\xBB\xBF"
         "a:1.2.3.4-1.2.3.5\n",
         "a:1.2.3.4-1.2.3.5\n", true},
        {"utf-8 mark later kept", "a\xEF\xBB\xBF:1.2.3.4-1.2.3.5\n",
         "a\xEF\xBB\xBF:1.2.3.4-1.2.3.5\n", true},
        {"caption starting BZh is text", "BZh9 list:1.2.3.4-1.2.3.5\n",
         "BZh9 list:1.2.3.4-1.2.3.5\n", true},
        {"empty file", "", "", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.write("list.txt", c.bytes);
        // Dropping a UTF-8 mark leaves a source plain, since the bytes behind it need no decoding.
        // A UTF-16 source is not plain.
        EXPECT_EQ(InputSource::open(path.c_str()).isPlain(), c.plain);
        const Read got = readAll(path);
        EXPECT_FALSE(got.failed);
        EXPECT_EQ(got.text, c.text);
    }
}

TEST_F(InputSourceTest, MarkInsideACompressedStream) {
    // The mark is visible only after decompression, so the decoded bytes have to be looked at for
    // a mark just as a file's own bytes are.
    const std::string path = m_dir.write(
        "list.gz",
        testing::compress(Compression::Gzip, testing::utf16WithMark(U"a:1.2.3.4-1.2.3.5\n", true)));
    EXPECT_EQ(readAll(path).text, "a:1.2.3.4-1.2.3.5\n");
}

TEST_F(InputSourceTest, DashReadsStandardInputAsAStream) {
    const std::string bytes = testing::compress(Compression::Xz, kList);
    {
        // Kept: every reader sees the same bytes.
        std::istringstream in(bytes);
        StandardInput input(in, true);
        EXPECT_EQ(readAll("-", &input).text, kList);
        EXPECT_EQ(readAll("-", &input).text, kList);
    }
    {
        // Not kept: one reader, and a second one is refused rather than given the rest.
        std::istringstream in(bytes);
        StandardInput input(in, false);
        EXPECT_EQ(readAll("-", &input).text, kList);
        // The refused reader still opens and fails at its first read. Were it not open, readAll
        // would return early with `failed` false.
        EXPECT_TRUE(readAll("-", &input).failed);
    }
    // Without a standard input, "-" is a file name.
    EXPECT_FALSE(readAll("-").open);
}

TEST_F(InputSourceTest, PipesAreLookedAtAndReadOnce) {
    int fds[2];
    // A compressed and a plain text through a pipe: the bytes looked at go in front of the rest.
    for (const std::string& bytes :
         {testing::compress(Compression::Gzip, kList), std::string(kList)}) {
        ASSERT_EQ(::pipe(fds), 0);
        // The bytes are few enough for the pipe's buffer, so this write finishes before there is a
        // reader. The write end is then closed, without which the reader would wait for more
        // instead of seeing the end.
        ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fds[1]);
        StandardInput input(fds[0], false);
        EXPECT_EQ(readAll("-", &input).text, kList);
        ::close(fds[0]);
        // The first pipe is drained by now, so the second way in, a path that names the
        // descriptor, gets a new one filled with the same bytes.
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fds[1]);
        // The path names the open descriptor, so fds[0] may be closed only after the reading is
        // over.
        const Read got = readAll("/proc/self/fd/" + std::to_string(fds[0]));
        ::close(fds[0]);
        EXPECT_EQ(got.text, kList);
    }
}

// Progress is counted in the file's own bytes, which is what its size promised: a compressed
// file's compressed bytes, by the line reader and by the chunk reader alike.
TEST_F(InputSourceTest, ProgressCountsTheFileBytesTaken) {
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += "caption " + std::to_string(i) + ":10.0.0.0-10.0.0.255\n";
    }
    for (const Compression kind : {Compression::Gzip, Compression::Xz}) {
        const std::string bytes = testing::compress(kind, text);
        // The file has to be far smaller than its text. Otherwise a count of decoded bytes could
        // pass for a count of file bytes.
        ASSERT_LT(bytes.size(), text.size() / 10);
        const std::string path = m_dir.write("list", bytes);
        {
            RunControl control;
            InputSource source = InputSource::open(path.c_str());
            LineReader reader(source, &control);
            std::string_view piece;
            while (reader.next(piece) == LineReader::Status::Piece) {
                // The count may run ahead of the pieces given out, but never past the size of the
                // file, or progress would exceed its whole.
                EXPECT_LE(control.bytesDone.load(), bytes.size());
            }
            // At the end each byte of the file is counted, those that carry no text included.
            EXPECT_EQ(control.bytesDone.load(), bytes.size());
        }
        {
            // A new control and a new source, because the count has to start at 0 and the first
            // source has been read to its end.
            RunControl control;
            InputSource source = InputSource::open(path.c_str());
            std::size_t decoded = 0;
            // Each chunk is reduced to its size and the sizes are added up as the results are
            // joined. The sum is in decoded bytes while bytesDone is in file bytes, so the two
            // checks below expect different numbers.
            const ReadStatus status = readInChunks<std::size_t>(
                source, &control, 4096, [](const Chunk& chunk) { return chunk.size; },
                [&](std::size_t size) { decoded += size; });
            EXPECT_EQ(status, ReadStatus::Done);
            EXPECT_EQ(decoded, text.size());
            EXPECT_EQ(control.bytesDone.load(), bytes.size());
        }
    }
}

// Why a read failed is kept with the failure, in words a system tool would use.
TEST_F(InputSourceTest, ReadErrorsSayWhy) {
    const std::string gzip = testing::compress(Compression::Gzip, kList);
    std::string badCrc = gzip;
    // The last 8 bytes of a gzip member are the checksum and then the length, so this changes one
    // bit of the checksum and leaves the data intact.
    badCrc[badCrc.size() - 8] = static_cast<char>(badCrc[badCrc.size() - 8] ^ 1);
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // Five bytes are enough to take BZh91 for a bzip2 stream, though a caption such as "BZh9 list"
    // is text. The xz case has five of the six bytes of its magic, without the closing NUL.
    const Case kCases[] = {
        {"crc", badCrc, "damaged gzip data: CRC mismatch"},
        {"cut", gzip.substr(0, gzip.size() / 2), "truncated gzip stream"},
        {"trailing", gzip + "x", "trailing bytes after the gzip data"},
        {"cut bzip2 magic", "BZh91", "truncated bzip2 stream"},
        {"cut xz magic", std::string("\xFD" "7zXZ", 5), "truncated xz stream"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        InputSource source = InputSource::open(m_dir.write("broken", c.bytes).c_str());
        ASSERT_TRUE(source.isOpen());
        LineReader reader(source);
        std::string_view piece;
        LineReader::Status status;
        // The pieces do not matter here. Text may come out before the error, as with the trailing
        // byte, so the reader is drained until its status changes.
        while ((status = reader.next(piece)) == LineReader::Status::Piece) {
        }
        EXPECT_EQ(status, LineReader::Status::Error);
        EXPECT_EQ(readErrorText(reader.error()), c.reason);
    }
    // A file that cannot be opened gives no reader to ask, so the reason is kept in the source
    // itself.
    const InputSource missing = InputSource::open((m_dir.path() / "missing").c_str());
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(readErrorText(missing.error()), "No such file or directory");
    EXPECT_EQ(readErrorText(InputSource::open(m_dir.path().c_str()).error()), "Is a directory");
}

}  // namespace
}  // namespace quillmere
