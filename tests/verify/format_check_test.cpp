// checkInputFile and classifyFormatLine: the verifier in each input format, with --strict, and on
// compressed files (whose line numbers are those of the decompressed text).
#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/ChunkReader.h"
#include "common/InputSource.h"
#include "common/LineReader.h"
#include "core/formats/FormatScan.h"
#include "tests/support/Compressed.h"
#include "tests/verify/verify_test_files.h"
#include "verify/FileChecker.h"

namespace quillmere {
namespace {

using Kind = LineErrorKind;

// Runs the checker on text written to a scratch file and compares what it found with an expected
// list. The findings are reduced to line and kind so that whole lists compare with one equality,
// while the form is read from the error list itself. Most tests spell out the expected findings;
// the last one computes them by reading the same file piece by piece, then demands the same result
// at each chunk size and thread count.
struct Finding {
    std::int64_t line;
    Kind kind;
    bool operator==(const Finding&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failed comparison prints
// readable findings; the kind appears as its number.
void PrintTo(const Finding& f, std::ostream* out) {
    *out << "{line " << f.line << ", kind " << static_cast<int>(f.kind) << "}";
}

// Follows the next pointers from the first node and keeps their order, so comparing the results
// also checks the order in which findings are listed. The form is dropped here.
std::vector<Finding> findingsOf(const LineErrorList& list) {
    std::vector<Finding> out;
    for (const LineError* node = list.first(); node != nullptr; node = node->next) {
        out.push_back({node->line, node->kind});
    }
    return out;
}

VerifyOptions optionsFor(InputFormat format, bool strict = false) {
    VerifyOptions options;
    options.input.format = format;
    options.strict = strict;
    return options;
}

class FormatCheckTest : public testing::ScratchFolderTest {
protected:
    // Starts with a fresh error list, so findings never add up between calls. The status is
    // checked with EXPECT, which lets the findings still be returned and compared after a failed
    // read.
    std::vector<Finding> check(std::string_view bytes, const VerifyOptions& options) {
        const std::string path = write("list.txt", bytes);
        LineErrorList list;
        EXPECT_EQ(checkInputFile(path.c_str(), list, options), ReadStatus::Done);
        return findingsOf(list);
    }
};

TEST_F(FormatCheckTest, StrictFindingsNameTheFormTheyHold) {
    struct Case {
        const char* name;
        std::string_view line;
        LineForm form;
    };
    // Most cases hold an address the list format does not take as an entry, and the form says
    // which other notation it is. An octet of 400 still counts as a single address, because the
    // form describes the shape and not the value; a range broken off after two octets has no form.
    const Case kCases[] = {
        {"single address", "Spammer:1.2.3.4\n", LineForm::SingleAddress},
        {"single address with blanks", "Spam mer : 1.2.3.4 \r\n", LineForm::SingleAddress},
        {"single address above 255", "x:1.2.3.400\n", LineForm::SingleAddress},
        {"DAT comma form", "1.2.3.4 , 1.2.3.9 , Org\n", LineForm::DatLine},
        {"bare address", "1.2.3.4\n", LineForm::CidrLine},
        {"bare address with comment", "1.2.3.4 # host\n", LineForm::CidrLine},
        {"IPv6 prefix", "2001:db8::/32\n", LineForm::Ipv6Line},
        {"IPv6 range with caption", "x:2001:db8::1-2001:db8::ff\n", LineForm::Ipv6Line},
        {"IPv4-mapped IPv6", "::ffff:1.2.3.4\n", LineForm::Ipv6Line},
        {"truncated range", "b:1.2.3.4-1.2\n", LineForm::None},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lineFormOf(c.line, "file"), c.form);
        // The valid entry in front puts the tested line second, so the expected line number 2 also
        // shows that the finding belongs to that line and that the entry yields none.
        const std::string path = write("list.txt", std::string("a:1.2.3.4-1.2.3.5\n") +
                                                       std::string(c.line));
        LineErrorList list;
        ASSERT_EQ(checkInputFile(path.c_str(), list, optionsFor(InputFormat::List, true)),
                  ReadStatus::Done);
        // Must be an ASSERT: with an empty list, the first() calls below would dereference null.
        ASSERT_EQ(list.count(), 1);
        EXPECT_EQ(list.first()->line, 2);
        EXPECT_EQ(list.first()->kind, Kind::SyntaxError);
        EXPECT_EQ(list.first()->form, c.form);
    }
    // Not IPv6: times, MAC addresses, words of hex letters.
    for (const char* line : {"at 12:30:45\n", "aa:bb:cc:dd:ee:ff\n", "cafe:babe\n", "::\n",
                             "Note:: see below\n", "::1\n"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(lineFormOf(line, "file"), LineForm::None);
    }
    // Without --strict nothing changes: the list checker's findings carry no form.
    LineErrorList list;
    // Both lines have forms that strict mode reports in the cases above, yet the plain check lists
    // nothing for them.
    const std::string path = write("list.txt", "2001:db8::/32\nSpammer:1.2.3.4\n");
    ASSERT_EQ(checkInputFile(path.c_str(), list, optionsFor(InputFormat::List)),
              ReadStatus::Done);
    EXPECT_EQ(list.count(), 0);
}

TEST_F(FormatCheckTest, StrictListReportsWhatTheExportWouldSkip) {
    const std::string list =
        "a:1.2.3.4-1.2.3.5\n"  // 1 an entry
        "Spammer:1.2.3.4\n"    // 2 a single address
        "b:1.2.3.4-1.2\n"      // 3 a truncated range
        "just text\n"          // 4 nothing
        "c:1.2.3.4 5.6.7.8\n"  // 5 the list checker's own finding
        "d:10.0.0.0/8\n";      // 6 an entry (lenient) that the checker calls repairable
    EXPECT_EQ(check(list, optionsFor(InputFormat::List)),
              (std::vector<Finding>{{5, Kind::SyntaxError}, {6, Kind::RepairableSyntax}}));
    EXPECT_EQ(check(list, optionsFor(InputFormat::List, true)),
              (std::vector<Finding>{{2, Kind::SyntaxError},
                                    {3, Kind::SyntaxError},
                                    {5, Kind::SyntaxError},
                                    {6, Kind::RepairableSyntax}}));
}

TEST_F(FormatCheckTest, OtherFormatsReportAddressLinesTheyCannotRead) {
    struct Case {
        const char* name;
        InputFormat format;
        std::string bytes;
        std::vector<Finding> findings;
    };
    const Case kCases[] = {
        {"dat",
         InputFormat::Dat,
         "# comment 1.2.3.4\n001.002.003.004 - 001.002.003.005 , 000 , ok\n"
         "1.2.3.4 - 1.2.3.5 , 200 , allowed\nbroken 1.2.3.4\n1.2.3.999 - 1.2.3.5 , 0 , x\n"
         "no address here\n",
         {{4, Kind::SyntaxError}, {5, Kind::IllegalAddress}}},
        {"cidr",
         InputFormat::Cidr,
         "; c\n10.0.0.0/8\n10.0.0.0/40\nhost 1.2.3.4\n1.2.3.4 # fine\n",
         {{3, Kind::IllegalAddress}, {4, Kind::SyntaxError}}},
        {"auto",
         InputFormat::Auto,
         "# a:1.2.3.4\nSpammer:1.2.3.4\n1.2.3.4 - 1.2.3.5 , 0 , d\n10.0.0.0/8\nx 1.2.3.4 y\n",
         {{5, Kind::SyntaxError}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.bytes, optionsFor(c.format)), c.findings);
    }
}

TEST_F(FormatCheckTest, LineNumbersOfTheDecompressedText) {
    // The first member ends without a line break, yet the first line of the second is number 3:
    // numbering runs on across members, and the two lines are not joined.
    const std::string zip = testing::zipArchive(
        {{"a.txt", "a:1.2.3.4-1.2.3.5\nb:1.2.3.4 5.6.7.8"}, {"b.txt", "c:9.9.9.9 1.1.1.1\n"}});
    EXPECT_EQ(check(zip, optionsFor(InputFormat::List)),
              (std::vector<Finding>{{2, Kind::SyntaxError}, {3, Kind::SyntaxError}}));
    // Only the third line holds an address, and as a single address it is found only in strict
    // mode. That is why the plain check of the same bytes below must find nothing.
    const std::string gzip = testing::compress(testing::Compression::Gzip, "x\ny\nz:1.2.3.4\n");
    EXPECT_EQ(check(gzip, optionsFor(InputFormat::List, true)),
              (std::vector<Finding>{{3, Kind::SyntaxError}}));
    // The list checker's fast path reads it too, with the same numbers.
    const std::string path = write("list.gz", gzip);
    LineErrorList list;
    EXPECT_EQ(checkListFile(path.c_str(), list), ReadStatus::Done);
    EXPECT_TRUE(findingsOf(list).empty());
    // A gzip stream ends with an 8-byte trailer of checksum and length. Dropping 3 bytes damages
    // only that trailer, so the read must fail although the compressed text itself is whole.
    const std::string cut = write("cut.gz", gzip.substr(0, gzip.size() - 3));
    EXPECT_EQ(checkListFile(cut.c_str(), list), ReadStatus::ReadFailed);
}

// In every format but the list, the checker reads through the entry reader in parallel chunks:
// its findings are those of judging the pieces one after another with classifyFormatLine (a cut
// piece: a syntax error when it holds an address), at every chunk size and thread count.
TEST_F(FormatCheckTest, OtherFormatsFindTheSameInEveryChunkAndThread) {
    std::string text;
    // Repeating the block moves the same lines to new offsets, so chunk ends fall at different
    // places in them.
    for (int i = 0; i < 20; ++i) {
        text += "001.002.003.004 - 001.002.003.010 , 000 , DAT\n";
        text += "003.000.000.000 - 003.000.000.255 , 200 , allowed\n";
        text += "10.1.2.3/8\n10.1.2.3/40\n1.2.3.999\n# 1.2.3.4\nword 5.6.7.8 word\n\n";
        text += "x:1.2.3.4-1.2.3.5\r" + std::string(1500, 'c') + " 9.9.9.9\n";
        // The address starts after 1,018 bytes, so a read of 1,023 ends behind "1.2.3" and leaves
        // ".4" to the next piece. Neither piece holds the whole address.
        text += std::string(1017, 'd') + " 1.2.3.4\n";
    }
    const std::string path = write("hostile.txt", text);
    for (const InputFormat format : {InputFormat::Dat, InputFormat::Cidr, InputFormat::Auto}) {
        // The reference: one piece at a time.
        std::vector<Finding> expected;
        InputSource source = InputSource::open(path.c_str());
        LineReader reader(source);
        std::string_view piece;
        std::int64_t line = 0;
        while (reader.next(piece) == LineReader::Status::Piece) {
            // Counts pieces, not line breaks: a line read in two pieces takes two numbers, and the
            // checker has to number its findings the same way.
            ++line;
            if (reader.lastPieceCut()) {
                if (scan::holdsAddressToken(piece)) {
                    expected.push_back({line, Kind::SyntaxError});
                }
            } else if (const auto kind =
                           classifyFormatLine(piece, optionsFor(format), fileCaptionOf(path))) {
                expected.push_back({line, *kind});
            }
        }
        // Without this, a checker that finds nothing would pass against an empty reference.
        ASSERT_FALSE(expected.empty());
        for (const int threads : {1, 8}) {
            // The arena limits how many threads the work inside execute can use, so one thread and
            // eight are compared with the same reference.
            oneapi::tbb::task_arena arena(threads);
            arena.execute([&] {
                // Chunks of 1 and 9 bytes end inside lines all the time, 1,023 equals the longest
                // piece, and 4,096 spans several lines.
                for (const std::size_t chunk : {kDefaultChunkBytes, std::size_t{1}, std::size_t{9},
                                                std::size_t{1023}, std::size_t{4096}}) {
                    // A named object, so that it lives until the end of this pass; a temporary
                    // would be gone before the check runs.
                    const ChunkBytesForTests chunks(chunk);
                    LineErrorList list;
                    // A failed ASSERT leaves only this lambda, so the remaining thread counts and
                    // formats still run.
                    ASSERT_EQ(checkInputFile(path.c_str(), list, optionsFor(format)),
                              ReadStatus::Done);
                    EXPECT_EQ(findingsOf(list), expected)
                        << inputFormatRow(format).name << ", chunks of " << chunk << ", " << threads
                        << " threads";
                }
            });
        }
    }
}

}  // namespace
}  // namespace quillmere
