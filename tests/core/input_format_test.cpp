/*
 * Feeds single lines to the line grammars and small files to the loaders, and compares the kinds,
 * ranges, captions and line counts that come back. The grammar tests are tables whose rows hold a
 * line and its expected result, run through a grammar by one shared helper. The loader tests write
 * files to a scratch directory, load them into a store or a vector of ranges, and look at the
 * entries, the allow ranges kept apart from them, and the tally. The same line may give another
 * kind or range in the auto table than in the table of a single format.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/formats/CidrGrammar.h"
#include "core/formats/DatGrammar.h"
#include "core/formats/InputFormat.h"
#include "core/InputLoader.h"
#include "core/formats/LineTally.h"
#include "core/store/ListLoader.h"
#include "core/RangeExport.h"
#include "io_test_files.h"
#include "tests/support/Compressed.h"

namespace quillmere {
namespace {

// One row of a grammar table. Caption and range may be left out for Comment, Illegal and None,
// since check does not compare them for those kinds.
struct Case {
    const char* name;
    std::string_view line;
    LineKind kind;
    std::string_view caption = {};
    PackedRange range = 0;
};

// Packs two dotted addresses, the first four octets being the start and the last four the end. The
// ends are not put in order here, which the reversed DAT row relies on.
constexpr PackedRange range(unsigned a, unsigned b, unsigned c, unsigned d, unsigned e, unsigned f,
                            unsigned g, unsigned h) {
    return makeRange(makeAddress(a, b, c, d), makeAddress(e, f, g, h));
}

// Runs every row through the grammar with "file" as the file's caption, so an expected caption of
// "file" means that the line brought none of its own. The trace names the row that fails.
void check(LineGrammar grammar, std::span<const Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedLine got = grammar(c.line, "file");
        EXPECT_EQ(got.kind, c.kind);
        // An allow line carries a range that matters as much as a record's, but its caption is not
        // compared: the "friends" row has an empty caption in the table only because none is
        // needed.
        if (c.kind == LineKind::Record || c.kind == LineKind::Allow) {
            EXPECT_EQ(got.range, c.range);
        }
        if (c.kind == LineKind::Record) {
            EXPECT_EQ(got.caption, c.caption);
        }
    }
}

TEST(DatGrammar, Lines) {
    // The field after the range counts as a level only if it is all digits: 127 is a level,
    // "12monkeys" is a description. Levels up to 127 block and 128 or more allow, also
    // 99999999999, which does not fit in 32 bits. An octet of 256 makes the line Illegal, while
    // one of four digits, as 0001, means that the line is not of this form at all and gives None.
    const Case kCases[] = {
        {"emule line", "001.009.096.105 - 001.009.096.105 , 000 , Some organization\r\n",
         LineKind::Record, "Some organization", range(1, 9, 96, 105, 1, 9, 96, 105)},
        {"no padding, no blanks", "1.2.3.4-5.6.7.8,100,Org\n", LineKind::Record, "Org",
         range(1, 2, 3, 4, 5, 6, 7, 8)},
        {"commas after the second stay", "1.2.3.4 - 1.2.3.5 , 0 , Acme, Inc., Ltd \n",
         LineKind::Record, "Acme, Inc., Ltd", range(1, 2, 3, 4, 1, 2, 3, 5)},
        {"no level", "1.2.3.4 - 1.2.3.5 , Acme\n", LineKind::Record, "Acme",
         range(1, 2, 3, 4, 1, 2, 3, 5)},
        {"a level and no description", "1.2.3.4 - 1.2.3.5 , 127\n", LineKind::Record, "",
         range(1, 2, 3, 4, 1, 2, 3, 5)},
        {"nothing after the range", "1.2.3.4 - 1.2.3.5\n", LineKind::Record, "",
         range(1, 2, 3, 4, 1, 2, 3, 5)},
        {"digits starting a description", "1.2.3.4 - 1.2.3.5 , 12monkeys\n", LineKind::Record,
         "12monkeys", range(1, 2, 3, 4, 1, 2, 3, 5)},
        {"comma form", "1.2.3.4 , 1.2.3.9 , Org, Two\n", LineKind::Record, "Org, Two",
         range(1, 2, 3, 4, 1, 2, 3, 9)},
        {"reversed kept", "9.9.9.9 - 1.1.1.1 , 0 , r\n", LineKind::Record, "r",
         range(9, 9, 9, 9, 1, 1, 1, 1)},
        {"level 128 allows", "1.2.3.4 - 1.2.3.5 , 128 , friends\n", LineKind::Allow, "",
         range(1, 2, 3, 4, 1, 2, 3, 5)},
        {"level 255 allows", "1.2.3.4-1.2.3.5,255,x\n", LineKind::Allow, "",
         range(1, 2, 3, 4, 1, 2, 3, 5)},
        {"a very long level allows", "1.2.3.4-1.2.3.5,99999999999,x\n", LineKind::Allow, "",
         range(1, 2, 3, 4, 1, 2, 3, 5)},
        {"hash comment", "  # 1.2.3.4 - 1.2.3.5 , 0 , x\n", LineKind::Comment},
        {"slash comment", "// 1.2.3.4 - 1.2.3.5 , 0 , x\n", LineKind::Comment},
        {"octet above 255", "1.2.3.256 - 1.2.3.5 , 0 , x\n", LineKind::Illegal},
        {"four digits", "1.2.3.0001 - 1.2.3.5 , 0 , x\n", LineKind::None},
        {"list line", "x:1.2.3.4-1.2.3.5\n", LineKind::None},
        {"junk after the range", "1.2.3.4 - 1.2.3.5 x\n", LineKind::None},
        {"empty", "\n", LineKind::None},
    };
    check(&parseDatLine, kCases);
}

// Lines without the level column, or with nothing after the range, against the rules of the DAT
// readers of peer programs, each read from its parser: eMule scans "%u.%u.%u.%u - %u.%u.%u.%u ,
// %u , %n" and takes a line of eight numbers with its default level 100, which blocks;
// qBittorrent splits at commas, takes a second field as the level only when there is one, and
// blocks the range of the first; Transmission needs " - " and then " , " after the last address.
// Ours follows the two that block: a range with nothing after it, or with a description and no
// level, is an entry, its caption the description or empty. The comma form is ours alone.
TEST(DatGrammar, LinesWithoutTheLevelAgainstPeers) {
    // A line with our expected result, and for each peer program whether it blocks the range.
    struct PeerCase {
        Case ours;
        bool emuleBlocks;
        bool qbittorrentBlocks;
        bool transmissionBlocks;
    };
    // In the last row the field between the commas is empty and so is no level; everything after
    // the first comma becomes the caption, which is why it reads ", Acme".
    const PeerCase kCases[] = {
        {{"nothing after the range", "1.2.3.4 - 1.2.3.5\n", LineKind::Record, "",
          range(1, 2, 3, 4, 1, 2, 3, 5)},
         true, true, false},
        {{"nothing after the range, no blanks", "1.2.3.4-1.2.3.5\r\n", LineKind::Record, "",
          range(1, 2, 3, 4, 1, 2, 3, 5)},
         true, true, false},
        {{"a description and no level", "1.2.3.4 - 1.2.3.5 , Acme\n", LineKind::Record, "Acme",
          range(1, 2, 3, 4, 1, 2, 3, 5)},
         true, true, true},
        {{"a level and no description", "1.2.3.4 - 1.2.3.5 , 100\n", LineKind::Record, "",
          range(1, 2, 3, 4, 1, 2, 3, 5)},
         true, true, true},
        {{"an empty level field", "1.2.3.4 - 1.2.3.5 , , Acme\n", LineKind::Record, ", Acme",
          range(1, 2, 3, 4, 1, 2, 3, 5)},
         true, true, true},
    };
    for (const PeerCase& c : kCases) {
        SCOPED_TRACE(c.ours.name);
        // The expectation is tied to the majority: a row may say Record only if two or more peers
        // block. The first row has eMule and qBittorrent but not Transmission, which makes 2 and
        // is enough. A new row that goes against the majority fails here before the grammar is
        // even called.
        const int peersBlocking = int{c.emuleBlocks} + int{c.qbittorrentBlocks} +
                                  int{c.transmissionBlocks};
        EXPECT_EQ(c.ours.kind == LineKind::Record, peersBlocking >= 2);
        // check takes a span, so the single row is passed as a span of length one over its own
        // storage.
        check(&parseDatLine, std::span<const Case>(&c.ours, 1));
    }
}

TEST(CidrGrammar, Lines) {
    const Case kCases[] = {
        {"prefix", "10.0.0.0/8\n", LineKind::Record, "file", range(10, 0, 0, 0, 10, 255, 255, 255)},
        {"host bits taken down, as iprange", "10.1.2.3/8\n", LineKind::Record, "file",
         range(10, 0, 0, 0, 10, 255, 255, 255)},
        {"whole space", "0.0.0.0/0\n", LineKind::Record, "file",
         range(0, 0, 0, 0, 255, 255, 255, 255)},
        {"/32", "255.255.255.255/32\n", LineKind::Record, "file",
         range(255, 255, 255, 255, 255, 255, 255, 255)},
        {"/31", "1.2.3.5/31\n", LineKind::Record, "file", range(1, 2, 3, 4, 1, 2, 3, 5)},
        {"single address with comment", " 192.168.1.1   # one host \r\n", LineKind::Record,
         "one host", range(192, 168, 1, 1, 192, 168, 1, 1)},
        {"empty comment gives the file", "1.2.3.4 #\n", LineKind::Record, "file",
         range(1, 2, 3, 4, 1, 2, 3, 4)},
        {"range with blanks", "1.2.3.4 - 1.2.3.9\n", LineKind::Record, "file",
         range(1, 2, 3, 4, 1, 2, 3, 9)},
        {"hash comment line", "# 10.0.0.0/8\n", LineKind::Comment},
        {"semicolon comment line", "; 10.0.0.0/8\n", LineKind::Comment},
        {"prefix above 32", "10.0.0.0/33\n", LineKind::Illegal},
        {"three-digit prefix", "10.0.0.0/100\n", LineKind::None},
        {"octet above 255", "10.0.0.300\n", LineKind::Illegal},
        {"caption in front", "x 10.0.0.0/8\n", LineKind::None},
        {"junk behind", "10.0.0.0/8 x\n", LineKind::None},
    };
    check(&parseCidrLine, kCases);
}

TEST(SingleAddressGrammar, Lines) {
    const Case kCases[] = {
        {"caption and address", "Spammer:1.2.3.4\n", LineKind::Record, "Spammer",
         range(1, 2, 3, 4, 1, 2, 3, 4)},
        {"blanks around the address", "Spam mer : 1.2.3.4 \r\n", LineKind::Record, "Spam mer ",
         range(1, 2, 3, 4, 1, 2, 3, 4)},
        {"colons in the caption", "a:b:1.2.3.4\n", LineKind::Record, "a:b",
         range(1, 2, 3, 4, 1, 2, 3, 4)},
        {"empty caption", ":1.2.3.4\n", LineKind::Record, "", range(1, 2, 3, 4, 1, 2, 3, 4)},
        {"illegal", "x:1.2.3.400\n", LineKind::Illegal},
        {"no colon", "x 1.2.3.4\n", LineKind::None},
        {"four-digit octet", "x:1.2.3.4444\n", LineKind::None},
        {"a range is not this grammar's", "x:1.2.3.4-1.2.3.5\n", LineKind::None},
    };
    check(&parseSingleAddressLine, kCases);
}

TEST(AutoGrammar, TriesListThenDatThenCidrThenSingleAddress) {
    const Case kCases[] = {
        {"list", "Net:1.2.3.4-1.2.3.255\n", LineKind::Record, "Net",
         range(1, 2, 3, 4, 1, 2, 3, 255)},
        {"lenient list", "Net 10.0.0.0/8\n", LineKind::Record, "Net",
         range(10, 0, 0, 0, 10, 255, 255, 255)},
        {"dat", "001.009.096.105 - 001.009.096.105 , 000 , Org\n", LineKind::Record, "Org",
         range(1, 9, 96, 105, 1, 9, 96, 105)},
        {"dat allow", "1.2.3.4 - 1.2.3.5 , 200 , ok\n", LineKind::Allow, "",
         range(1, 2, 3, 4, 1, 2, 3, 5)},
        {"cidr with comment", "10.0.0.0/8 # private\n", LineKind::Record, "private",
         range(10, 0, 0, 0, 10, 255, 255, 255)},
        {"bare address", "1.2.3.4\n", LineKind::Record, "file", range(1, 2, 3, 4, 1, 2, 3, 4)},
        {"single address", "Spammer:1.2.3.4\n", LineKind::Record, "Spammer",
         range(1, 2, 3, 4, 1, 2, 3, 4)},
        // A prefix line without a caption is a CIDR line: the file's caption, as for a bare
        // address, and its address taken down to its network, as the cidr format takes it.
        {"bare prefix is a cidr line", "10.0.0.0/8\n", LineKind::Record, "file",
         range(10, 0, 0, 0, 10, 255, 255, 255)},
        {"bare prefix loses its host bits", "10.5.6.7/8\n", LineKind::Record, "file",
         range(10, 0, 0, 0, 10, 255, 255, 255)},
        {"blanks are no caption", " \t10.5.6.7/8 \r\n", LineKind::Record, "file",
         range(10, 0, 0, 0, 10, 255, 255, 255)},
        {"bare /32", "10.5.6.7/32\n", LineKind::Record, "file", range(10, 5, 6, 7, 10, 5, 6, 7)},
        {"bare /0", "10.5.6.7/0\n", LineKind::Record, "file",
         range(0, 0, 0, 0, 255, 255, 255, 255)},
        // A loose prefix that only the list grammar reads keeps its empty caption.
        {"bare prefix with a backslash", "10.5.6.7\\24\n", LineKind::Record, "",
         range(10, 5, 6, 0, 10, 5, 6, 255)},
        {"a caption keeps the list rule", "x:10.5.6.7/8\n", LineKind::Record, "x",
         range(10, 5, 6, 7, 10, 255, 255, 255)},
        {"a lenient caption keeps the list rule", "Net 10.5.6.7/8\n", LineKind::Record, "Net",
         range(10, 5, 6, 7, 10, 255, 255, 255)},
        {"a bare range is kept as written", "10.5.6.7-10.5.6.9\n", LineKind::Record, "",
         range(10, 5, 6, 7, 10, 5, 6, 9)},
        {"bare prefix above 32", "10.5.6.7/33\n", LineKind::Illegal},
        {"hash comment", "# blocked:1.2.3.4-5.6.7.8\n", LineKind::Comment},
        {"indented hash comment", "\t# blocked:1.2.3.4-5.6.7.8\n", LineKind::Comment},
        {"semicolon comment", "; 1.2.3.4\n", LineKind::Comment},
        {"slash comment", "// 1.2.3.4\n", LineKind::Comment},
        {"illegal everywhere", "x:1.2.3.400\n", LineKind::Illegal},
        {"nothing", "hello world\n", LineKind::None},
    };
    check(&parseAutoLine, kCases);
}

TEST(ListGrammarRow, RecordsAndRefusedRanges) {
    // The same lines fare differently in auto. There a leading hash makes a comment, while the
    // list grammar alone takes "# blocked" as a caption; and a caption with a single address, None
    // here, is picked up in auto by the single-address grammar.
    const Case kCases[] = {
        {"entry", "# blocked:1.2.3.4-5.6.7.8\n", LineKind::Record, "# blocked",
         range(1, 2, 3, 4, 5, 6, 7, 8)},
        {"octet above 255", "a:300.1.1.1-1.1.1.1\n", LineKind::Illegal},
        {"single address is no entry", "a:1.2.3.4\n", LineKind::None},
    };
    check(&parseListLine, kCases);
}

TEST(InputFormats, NamesAndFileCaptions) {
    for (const InputFormatRow& row : inputFormats()) {
        SCOPED_TRACE(row.name);
        // Name to format and format to row must lead back to the same row. The second check
        // compares addresses, so inputFormatRow has to return a reference into the table that
        // inputFormats gives, not to a copy.
        EXPECT_EQ(inputFormatNamed(row.name), row.format);
        EXPECT_EQ(&inputFormatRow(row.format), &row);
    }
    EXPECT_EQ(inputFormats().front().format, InputFormat::List);
    // Names are matched with their case, so "List" finds nothing.
    EXPECT_FALSE(inputFormatNamed("List"));
    // The caption is the file name without its directory and without its last extension only:
    // "list.txt.gz" keeps ".txt". A dot in a directory name does not count, and a name that merely
    // starts with a dot stays whole.
    EXPECT_EQ(fileCaptionOf("lists/spam.txt"), "spam");
    EXPECT_EQ(fileCaptionOf("/a.b/list.txt.gz"), "list.txt");
    EXPECT_EQ(fileCaptionOf(".hidden"), ".hidden");
    EXPECT_EQ(fileCaptionOf("-"), "-");
}

class InputLoaderTest : public ::testing::Test {
protected:
    testing::ScratchDir m_dir;
};

TEST_F(InputLoaderTest, CidrCaptionsAndDatAllowRanges) {
    const std::string cidr = m_dir.write("blocked.cidr", "# header\n10.0.0.0/8\n1.2.3.4 # host\n");
    const std::string dat = m_dir.write(
        "filter.dat", "1.1.1.1 - 1.1.1.2 , 000 , bad\n2.2.2.2 - 2.2.2.3 , 128 , good\n");
    // Both files go into one store, so the second load must add to the entries of the first and
    // keep their order. The DAT line with level 128 must not become an entry; its range goes to
    // allowRanges instead.
    RangeStore store;
    AllowedRanges load;
    ASSERT_EQ(loadInputFile(cidr.c_str(), store, {InputFormat::Cidr, nullptr}, load),
              ReadStatus::Done);
    ASSERT_EQ(loadInputFile(dat.c_str(), store, {InputFormat::Dat, nullptr}, load),
              ReadStatus::Done);
    EXPECT_EQ(testing::entriesOf(store),
              (std::vector<testing::Entry>{{"blocked", range(10, 0, 0, 0, 10, 255, 255, 255)},
                                           {"host", range(1, 2, 3, 4, 1, 2, 3, 4)},
                                           {"bad", range(1, 1, 1, 1, 1, 1, 1, 2)}}));
    EXPECT_EQ(load.allowRanges, (std::vector<PackedRange>{range(2, 2, 2, 2, 2, 2, 2, 3)}));
}

TEST_F(InputLoaderTest, FilterAppliesToEveryFormat) {
    const std::string path =
        m_dir.write("x.dat", "1.1.1.1-1.1.1.2,0,bad host\n2.2.2.2-2.2.2.3,0,fine\n");
    RangeStore store;
    // The filter belongs to the store and has to be compiled before the load, because it is
    // applied while lines are read. It keeps the captions that match: "bad host" stays and "fine"
    // is dropped.
    compileCaptionFilter(store.filter(), "bad", FilterMode::All, false);
    AllowedRanges load;
    ASSERT_EQ(loadInputFile(path.c_str(), store, {InputFormat::Dat, nullptr}, load),
              ReadStatus::Done);
    EXPECT_EQ(testing::entriesOf(store),
              (std::vector<testing::Entry>{{"bad host", range(1, 1, 1, 1, 1, 1, 1, 2)}}));
}

TEST_F(InputLoaderTest, CompressedInputInEveryFormat) {
    // The file name has no extension, so the compression can only be recognised from the content.
    const std::string path = m_dir.write(
        "list", testing::compress(testing::Compression::Zstd, "Spammer:1.2.3.4\n; note\n"));
    RangeStore store;
    AllowedRanges load;
    ASSERT_EQ(loadInputFile(path.c_str(), store, {InputFormat::Auto, nullptr}, load),
              ReadStatus::Done);
    EXPECT_EQ(testing::entriesOf(store),
              (std::vector<testing::Entry>{{"Spammer", range(1, 2, 3, 4, 1, 2, 3, 4)}}));
    // Nine bytes are only the beginning of the compressed data. A cut input must be reported and
    // not pass as a short but complete list.
    const std::string broken = m_dir.write(
        "broken", testing::compress(testing::Compression::Zstd, "Spammer:1.2.3.4\n").substr(0, 9));
    EXPECT_NE(loadInputFile(broken.c_str(), store, {InputFormat::Auto, nullptr}, load),
              ReadStatus::Done);
}

TEST(LineTally, BlankAndCommentLines) {
    for (const char* line : {"", "\n", " \t\r\n", "#", "  # x", ";", "\t; x", "//", " // x"}) {
        EXPECT_TRUE(isBlankOrComment(line)) << line;
    }
    for (const char* line : {"x", "/ x", " a#", "1.2.3.4", "\v-"}) {
        EXPECT_FALSE(isBlankOrComment(line)) << line;
    }
    // An empty tally has no lines to complain about, so it must give no notice.
    LineTally tally;
    EXPECT_FALSE(deservesNotice(tally));
    for (int i = 0; i < 9; ++i) {
        tally.entry();
    }
    // Nine entries and one skipped line are exactly one in ten, which is enough for a notice; one
    // more entry makes it one in eleven, which is not.
    tally.noEntry("junk\n");
    EXPECT_TRUE(deservesNotice(tally)) << "one in ten";
    tally.entry();
    EXPECT_FALSE(deservesNotice(tally)) << "one in eleven";
    EXPECT_EQ(tally.firstSkipped, 10);
}

TEST_F(InputLoaderTest, EveryLoaderTalliesTheSamePiecesAtEveryChunkSize) {
    // Entries, comments, blanks, junk, a filtered entry, an illegal one and a cut piece.
    const std::string text = "a:1.1.1.1-1.1.1.2\n# c\n\njunk\nx:300.1.1.1-1.1.1.1\n" +
                             std::string(1100, 'C') + ":2.2.2.0-2.2.2.255\nb:1.1.1.1/32\n"
                             "1.2.3.4\n; c\nmore junk";
    const std::string path = m_dir.write("t.txt", text);
    // 11 pieces: the long line is two, the second of which gives "C...C:2.2.2.0-2.2.2.255";
    // skipped: junk, the illegal range, the single address and the last line.
    const LineTally expected{11, 3, 4, 4};
    const auto same = [&](const LineTally& got) {
        EXPECT_EQ(got.lines, expected.lines);
        EXPECT_EQ(got.entries, expected.entries);
        EXPECT_EQ(got.skipped, expected.skipped);
        EXPECT_EQ(got.firstSkipped, expected.firstSkipped);
    };
    // Ten sizes from 1 to 64 bytes. They put chunk borders inside captions, addresses and line
    // ends, and none of this may change the counts.
    for (std::size_t chunk = 1; chunk <= 64; chunk += 7) {
        SCOPED_TRACE(chunk);
        // Opened anew in each round, since a load reads the source to its end.
        InputSource source = InputSource::open(path.c_str());
        RangeStore store;
        LineTally tally;
        ASSERT_EQ(loadListSourceInChunks(source, store, nullptr, chunk, nullptr, &tally),
                  ReadStatus::Done);
        same(tally);
    }
    {
        RangeStore store;
        // No caption in the text matches "nothing", yet the expected 3 entries stay the same: the
        // tally counts what the grammar recognised, not what the filter let through. The store
        // lives in this block, so its filter does not reach the auto load below.
        compileCaptionFilter(store.filter(), "nothing", FilterMode::All, false);
        AllowedRanges load;
        LineTally tally;
        ASSERT_EQ(loadInputFile(path.c_str(), store, {}, load, nullptr, nullptr, &tally),
                  ReadStatus::Done);
        same(tally);
        std::vector<PackedRange> ranges;
        LineTally rangeTally;
        // The loader that fills a plain vector takes the filter as an argument and must count
        // exactly as the one that fills a store.
        ASSERT_EQ(loadInputRanges(path.c_str(), store.filter(), {}, ranges, load, nullptr, nullptr,
                                  &rangeTally),
                  ReadStatus::Done);
        same(rangeTally);
    }
    // In auto the single address is an entry too.
    RangeStore store;
    AllowedRanges load;
    LineTally tally;
    ASSERT_EQ(loadInputFile(path.c_str(), store, {InputFormat::Auto, nullptr}, load, nullptr,
                            nullptr, &tally),
              ReadStatus::Done);
    EXPECT_EQ(tally.entries, 4);
    EXPECT_EQ(tally.skipped, 3);
    std::vector<PackedRange> ranges;
    LineTally rangeTally;
    ASSERT_EQ(loadInputRanges(path.c_str(), store.filter(), {InputFormat::Auto, nullptr}, ranges,
                              load, nullptr, nullptr, &rangeTally),
              ReadStatus::Done);
    EXPECT_EQ(rangeTally.entries, 4);
    EXPECT_EQ(rangeTally.firstSkipped, 4);
}

}  // namespace
}  // namespace quillmere
