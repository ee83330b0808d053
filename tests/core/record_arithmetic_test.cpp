/*
 * Tests how merging joins block ranges and how allow lists cut addresses out of them, first on
 * records in memory and then through whole export runs. The in-memory tests fill a RangeStore,
 * call sortAndEditRecords and compare the remaining list and its counts with hand-worked results.
 * The export tests write lists into a scratch directory, run runExportJob and check its summary
 * text and output file. The last tests strip the captions from input and output so that the same
 * ranges can go through iprange, whose set arithmetic is the reference. Export runs within a test
 * write the same out.txt, so its content has to be read before the next run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/Address.h"
#include "core/ExportJob.h"
#include "core/formats/InputFormat.h"
#include "core/ranges/RangeArithmetic.h"
#include "core/store/RangeStore.h"
#include "core/store/RecordArithmetic.h"
#include "io_test_files.h"
#include "tests/support/Iprange.h"
#include "tests/support/StringSink.h"

namespace quillmere {
namespace {

using testing::addRecord;
using testing::entriesOf;
using testing::Entry;
using testing::ScratchDir;

constexpr Address ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return makeAddress(a, b, c, d);
}
// The last address of the 32-bit space. Adding one to it in 32 bits gives 0, so an adjacency test
// written as last + 1 would join a range ending here to one starting at 0; several cases below
// hold the code to this edge.
constexpr Address kTop = 0xFFFFFFFFu;

// The defaults are what a case gets when it writes {} for its options: duplicates removed, then
// merged, with no caption sort.
struct Options {
    bool sortByCaption = false;
    bool removeDuplicates = true;
    bool merge = true;
};

// Filled by position in the table, so the order of the fields must not change without changing
// every case.
struct EditCase {
    const char* name;
    std::vector<Entry> records;  // in load order
    std::vector<AddressRange> allowed;
    Options options;
    std::vector<Entry> result;  // the list afterwards
    // The braces give merged, allowed, written and dropped in that order, and counts left out are
    // 0. So {1, 0, 1, 1} means one record joined into another, none allowed, one written and one
    // dropped. Merged counts records that vanish into another; allowed counts addresses, not
    // records.
    RecordEdits edits;
};

// Each row is worked by hand. For "allow, then merge", taking 6-7 out of 1-10 and 5-15 leaves 1-5,
// 8-10, 5-5 and 8-15. Sorted and merged, 5-5 goes into 1-5 and 8-10 joins 8-15, so two pieces are
// merged, two addresses allowed and two records written. The gap at 6-7 keeps the results apart.
TEST(SortAndEditRecords, MergesAndTakesAllowedAddressesOut) {
    // The three flags are caption sort, duplicate removal and merge. Only allowOnly turns the
    // merge off, which leaves the pieces visible as the allow step cut them.
    const Options captionSort{true, true, true};
    const Options keepDuplicates{false, false, true};
    const Options allowOnly{false, true, false};
    const EditCase cases[] = {
        {"nothing to join",
         {{"a", makeRange(1, 2)}, {"b", makeRange(4, 5)}},
         {},
         {},
         {{"a", makeRange(1, 2)}, {"b", makeRange(4, 5)}},
         {0, 0, 2}},
        {"adjacent joined under the first caption",
         {{"b", makeRange(5, 9)}, {"a", makeRange(1, 4)}},
         {},
         {},
         {{"a", makeRange(1, 9)}},
         {1, 0, 1}},
        {"equal first addresses: the shorter range sorts first",
         {{"long", makeRange(1, 9)}, {"short", makeRange(1, 3)}},
         {},
         {},
         {{"short", makeRange(1, 9)}},
         {1, 0, 1}},
        {"nested three deep",
         {{"inner", makeRange(30, 80)},
          {"middle", makeRange(20, 90)},
          {"outer", makeRange(10, 100)},
          {"apart", makeRange(200, 200)}},
         {},
         {},
         {{"outer", makeRange(10, 100)}, {"apart", makeRange(200, 200)}},
         {2, 0, 2}},
        {"duplicates removed first count as Invalid, not Merged",
         {{"a", makeRange(1, 5)}, {"b", makeRange(1, 5)}, {"c", makeRange(3, 7)}},
         {},
         {},
         {{"b", makeRange(1, 7)}},
         {1, 0, 1, 1}},
        {"0.0.0.0-0.0.0.0 counts as Invalid also when duplicates are kept",
         {{"none", 0}, {"a", makeRange(0, 1)}},
         {},
         keepDuplicates,
         {{"a", makeRange(0, 1)}},
         {0, 0, 1, 1}},
        {"duplicates kept are joined",
         {{"a", makeRange(1, 5)}, {"b", makeRange(1, 5)}},
         {},
         keepDuplicates,
         {{"a", makeRange(1, 5)}},
         {1, 0, 1}},
        {"reversed range merged as the range between, written in order",
         {{"r", makeRange(20, 10)}, {"s", makeRange(15, 30)}, {"t", makeRange(12, 12)}},
         {},
         {},
         {{"r", makeRange(10, 30)}},
         {2, 0, 1}},
        {"a lone reversed range is written in order",
         {{"r", makeRange(20, 10)}},
         {},
         {},
         {{"r", makeRange(10, 20)}},
         {0, 0, 1}},
        {"top of the space never wraps to 0",
         {{"top", makeRange(kTop - 1, kTop)}, {"zero", makeRange(0, 1)}},
         {},
         {},
         {{"zero", makeRange(0, 1)}, {"top", makeRange(kTop - 1, kTop)}},
         {0, 0, 2}},
        {"the whole space takes everything",
         {{"x", makeRange(7, 7)}, {"all", makeRange(0, kTop)}, {"y", makeRange(kTop, kTop)}},
         {},
         {},
         {{"all", makeRange(0, kTop)}},
         {2, 0, 1}},
        {"caption sort after the merge",
         {{"b", makeRange(1, 4)}, {"z", makeRange(3, 9)}, {"a", makeRange(20, 30)}},
         {},
         captionSort,
         {{"a", makeRange(20, 30)}, {"b", makeRange(1, 9)}},
         {1, 0, 2}},
        {"allowed range splits a record, pieces keep its caption",
         {{"a", makeRange(ip(1, 0, 0, 0), ip(1, 0, 0, 255))}},
         {{ip(1, 0, 0, 10), ip(1, 0, 0, 19)}},
         allowOnly,
         {{"a", makeRange(ip(1, 0, 0, 0), ip(1, 0, 0, 9))},
          {"a", makeRange(ip(1, 0, 0, 20), ip(1, 0, 0, 255))}},
         {0, 10, 2}},
        {"allow range that covers a whole entry",
         {{"gone", makeRange(50, 60)}, {"kept", makeRange(70, 80)}},
         {{40, 65}},
         allowOnly,
         {{"kept", makeRange(70, 80)}},
         {0, 11, 1}},
        {"allowed addresses held twice count once",
         {{"a", makeRange(1, 10)}, {"b", makeRange(5, 15)}},
         {{6, 7}},
         allowOnly,
         {{"a", makeRange(1, 5)},
          {"a", makeRange(8, 10)},
          {"b", makeRange(5, 5)},
          {"b", makeRange(8, 15)}},
         {0, 2, 4}},
        {"untouched reversed record stays as read",
         {{"r", makeRange(20, 10)}},
         {{30, 40}},
         allowOnly,
         {{"r", makeRange(20, 10)}},
         {0, 0, 1}},
        {"allow, then merge: the pieces join again where they touch",
         {{"a", makeRange(1, 10)}, {"b", makeRange(5, 15)}},
         {{6, 7}},
         {},
         {{"a", makeRange(1, 5)}, {"a", makeRange(8, 15)}},
         {2, 2, 2}},
        {"a wholly allowed record gives no caption to the merge",
         {{"a", makeRange(1, 10)}, {"b", makeRange(5, 15)}},
         {{1, 10}},
         {},
         {{"b", makeRange(11, 15)}},
         {0, 10, 1}},
        {"a piece that is 0.0.0.0 alone is left out, as a dropped record",
         {{"low", makeRange(0, 5)}, {"wide", makeRange(0, 9)}, {"kept", makeRange(20, 30)}},
         {{1, 9}},
         {},
         {{"kept", makeRange(20, 30)}},
         {0, 9, 1}},
        {"allow at the top of the space",
         {{"t", makeRange(kTop - 9, kTop)}},
         {{kTop, kTop}},
         {},
         {{"t", makeRange(kTop - 9, kTop - 1)}},
         {0, 1, 1}},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so that no records or counts carry over from the one before.
        RangeStore store;
        for (const Entry& e : c.records) {
            addRecord(store, e.caption, e.range);
        }
        // The fixed true asks for the sort by address, so the table covers only lists in address
        // order, with or without a caption sort after it. The list order without that sort has its
        // own test below.
        const RecordEdits edits =
            sortAndEditRecords(store, c.options.sortByCaption, true, c.options.removeDuplicates,
                               c.options.merge, c.allowed);
        EXPECT_EQ(entriesOf(store), c.result);
        EXPECT_EQ(edits.merged, c.edits.merged);
        EXPECT_EQ(edits.allowed, c.edits.allowed);
        EXPECT_EQ(edits.written, c.edits.written);
        EXPECT_EQ(edits.dropped, c.edits.dropped);
        // Records that were merged or dropped must no longer hang behind the last one. The pointer
        // is followed without a null check, so every case in the table has to leave at least one
        // record.
        EXPECT_EQ(store.last()->next, nullptr);
        // The order handed back must cover just the records still listed, without the merged and
        // dropped ones.
        EXPECT_EQ(edits.order.count, c.result.size());
    }
}

// The records run downwards while the allowed ranges run upwards, so finding the allowed range for
// a record must not depend on ascending records. Taking 150 out of 100-200 gives 100-149 and
// 151-200, and both pieces take their record's place ahead of "early". Duplicate removal is on,
// but it must not reorder the list either.
TEST(SortAndEditRecords, AllowWithoutAddressSortKeepsTheListOrder) {
    RangeStore store;
    addRecord(store, "late", makeRange(100, 200));
    addRecord(store, "early", makeRange(1, 20));
    const std::vector<AddressRange> allowed = {{10, 10}, {150, 150}};
    const RecordEdits edits = sortAndEditRecords(store, false, false, true, false, allowed);
    const std::vector<Entry> expected = {{"late", makeRange(100, 149)},
                                         {"late", makeRange(151, 200)},
                                         {"early", makeRange(1, 9)},
                                         {"early", makeRange(11, 20)}};
    EXPECT_EQ(entriesOf(store), expected);
    EXPECT_EQ(edits.allowed, 2);
    EXPECT_EQ(edits.written, 4);
}

// With every step switched on, an empty list must come through with both end pointers null and
// nothing counted as written.
TEST(SortAndEditRecords, EmptyStore) {
    RangeStore store;
    const RecordEdits edits = sortAndEditRecords(store, true, true, true, true, {});
    EXPECT_EQ(store.first(), nullptr);
    EXPECT_EQ(store.last(), nullptr);
    EXPECT_EQ(edits.written, 0);
}

// --- The export with --merge and --allow against the real iprange -----------------------

class ExportArithmeticTest : public ::testing::Test {
protected:
    // Paths are widened one char at a time, which is right for ASCII paths only. Returns the text
    // the job sent to the sink, while the list itself is left in out.txt for the caller to read.
    std::u16string run(const std::vector<std::string>& inputs,
                       const std::vector<std::string>& allow, ExportOptions options) {
        ExportJobInput input;
        input.options = options;
        for (const std::string& path : inputs) {
            input.inputPaths.push_back(std::u16string(path.begin(), path.end()));
        }
        for (const std::string& path : allow) {
            input.allowPaths.push_back(std::u16string(path.begin(), path.end()));
        }
        const std::string out = m_dir.file("out.txt");
        input.outputPath = std::u16string(out.begin(), out.end());
        testing::StringSink sink;
        // An EXPECT and not an ASSERT, because googletest's ASSERT macros return without a value
        // and so can't stand in a function returning a string. After a failed job the sink's text
        // is still returned, and the caller's comparison shows it.
        EXPECT_TRUE(runExportJob(input, sink));
        return sink.text;
    }

    // The ranges of the output, as "first-last" lines with LF, in the order written.
    std::string outputRanges() {
        // Each line of the output, the last included, must end in CRLF, because the next line is
        // looked for just past it.
        std::string text;
        const std::string bytes = m_dir.read("out.txt");
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t end = bytes.find("\r\n", at);
            const std::string line = bytes.substr(at, end - at);
            text += line.substr(line.rfind(':') + 1) + "\n";
            at = end + 2;
        }
        return text;
    }

    // googletest builds a new fixture object for each test, so tests don't share this member, but
    // all runs within a test do.
    ScratchDir m_dir;
};

ExportOptions merging(bool sortByCaption) {
    ExportOptions options;
    options.mergeOverlaps = true;
    options.sortByCaption = sortByCaption;
    return options;
}

TEST_F(ExportArithmeticTest, SummaryShowsTheNewLinesOnlyWhenAskedFor) {
    const std::string a = m_dir.write("a.txt", "x:1.1.1.1-1.1.1.9\ny:1.1.1.5-1.1.1.20\nbad\n");
    const std::string allow = m_dir.write("allow.txt", "ok:1.1.1.1-1.1.1.2\n");
    EXPECT_EQ(run({a}, {}, {}), u"[Done] \n\nInput: 2,\n Invalid: 0,\n Output: 2\n");
    EXPECT_EQ(run({a}, {}, merging(true)),
              u"[Done] \n\nInput: 2,\n Invalid: 0,\n Output: 1\n Merged: 1\n");
    EXPECT_EQ(m_dir.read("out.txt"), "x:1.1.1.1-1.1.1.20\r\n");
    EXPECT_EQ(run({a}, {allow}, {}),
              u"[Done] \n\nInput: 2,\n Invalid: 0,\n Output: 2\n Allowed: 2\n");
    EXPECT_EQ(m_dir.read("out.txt"), "x:1.1.1.3-1.1.1.9\r\ny:1.1.1.5-1.1.1.20\r\n");
    EXPECT_EQ(run({a}, {allow}, merging(true)),
              u"[Done] \n\nInput: 2,\n Invalid: 0,\n Output: 1\n Merged: 1\n Allowed: 2\n");
    EXPECT_EQ(m_dir.read("out.txt"), "x:1.1.1.3-1.1.1.20\r\n");
}

// The line of level 200 isn't a record: Input stays at 1, and its ten addresses split the blocked
// range into 0-9 and 20-255 in the last octet.
TEST_F(ExportArithmeticTest, DatLinesOfLevel128OrMoreAllowTheirRanges) {
    // In the inputs and in an allow list alike; a DAT allow list's other lines allow too.
    const std::string dat = m_dir.write("in.dat",
                                        "001.000.000.000 - 001.000.000.255 , 000 , Blocked\n"
                                        "001.000.000.010 - 001.000.000.019 , 200 , Friend\n");
    const std::string allow = m_dir.write("allow.dat",
                                          "001.000.000.100 - 001.000.000.100 , 000 , A\n"
                                          "001.000.000.200 - 001.000.000.201 , 128 , B\n");
    ExportJobInput input;
    input.inputOptions.format = InputFormat::Dat;
    input.inputPaths = {std::u16string(dat.begin(), dat.end())};
    const std::string out = m_dir.file("out.txt");
    input.outputPath = std::u16string(out.begin(), out.end());
    testing::StringSink sink;
    // An ASSERT, since the checks after it read a file that a failed run may not have written.
    ASSERT_TRUE(runExportJob(input, sink));
    EXPECT_EQ(sink.text, u"[Done] \n\nInput: 1,\n Invalid: 0,\n Output: 2\n Allowed: 10\n");
    EXPECT_EQ(m_dir.read("out.txt"), "Blocked:1.0.0.0-1.0.0.9\r\nBlocked:1.0.0.20-1.0.0.255\r\n");

    // The allow list adds .100 and .200-.201 to the .10-.19 of the input, 10 + 1 + 2 = 13
    // addresses. The four pieces are 0-9, 20-99, 101-199 and 202-255. The line of level 000 counts
    // here as well, which it would not do in an input.
    input.allowPaths = {std::u16string(allow.begin(), allow.end())};
    ASSERT_TRUE(runExportJob(input, sink));
    EXPECT_EQ(sink.text, u"[Done] \n\nInput: 1,\n Invalid: 0,\n Output: 4\n Allowed: 13\n");
}

// Going on without the list would write addresses the user wanted taken out, so the job has to
// stop, name the path and leave no output file behind.
TEST_F(ExportArithmeticTest, MissingAllowListFailsTheRun) {
    const std::string a = m_dir.write("a.txt", "x:1.1.1.1-1.1.1.9\n");
    ExportJobInput input;
    input.inputPaths = {std::u16string(a.begin(), a.end())};
    const std::string missing = m_dir.file("missing.txt");
    input.allowPaths = {std::u16string(missing.begin(), missing.end())};
    const std::string out = m_dir.file("out.txt");
    input.outputPath = std::u16string(out.begin(), out.end());
    testing::StringSink sink;
    EXPECT_FALSE(runExportJob(input, sink));
    EXPECT_EQ(sink.text,
              std::u16string(missing.begin(), missing.end()) + u" : failed to read file");
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Random list lines with captions: overlapping, nested, adjacent, reversed and at the top.
std::string randomList(std::mt19937& random, unsigned lines, unsigned maxBits) {
    std::uniform_int_distribution<Address> any;
    std::string text;
    for (unsigned i = 0; i < lines; ++i) {
        Address first = any(random);
        // Every 23rd line starts within the last 4096 addresses, where a uniform draw would hardly
        // ever land.
        if (i % 23 == 0) {
            first = kTop - any(random) % 4096;
        }
        // Kept in 64 bits so that the sum below can pass the top without wrapping. With first at
        // 0xFFFFFFFF and size 512 it reaches 0x1000001FE and is then cut to kTop.
        const std::uint64_t size = std::uint64_t{1} << (any(random) % maxBits);
        auto last = static_cast<Address>(std::min<std::uint64_t>(kTop, first + size - 1));
        if (i % 19 == 0) {
            std::swap(first, last);
        }
        text += "c" + std::to_string(i) + ":" + testing::dottedAddress(first) + "-" +
                testing::dottedAddress(last) + "\n";
    }
    return text;
}

// The same ranges as "first-last" lines for iprange: the range part of each list line.
std::string rangesOnly(const std::string& list) {
    std::string text;
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t end = list.find('\n', at);
        const std::string line = list.substr(at, end - at);
        text += line.substr(line.rfind(':') + 1) + "\n";
        at = end + 1;
    }
    return text;
}

// With 10 bits the ranges are small and mostly lie apart, which tests that gaps survive; with 26
// bits they reach 2^25 addresses and overlap heavily, which tests long chains of joins. Both sides
// are compared as text, so the order of the ranges counts too, and the caption sort has to stay
// off.
TEST_F(ExportArithmeticTest, MergedAndAllowedOutputEqualsIprange) {
    testing::requireIprange();
    // One generator with a fixed seed feeds both rounds and both lists, so changing a line count
    // or adding a draw changes all the lists after it.
    std::mt19937 random(2024);
    for (const unsigned maxBits : {10u, 26u}) {
        SCOPED_TRACE(maxBits);
        const std::string list = randomList(random, 3000, maxBits);
        const std::string allowList = randomList(random, 300, maxBits);
        const std::string listPath = m_dir.write("list.txt", list);
        const std::string allowPath = m_dir.write("allow.txt", allowList);
        const std::string plain = m_dir.write("plain.txt", rangesOnly(list));
        const std::string plainAllow = m_dir.write("plain-allow.txt", rangesOnly(allowList));

        run({listPath}, {}, merging(false));
        EXPECT_EQ(outputRanges(), testing::runIprange("-j " + plain));

        run({listPath}, {allowPath}, merging(false));
        EXPECT_EQ(outputRanges(), testing::runIprange("-j " + plain + " --except " + plainAllow));

        // Without the merge the pieces overlap; merged afterwards they are iprange's set.
        ExportOptions allowOnly;
        allowOnly.sortByCaption = false;
        run({listPath}, {allowPath}, allowOnly);
        const std::string written = m_dir.write("written.txt", outputRanges());
        EXPECT_EQ(testing::runIprange("-j " + written),
                  testing::runIprange("-j " + plain + " --except " + plainAllow));
    }
}

// The first comparison checks the union of two input lists, the second takes one list out of the
// other. Both run from the test data alone, before the large lists are looked for.
TEST_F(ExportArithmeticTest, RealListsEqualIprange) {
    testing::requireIprange();
    const std::string data = QUILLMERE_TEST_DATA_DIR;
    const std::string country = data + "/ipdb-asn-country-002.txt";
    const std::string iana = data + "/iana-ipv4-address-space.txt";
    // The lists are in the canonical form: their range parts are what iprange reads.
    const std::string plainCountry =
        m_dir.write("country.txt", rangesOnly(*testing::readBytes(country)));
    const std::string plainIana = m_dir.write("iana.txt", rangesOnly(*testing::readBytes(iana)));

    run({country, iana}, {}, merging(false));
    EXPECT_EQ(outputRanges(), testing::runIprange("-j " + plainCountry + " " + plainIana));
    run({iana}, {country}, merging(false));
    EXPECT_EQ(outputRanges(), testing::runIprange("-j " + plainIana + " --except " + plainCountry));

    const std::filesystem::path large(QUILLMERE_LARGE_LISTS_DIR);
    // Both large lists are needed for the last comparison. The skip ends the test here, but a
    // failure in the comparisons above still counts as a failure.
    if (!std::filesystem::exists(large / "tor-geoip.txt") ||
        !std::filesystem::exists(large / "geoip-legacy.txt")) {
        GTEST_SKIP() << "no large lists in " << large;
    }
    const std::string tor = (large / "tor-geoip.txt").string();
    const std::string legacy = (large / "geoip-legacy.txt").string();
    const std::string plainTor = m_dir.write("tor.txt", rangesOnly(*testing::readBytes(tor)));
    const std::string plainLegacy =
        m_dir.write("legacy.txt", rangesOnly(*testing::readBytes(legacy)));
    // Two allow lists in one run must act as their union, just as iprange takes out every file
    // named after --except.
    run({tor}, {legacy, country}, merging(false));
    EXPECT_EQ(outputRanges(), testing::runIprange("-j " + plainTor + " --except " + plainLegacy +
                                                  " " + plainCountry));
}

}  // namespace
}  // namespace quillmere
