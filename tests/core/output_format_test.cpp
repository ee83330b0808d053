/*
 * Exercises the output formats from both ends: exact text for small inputs, and agreement with the
 * real iprange, nft and ipset tools for edge cases and seeded random ranges. The first fixture
 * fills a RangeStore, writes it to a file in a scratch directory and hands back the bytes, which
 * are then compared with literals or fed to a tool. The second fixture runs whole export jobs and
 * passes one job's output file to the next as input, so that reader and writer must agree. The nft
 * and ipset commands run in private network namespaces, which keeps the host's own rules and sets
 * out of it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/Narrow.h"
#include "core/ExportJob.h"
#include "core/output/MergedWriters.h"
#include "core/output/OutputFormat.h"
#include "io_test_files.h"
#include "tests/support/Iprange.h"
#include "tests/support/StringSink.h"

namespace quillmere {
namespace {

using testing::dottedAddress;
using testing::packedRangeLines;
using testing::runIprange;

constexpr Address kTop = 0xFFFFFFFFu;

// The status of a shell command line, with its output thrown away.
int shell(const std::string& command) {
    // The redirection binds to the last simple command of the line, so a compound command has to
    // be wrapped in sh -c '...' to be silenced as a whole.
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    // A shell ended by a signal has no exit status; -1 matches no real status, so it fails a
    // comparison with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// googletest builds a new fixture for each test, so no files carry over between tests. Within one
// test, write() reuses the name "out" and replaces the previous result.
class OutputFormatTest : public ::testing::Test {
protected:
    // Writes `ranges` (each a record "r") in `format`; returns the file's bytes.
    std::string write(const std::vector<PackedRange>& ranges, OutputFormat format,
                      std::int64_t* lines = nullptr, const std::string& setName = "quillmere") {
        RangeStore store;
        for (const PackedRange r : ranges) {
            testing::addRecord(store, "r", r);
        }
        const std::string path = m_dir.file("out");
        OutputFile file = OutputFile::open(path.c_str(), OutputFile::Mode::Replace);
        EXPECT_TRUE(file.isOpen());
        OutputSettings settings;
        settings.format = format;
        settings.setName = setName;
        const WrittenLines written = writeStore(store, settings, file);
        EXPECT_TRUE(written);
        // A failed write stores -1, a count that no finished write can have.
        if (lines != nullptr) {
            *lines = written.value_or(-1);
        }
        // This reads while `file` is still open, so it relies on writeStore having delivered its
        // bytes by the time it returns.
        return m_dir.read("out");
    }

    // iprange's output with `arguments` for the ranges as records hold them.
    std::string iprange(const std::vector<PackedRange>& ranges, const std::string& arguments) {
        std::vector<PackedRange> live;
        for (const PackedRange r : ranges) {
            // makeRange(0, 0) packs to 0, the value that marks a dropped record. The writers skip
            // it, so iprange must not see it either, or it would print 0.0.0.0.
            if (r != 0) {
                live.push_back(r);
            }
        }
        const std::string input = m_dir.write("iprange-input", packedRangeLines(live));
        // The fallback text keeps a failed run apart from a valid empty result, which would
        // otherwise equal the empty output of a set with nothing to write.
        return runIprange(arguments + " " + input).value_or("iprange failed");
    }

    testing::ScratchDir m_dir;
};

std::vector<std::vector<PackedRange>> edgeSets() {
    return {
        {makeRange(0, kTop)},
        {makeRange(kTop, kTop)},
        {makeRange(0, 0)},  // a dropped record: nothing is written
        {makeRange(kTop - 1, kTop - 1), makeRange(kTop, kTop)},  // adjacent at the top
        {makeRange(0xFFFFFF00u, 0xFFFFFFFEu), makeRange(0xFFFFFFFFu, 0xFFFFFFFFu),
         makeRange(0x7FFFFFFFu, 0x80000000u)},
        {makeRange(makeAddress(1, 2, 3, 4), makeAddress(1, 2, 3, 5))},  // a /31
        {makeRange(makeAddress(9, 9, 9, 9), makeAddress(1, 1, 1, 1))},  // reversed
        {makeRange(makeAddress(10, 0, 0, 0), makeAddress(10, 0, 0, 9)),
         makeRange(makeAddress(10, 0, 0, 5), makeAddress(10, 0, 0, 20)),
         makeRange(makeAddress(10, 0, 0, 21), makeAddress(10, 0, 0, 21)),
         makeRange(makeAddress(10, 0, 0, 5), makeAddress(10, 0, 0, 20))},
        {makeRange(1, 1), makeRange(kTop, kTop), makeRange(3, 2)},
    };
}

// Takes the generator by reference, so successive calls continue one sequence; the fixed seeds in
// the tests make a failing set reproducible.
std::vector<PackedRange> randomRanges(std::mt19937& random, std::size_t count) {
    std::vector<PackedRange> ranges;
    std::uniform_int_distribution<Address> any;
    std::uniform_int_distribution<Address> small(0, 5000);
    for (std::size_t i = 0; i < count; ++i) {
        // Clustered, so that overlaps and adjacency are common.
        const Address first = (any(random) & 0xFFFF0000u) | (small(random) & 0xFFFFu);
        // About one range in seven is wide, up to 0xFFFFFF addresses past its start, and swallows
        // many neighbours; the others span at most 5001 addresses.
        const Address width = small(random) % 7 == 0 ? any(random) >> 8 : small(random);
        // The unsigned sum wraps past the top, and a wrapped sum is smaller than `first`. With
        // first 0xFFFF1000 and width 0xFFFFFF the sum is 0x00FF0FFF, so the range is cut off at
        // kTop.
        const Address last = first + width < first ? kTop : first + width;
        // Index 0 is included, so even a set of one range tests swapped ends.
        ranges.push_back(i % 11 == 0 ? makeRange(last, first) : makeRange(first, last));
    }
    return ranges;
}

TEST_F(OutputFormatTest, CidrAndRangeEqualIprangeByteForByte) {
    testing::requireIprange();
    std::vector<std::vector<PackedRange>> sets = edgeSets();
    std::mt19937 random(12);
    for (const std::size_t count : {1u, 10u, 300u, 5000u}) {
        sets.push_back(randomRanges(random, count));
    }
    for (std::size_t i = 0; i < sets.size(); ++i) {
        // Sets 0 to 8 are the edge sets in their order; 9 to 12 are the random ones with 1, 10,
        // 300 and 5000 ranges.
        SCOPED_TRACE("set " + std::to_string(i));
        std::int64_t lines = 0;
        const std::string cidr = write(sets[i], OutputFormat::Cidr, &lines);
        EXPECT_EQ(cidr, iprange(sets[i], ""));
        // The reported count must equal the newlines in the file, which also requires the last
        // line to be terminated.
        EXPECT_EQ(lines, std::count(cidr.begin(), cidr.end(), '\n'));
        const std::string ranges = write(sets[i], OutputFormat::Ranges, &lines);
        EXPECT_EQ(ranges, iprange(sets[i], "-j"));
        EXPECT_EQ(lines, std::count(ranges.begin(), ranges.end(), '\n'));
    }
}

TEST_F(OutputFormatTest, NftAcceptsTheSetFile) {
    // unshare -r maps the caller to root inside a new user namespace, so no real root is needed.
    // Checking an empty ruleset first separates a missing facility from a rejected set file.
    ASSERT_EQ(shell("unshare -rn nft -c -f /dev/null"), 0)
        << "nft -c in a private network namespace is not available: run scripts/install-deps";
    std::vector<std::vector<PackedRange>> sets = edgeSets();
    std::mt19937 random(13);
    sets.push_back(randomRanges(random, 3000));
    for (std::size_t i = 0; i < sets.size(); ++i) {
        SCOPED_TRACE("set " + std::to_string(i));
        // Alternating the names also puts an underscore, a digit and a hyphen in front of nft's
        // parser.
        write(sets[i], OutputFormat::Nft, nullptr, i % 2 == 0 ? "quillmere" : "block_v4-list");
        const std::string path = m_dir.file("out");
        // The check alone applies nothing. The double load below runs inside one unshare because
        // each unshare starts with an empty ruleset, and the second load would then find nothing
        // to replace.
        EXPECT_EQ(shell("unshare -rn nft -c -f " + path), 0) << m_dir.read("out").substr(0, 2000);
        // Loaded twice, the second load replaces the elements of the first.
        EXPECT_EQ(shell("unshare -rn sh -c 'nft -f " + path + " && nft -f " + path + "'"), 0);
    }
    // What the tool rejects, the check rejects: overlapping elements.
    const std::string bad =
        m_dir.write("bad.nft",
                    "table inet t {\n\tset s {\n\t\ttype ipv4_addr\n\t\tflags interval\n"
                    "\t\telements = { 1.0.0.0-1.0.0.10, 1.0.0.5 }\n\t}\n}\n");
    EXPECT_NE(shell("unshare -rn nft -c -f " + bad), 0);
}

TEST_F(OutputFormatTest, NftText) {
    // The ranges go in descending and must come out ascending, with a single address written
    // without a dash and no comma after the last element. The table and set are declared before
    // the flush because nft cannot flush a set that does not exist; the flush then makes the load
    // a replacement, not an addition.
    EXPECT_EQ(write({makeRange(makeAddress(10, 0, 0, 0), makeAddress(10, 0, 0, 255)),
                     makeRange(makeAddress(1, 2, 3, 4), makeAddress(1, 2, 3, 4))},
                    OutputFormat::Nft, nullptr, "blocked"),
              "table inet quillmere {\n\tset blocked {\n\t\ttype ipv4_addr\n\t\tflags interval\n"
              "\t}\n}\nflush set inet quillmere blocked\n"
              "add element inet quillmere blocked {\n\t1.2.3.4,\n\t10.0.0.0-10.0.0.255\n}\n");
    // No elements: nft takes no empty element list.
    EXPECT_EQ(write({}, OutputFormat::Nft),
              "table inet quillmere {\n\tset quillmere {\n\t\ttype ipv4_addr\n\t\tflags "
              "interval\n\t}\n}\nflush set inet quillmere quillmere\n");
}

TEST_F(OutputFormatTest, IpsetRestoreText) {
    std::int64_t lines = 0;
    EXPECT_EQ(write({makeRange(makeAddress(10, 0, 0, 0), makeAddress(10, 0, 0, 2)),
                     makeRange(kTop, kTop)},
                    OutputFormat::Ipset, &lines, "bad"),
              "create bad hash:net family inet maxelem 2147483648 -exist\n"
              "create bad-new hash:net family inet maxelem 2147483648 -exist\n"
              "flush bad-new\nadd bad-new 10.0.0.0/31\n"
              "add bad-new 10.0.0.2/32\nadd bad-new 255.255.255.255/32\n"
              "swap bad-new bad\ndestroy bad-new\n");
    // Only the three add lines count, although the file has eight lines.
    EXPECT_EQ(lines, 3);
    // hash:net takes no /0.
    EXPECT_EQ(write({makeRange(0, kTop)}, OutputFormat::Ipset),
              "create quillmere hash:net family inet maxelem 2147483648 -exist\n"
              "create quillmere-new hash:net family inet maxelem 2147483648 -exist\n"
              "flush quillmere-new\nadd quillmere-new 0.0.0.0/1\nadd quillmere-new 128.0.0.0/1\n"
              "swap quillmere-new quillmere\ndestroy quillmere-new\n");
    // The temporary name stays within the 31 characters a set name may have.
    const std::string longName(31, 'n');
    // Four characters go to "-new", so a 31-character name is cut to its first 27.
    EXPECT_EQ(ipsetTemporaryName(longName), std::string(27, 'n') + "-new");
    EXPECT_TRUE(isValidSetName(ipsetTemporaryName(longName)));
}

// Restored by ipset into a kernel set, twice and with growth past ipset's default maxelem, the
// file replaces the live set's members; a set of other options is left alone with an error.
TEST_F(OutputFormatTest, IpsetRestoreReplacesTheLiveSet) {
    // Without -r, unshare needs real root here, so the test is skipped where that or ipset is
    // lacking.
    if (::geteuid() != 0 || shell("unshare -n ipset list") != 0) {
        GTEST_SKIP() << "ipset in a private network namespace is not available here (needs root, "
                        "ipset and the kernel's ip_set module)";
    }
    std::vector<PackedRange> large;
    for (Address a = 1; a <= 70000; ++a) {
        // Starts four apart never touch, so the writer cannot merge them and 70000 separate /32
        // members remain, more than ipset's default limit of 65536.
        large.push_back(makeRange(4 * a, 4 * a));
    }
    const std::string small = m_dir.file("small");
    write({makeRange(makeAddress(1, 2, 3, 0), makeAddress(1, 2, 3, 255))}, OutputFormat::Ipset,
          nullptr, "live");
    // The next write() replaces "out", so the small file has to be moved away first.
    std::rename(m_dir.file("out").c_str(), small.c_str());
    write(large, OutputFormat::Ipset, nullptr, "live");
    const std::string grown = m_dir.file("out");
    const std::string count = m_dir.file("count");
    // The whole sequence runs as one script in one namespace, since the kernel set would vanish
    // with it. It loads small, then grown, then small again: .1 holds the member count after
    // growth, .2 the members after shrinking and .3 the names of the sets left. Member lines start
    // with a digit and header lines do not, which is what grep counts by.
    const std::string script = m_dir.write(
        "script", "set -e\nipset restore < " + small + "\nipset restore < " + grown +
                      "\nipset list live | grep -c '^[0-9]' > " + count + ".1\nipset restore < " +
                      small + "\nipset list live | sed -n '/^Members:/,$p' > " + count +
                      ".2\nipset list -n > " + count + ".3\n");
    ASSERT_EQ(shell("unshare -n sh " + script), 0);
    EXPECT_EQ(m_dir.read("count.1"), "70000\n");
    EXPECT_EQ(m_dir.read("count.2"), "Members:\n1.2.3.0/24\n");
    EXPECT_EQ(m_dir.read("count.3"), "live\n");  // the temporary set is gone
    // A live set made with other options is not touched: the restore stops at its create.
    EXPECT_NE(shell("unshare -n sh -c 'ipset create live hash:net && ipset restore < " + small +
                    "'"),
              0);
}

// Calls the format's writeRecords directly because write() gives each record the same text "r",
// and here the descriptions matter. Records come out one by one in store order, unmerged.
TEST_F(OutputFormatTest, DatText) {
    RangeStore store;
    testing::addRecord(store, "Some organization",
                       makeRange(makeAddress(1, 9, 96, 105), makeAddress(1, 9, 96, 105)));
    testing::addRecord(store, "dropped", 0);
    // Swapped ends are kept as they stand, and an empty description still leaves the separator and
    // space before the line end.
    testing::addRecord(store, "", makeRange(makeAddress(255, 0, 10, 0), makeAddress(0, 0, 0, 1)));
    const std::string path = m_dir.file("out.dat");
    OutputFile file = OutputFile::open(path.c_str(), OutputFile::Mode::Replace);
    // Two of the three records count, as the dropped one yields no line.
    EXPECT_EQ(outputFormatRow(OutputFormat::Dat).writeRecords(store, {}, file, nullptr, {}),
              WrittenLines(2));
    EXPECT_EQ(m_dir.read("out.dat"),
              "001.009.096.105 - 001.009.096.105 , 000 , Some organization\r\n"
              "255.000.010.000 - 000.000.000.001 , 000 , \r\n");
}

TEST(OutputFormats, NamesAndSetNames) {
    for (const OutputFormatRow& row : outputFormats()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(outputFormatNamed(row.name), row.format);
        // Comparing addresses shows that the lookup returns the table's own row and not a copy.
        EXPECT_EQ(&outputFormatRow(row.format), &row);
    }
    EXPECT_EQ(outputFormats().front().format, OutputFormat::List);
    // The lookup is exact: a trailing space is not trimmed away.
    EXPECT_FALSE(outputFormatNamed("cidr "));
    // The last name has exactly 31 characters, the longest allowed; the last bad one below has 32.
    for (const char* good :
         {"quillmere", "_x", "Block-list_2", "a234567890123456789012345678901"}) {
        EXPECT_TRUE(isValidSetName(good)) << good;
    }
    // Set names appear unquoted in the nft and ipset text, so a space, a semicolon or a quote
    // would change how the tool reads the line.
    for (const char* bad :
         {"", "1abc", "-x", "a b", "a;b", "a\"b", "a2345678901234567890123456789012"}) {
        EXPECT_FALSE(isValidSetName(bad)) << bad;
    }
}

class FormatRoundTrip : public ::testing::Test {
protected:
    // Runs one complete job and returns the path of its result, ready to be the next call's input.
    // Each step needs its own `name`, or it would overwrite a file that is still to be read or
    // compared.
    std::string exportFile(const std::string& input, InputFormat in, OutputFormat out,
                           const std::string& name) {
        ExportJobInput job;
        job.inputPaths = {fromNarrowBytes(input)};
        job.outputPath = fromNarrowBytes(m_dir.file(name));
        job.inputOptions.format = in;
        job.output.format = out;
        testing::StringSink sink;
        EXPECT_TRUE(runExportJob(job, sink));
        return m_dir.file(name);
    }
    testing::ScratchDir m_dir;
};

TEST_F(FormatRoundTrip, ListToDatToListGivesTheSameBytes) {
    std::string list;
    std::mt19937 random(14);
    for (const PackedRange r : randomRanges(random, 2000)) {
        // The caption itself contains a comma, a colon and a hash sign, so a reader that splits at
        // the first such mark would lose part of it. The remainder by 97 makes captions repeat
        // across records.
        list += "caption " + std::to_string(r % 97) +
                ", with: marks #1:" + dottedAddress(rangeFirst(r)) + "-" +
                dottedAddress(rangeLast(r)) + "\r\n";
    }
    // An empty caption on the whole address space covers both extremes in one line.
    list += ":0.0.0.0-255.255.255.255\r\n";
    // The canonical list: what a list export writes.
    const std::string canonical =
        exportFile(m_dir.write("in.txt", list), InputFormat::List, OutputFormat::List, "a.txt");
    const std::string asDat = exportFile(canonical, InputFormat::List, OutputFormat::Dat, "b.dat");
    const std::string back = exportFile(asDat, InputFormat::Dat, OutputFormat::List, "c.txt");
    // The comparison is with the first export and not with the handwritten input, so only what the
    // trip through dat changes can make it fail.
    EXPECT_EQ(testing::readBytes(back), testing::readBytes(canonical));
    // And dat -> list -> dat.
    const std::string again = exportFile(back, InputFormat::List, OutputFormat::Dat, "d.dat");
    EXPECT_EQ(testing::readBytes(again), testing::readBytes(asDat));
}

}  // namespace
}  // namespace quillmere
