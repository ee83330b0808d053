/*
 * Writes short byte strings to a scratch file and checks how LineReader cuts them into pieces,
 * which status ends the reading, and which pieces it flags as cut. The flow is the same in most
 * tests: the fixture writes the bytes, InputFile opens them, and next() is called until it returns
 * something other than Piece. A piece holds at most 1,023 bytes of the file, its line feed
 * included, so the cases gather around that length. The last tests cover paths that do not open
 * and a read that fails, which has to stay distinct from the end of the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/LineReader.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

struct Pieces {
    std::vector<std::string> texts;
    // The status that ended the loop, so it is never Piece; callers check it to tell a full read
    // from a failed one.
    LineReader::Status last;
};

Pieces readAll(const char* path) {
    const InputFile file = InputFile::open(path);
    EXPECT_TRUE(file.isOpen()) << path;
    LineReader reader(file);
    Pieces result;
    std::string_view text;
    while ((result.last = reader.next(text)) == LineReader::Status::Piece) {
        // Copies the bytes, because text is only a view and the reader is gone once this function
        // returns.
        result.texts.emplace_back(text);
    }
    return result;
}

class LineReaderTest : public ::testing::Test {
protected:
    // Every call uses the same file name, so a case has to be read before the next one is written.
    std::string write(const std::string& bytes) { return m_dir.write("list.txt", bytes); }

    testing::ScratchDir m_dir;
};

TEST_F(LineReaderTest, CutsPiecesLikeBoundedLineReads) {
    // With its line feed, 1,022 fills a piece exactly and 1,023 is one byte too many. 1,500 splits
    // into 1,023 and 477 plus the line feed.
    const std::string l1022(1022, 'a');
    const std::string l1023(1023, 'b');
    const std::string l1500(1500, 'c');
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> pieces;
    };
    const Case kCases[] = {
        {"empty file", "", {}},
        {"no final line feed", "x:1.2.3.4-5.6.7.8", {"x:1.2.3.4-5.6.7.8"}},
        {"crlf kept", "a\r\nb\r\n", {"a\r\n", "b\r\n"}},
        {"lone cr does not end a piece", "a\rb\n", {"a\rb\n"}},
        {"1022 + lf is one piece", l1022 + "\nz", {l1022 + "\n", "z"}},
        {"1023 + lf is two pieces", l1023 + "\nz", {l1023, "\n", "z"}},
        {"1500 is two pieces", l1500 + "\n", {l1500.substr(0, 1023), l1500.substr(1023) + "\n"}},
        {"text ends at nul", std::string("ab\0cd\nef", 8), {"ab", "ef"}},
        {"blank lines", "\n\n\n", {"\n", "\n", "\n"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Pieces got = readAll(write(c.bytes).c_str());
        EXPECT_EQ(got.last, LineReader::Status::End);
        EXPECT_EQ(got.texts, c.pieces);
    }
}

// A piece is cut when the limit ended it inside a line: 1,023 bytes, no line feed, and more of
// the file after it. The file's last piece never is.
TEST_F(LineReaderTest, CutPiecesAreFlagged) {
    const std::string l1022(1022, 'a');
    const std::string l1023(1023, 'b');
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<bool> cut;  // per piece
    };
    // The limit counts bytes of the file, not of the text handed out: in the nul case the first
    // piece takes 10 + 1 + 1,012 bytes and is cut, though its text would end after 10.
    const Case kCases[] = {
        {"1022 + lf: whole", l1022 + "\n", {false}},
        {"1023 + lf: cut before the line feed", l1023 + "\n", {true, false}},
        {"1023 + cr lf: cut before the cr", l1022 + "\r\n", {true, false}},
        {"1023 at the end of the file: whole", l1023, {false}},
        {"1024 at the end of the file", l1023 + "x", {true, false}},
        {"2046 at the end: the second piece ends the file", l1023 + l1023, {true, false}},
        {"3000 then a line", std::string(3000, 'c') + "\nz\n", {true, true, false, false}},
        {"nul inside a cut piece", std::string(10, 'd') + std::string(1, '\0') + l1023,
         {true, false}},
        {"cr-only line ends", std::string(1500, '\r'), {true, false}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const InputFile file = InputFile::open(write(c.bytes).c_str());
        ASSERT_TRUE(file.isOpen());
        LineReader reader(file);
        std::vector<bool> cut;
        std::string_view text;
        while (reader.next(text) == LineReader::Status::Piece) {
            cut.push_back(reader.lastPieceCut());
        }
        EXPECT_EQ(cut, c.cut);
        EXPECT_FALSE(reader.lastPieceCut());
    }
}

TEST_F(LineReaderTest, PiecesAcrossBlockBoundaries) {
    // Lines of varied length over several read blocks must come out whole and in order.
    std::string bytes;
    std::vector<std::string> expected;
    // Lengths run from 0 to 96 and letters from a to z, so the pair repeats only after 2,522 lines
    // and lost or swapped lines show up. The file comes to about 1.96 million bytes.
    for (int i = 0; i < 40000; ++i) {
        std::string line(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
        line += "\n";
        bytes += line;
        expected.push_back(line);
    }
    const Pieces got = readAll(write(bytes).c_str());
    EXPECT_EQ(got.last, LineReader::Status::End);
    EXPECT_EQ(got.texts, expected);
}

TEST_F(LineReaderTest, UnopenablePathsFail) {
    EXPECT_FALSE(InputFile::open("").isOpen());
    EXPECT_FALSE(InputFile::open(nullptr).isOpen());
    EXPECT_FALSE(InputFile::open(m_dir.file("missing.txt").c_str()).isOpen());
    EXPECT_FALSE(InputFile::open(m_dir.path().c_str()).isOpen());
}

TEST(LineReader, ReadErrorIsNotEndOfFile) {
    // /proc/self/mem opens, but reading at offset 0 fails (nothing is mapped there).
    const InputFile file = InputFile::open("/proc/self/mem");
    ASSERT_TRUE(file.isOpen());
    LineReader reader(file);
    std::string_view text;
    EXPECT_EQ(reader.next(text), LineReader::Status::Error);
    // The error is sticky: asking again must not turn it into End.
    EXPECT_EQ(reader.next(text), LineReader::Status::Error);
}

}  // namespace
}  // namespace quillmere
