// checkListFile and LineErrorList: what can be opened and read, how pieces are numbered, and the
// list's invariants across resets.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/Threads.h"
#include "tests/verify/verify_test_files.h"
#include "verify/FileChecker.h"

namespace quillmere {
namespace {

using Kind = LineErrorKind;

struct Finding {
    std::int64_t line;
    Kind kind;
    bool operator==(const Finding&) const = default;
};

void PrintTo(const Finding& f, std::ostream* out) {
    *out << "{line " << f.line << ", kind " << static_cast<int>(f.kind) << "}";
}

// The findings by following `next` from first(); checks that the walk ends at last().
std::vector<Finding> findingsOf(const LineErrorList& list) {
    std::vector<Finding> out;
    const LineError* last = nullptr;
    for (const LineError* node = list.first(); node != nullptr; node = node->next) {
        out.push_back({node->line, node->kind});
        last = node;
    }
    EXPECT_EQ(last, list.last());
    EXPECT_EQ(static_cast<std::int64_t>(out.size()), list.count());
    return out;
}

class FileCheckerTest : public testing::ScratchFolderTest {};

TEST_F(FileCheckerTest, FilesThatCannotBeOpenedLeaveTheListUntouched) {
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"missing", folder() + "/missing.txt"},
        {"empty path", ""},
        {"directory", folder()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineErrorList list;
        EXPECT_EQ(checkListFile(c.path.c_str(), list), ReadStatus::OpenFailed);
        EXPECT_EQ(list.count(), 0);
        EXPECT_EQ(list.last(), nullptr);
        EXPECT_EQ(list.first(), nullptr);
    }
}

// /proc/self/mem opens, but reading at offset 0 (unmapped) fails: the file is not known to its
// end, which is not the same as an empty file.
TEST_F(FileCheckerTest, ReadErrorIsNotEndOfFile) {
    LineErrorList list;
    EXPECT_EQ(checkListFile("/proc/self/mem", list), ReadStatus::ReadFailed);
    EXPECT_EQ(list.count(), 0);
}

struct ContentCase {
    const char* name;
    std::string bytes;
    std::vector<Finding> findings;
};

std::string repeated(char c, std::size_t n) { return std::string(n, c); }

std::vector<ContentCase> contentCases() {
    const std::string bad = "x:1.2.3.4 5.6.7.8\n";
    const std::string reversed = "x:5.6.7.8-1.2.3.4\n";
    const std::string good = "Some range:1.2.3.4-1.2.3.255\n";
    const std::string nul(1, '\0');
    std::vector<ContentCase> cases = {
        {"empty file", "", {}},
        {"one valid entry, no final line feed", "Some range:1.2.3.4-1.2.3.255", {}},
        {"third line a syntax error", good + good + bad + good, {{3, Kind::SyntaxError}}},
        {"every kind, in file order",
         reversed + "1.2.3.4-5.6.7.8\n" + bad + "# comment\n",
         {{1, Kind::IllegalAddress}, {2, Kind::RepairableSyntax}, {3, Kind::SyntaxError}}},
        {"last line without line feed", good + "x:1.2.3.0/33", {{2, Kind::SyntaxError}}},
        {"CR LF line ends",
         "a:1.2.3.4-5.6.7.8\r\nb:1.2.3.4 - 5.6.7.8 \r\nc:1.2.3.4 x\r\n"
         "d:9.9.9.9-1.1.1.1\r\n",
         {{4, Kind::IllegalAddress}}},
        {"a lone CR does not end a read", "a:1.2.3.4-5.6.7.8\rb:9.9.9.9-1.1.1.1\n", {}},
        // The text of a read ends at its first NUL.
        {"NUL hides the rest of a read",
         "x:1.2.3.4-5.6.7.8" + nul + "junk\n#" + nul + " 1.2.3.4 5.6.7.8\n" + bad,
         {{3, Kind::SyntaxError}}},
        {"NUL cuts a range", "1.2.3.4" + nul + "-5.6.7.8\n", {}},
        // 1,022 characters and the line feed: one read.
        {"line of 1,022 characters",
         "x:1.2.3.4 5.6.7.8" + repeated(' ', 1005) + "\n" + bad,
         {{1, Kind::SyntaxError}, {2, Kind::SyntaxError}}},
        // 1,023 characters: the line feed is a read of its own, so the next line is n + 2.
        {"line of 1,023 characters",
         "x:1.2.3.4 5.6.7.8" + repeated(' ', 1006) + "\n" + bad,
         {{1, Kind::SyntaxError}, {3, Kind::SyntaxError}}},
        // The range stands after the 1,023rd character: the second piece holds it alone.
        {"line of 1,500 characters, range in the second piece",
         repeated('a', 1500 - 17) + "x:5.6.7.8-1.2.3.4\n" + bad,
         {{2, Kind::IllegalAddress}, {3, Kind::SyntaxError}}},
        // A range cut by the piece boundary: neither piece holds it whole.
        {"range cut by the piece boundary",
         repeated('a', 1015) + "x:1.2.3.4-5.6.7.8\n" + bad,
         {{3, Kind::SyntaxError}}},
        // A cut read (the limit ended it inside a line) with an entry at its end, sound or not,
        // or any other finding, is a syntax error: the entry written may be another.
        {"cut read: sound entry at the cut",
         repeated('C', 1006) + ":1.2.3.4-1.2.3.255\n" + bad,
         {{1, Kind::SyntaxError}, {3, Kind::SyntaxError}}},
        {"cut read: repairable at the cut", repeated('C', 1010) + ":10.20.30.0/24\n",
         {{1, Kind::SyntaxError}}},
        {"cut read: illegal at the cut", repeated('C', 1006) + ":9.2.3.4-1.2.3.255\n",
         {{1, Kind::SyntaxError}}},
        {"cut read: whole entry before the line feed", repeated('C', 1007) + ":1.2.3.4-1.2.3.5\n",
         {{1, Kind::SyntaxError}}},
        {"cut read: nothing address-like", repeated('C', 1500) + "\n" + bad,
         {{3, Kind::SyntaxError}}},
        {"1,023 bytes that end the file: whole", repeated('C', 1007) + ":1.2.3.4-1.2.3.5", {}},
        {"numbering after two long lines",
         repeated('#', 2100) + "\n" + repeated('#', 1023) + "\n" + bad,
         {{6, Kind::SyntaxError}}},
    };
    ContentCase many{"100 bad lines", "", {}};
    for (std::int64_t line = 1; line <= 100; ++line) {
        many.bytes += bad;
        many.findings.push_back({line, Kind::SyntaxError});
    }
    cases.push_back(many);
    return cases;
}

TEST_F(FileCheckerTest, FindingsAndLineNumbers) {
    for (const ContentCase& c : contentCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = write("list.txt", c.bytes);
        LineErrorList list;
        EXPECT_EQ(checkListFile(path.c_str(), list), ReadStatus::Done);
        EXPECT_EQ(findingsOf(list), c.findings);
    }
}

// The same cases read in chunks of every small size that cuts them somewhere else, judged at
// several thread counts: the same findings with the same numbers.
TEST_F(FileCheckerTest, FindingsAndLineNumbersInSmallChunks) {
    for (const ContentCase& c : contentCases()) {
        const std::string path = write("list.txt", c.bytes);
        for (const std::size_t chunk : {1ul, 7ul, 64ul, 1023ul, 1024ul, 5000ul}) {
            for (const unsigned threads : {1u, 2u, 3u, 8u, availableCores()}) {
                SCOPED_TRACE(::testing::Message() << c.name << " chunk " << chunk << " threads "
                                                  << threads);
                LineErrorList list;
                RunThreads arena(threads);
                EXPECT_EQ(arena.run([&] {
                    return checkListFileInChunks(path.c_str(), list, nullptr, chunk);
                }),
                          ReadStatus::Done);
                EXPECT_EQ(findingsOf(list), c.findings);
            }
        }
    }
}

TEST_F(FileCheckerTest, FindingsAreAppendedAfterTheTail) {
    const std::string first = write("a.txt", "x:1.2.3.4 5.6.7.8\n");
    const std::string second = write("b.txt", "\n1.2.3.4-5.6.7.8\n");
    LineErrorList list;
    ASSERT_EQ(checkListFile(first.c_str(), list), ReadStatus::Done);
    ASSERT_EQ(checkListFile(second.c_str(), list), ReadStatus::Done);
    EXPECT_EQ(findingsOf(list),
              (std::vector<Finding>{{1, Kind::SyntaxError}, {2, Kind::RepairableSyntax}}));
}

TEST_F(FileCheckerTest, ResetEmptiesTheListForTheNextFile) {
    std::string many;
    for (int i = 0; i < 300; ++i) {
        many += "1.2.3.4/24\n";
    }
    const std::string first = write("a.txt", many);
    const std::string second = write("b.txt", "x:9.9.9.9-1.1.1.1\n");
    LineErrorList list;
    ASSERT_EQ(checkListFile(first.c_str(), list), ReadStatus::Done);
    ASSERT_EQ(list.count(), 300);
    resetLineErrorList(list);
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.last(), nullptr);
    EXPECT_EQ(list.count(), 0);
    ASSERT_EQ(checkListFile(second.c_str(), list), ReadStatus::Done);
    EXPECT_EQ(findingsOf(list), (std::vector<Finding>{{1, Kind::IllegalAddress}}));
}

// The pool's first block holds 32 findings and each new block twice the last; a reset releases
// them all and starts again from 32.
TEST(LineErrorListPool, FirstBlockOf32Doubling) {
    LineErrorList list;
    EXPECT_EQ(list.nextBlockSize(), 32u);
    for (int i = 1; i <= 32; ++i) {
        appendLineError(list, i, Kind::SyntaxError);
    }
    EXPECT_EQ(list.nextBlockSize(), 64u);
    appendLineError(list, 33, Kind::SyntaxError);
    EXPECT_EQ(list.nextBlockSize(), 128u);
    resetLineErrorList(list);
    EXPECT_EQ(list.nextBlockSize(), 32u);
}

// Line numbers past 2^31 are kept whole (a file that long is too big to write in a test).
TEST(LineErrorListPool, SixtyFourBitLineNumbers) {
    LineErrorList list;
    appendLineError(list, std::int64_t{3'000'000'000}, Kind::RepairableSyntax);
    EXPECT_EQ(findingsOf(list), (std::vector<Finding>{{3'000'000'000, Kind::RepairableSyntax}}));
}

}  // namespace
}  // namespace quillmere
