/*
 * Computes statistics for one or more lists and checks them per file and in total. Hand-counted
 * files pin each number, and a table of ties pins the order of the largest ranges over chunk sizes
 * and thread counts. The last part uses the external iprange tool as a second opinion:
 * expectTotalAsIprange strips the captions, hands the bare ranges to the tool and compares its
 * count with the total. Addresses are counted once however many ranges cover them, so totals are
 * sizes of a union and not sums over files.
 */
#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/ChunkReader.h"
#include "core/ListStats.h"
#include "tests/support/Iprange.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

using testing::ScratchDir;

TEST(ListStatistics, CountsPerFileAndInTotal) {
    ScratchDir dir;
    const std::vector<std::string> paths = {
        dir.write("a.txt",
                  "a:10.0.0.0-10.0.0.255\n"
                  "b:10.0.1.0-10.0.1.255\n"        // adjacent: merges with a
                  "a again:10.0.0.0-10.0.0.255\n"  // duplicated range
                  "# 10.9.9.9 was here\n"          // skipped, holds an address
                  "junk\n"                         // skipped
                  "r:20.0.0.9-20.0.0.0\n"          // reversed: 10 addresses
                  "z:0.0.0.0-0.0.0.0\n"),          // an entry that covers nothing
        dir.write("b.txt", "c:10.0.1.128-10.0.2.127\nd:1.1.1.1/32\n"),
    };
    ListStatistics stats;
    ASSERT_EQ(computeListStatistics(paths, stats).status, ReadStatus::Done);
    ASSERT_EQ(stats.files.size(), 2u);
    const RangeStatistics& a = stats.files[0];
    EXPECT_EQ(a.lines, 7);
    EXPECT_EQ(a.entries, 5);
    EXPECT_EQ(a.skipped, 2);
    EXPECT_EQ(a.addressLinesWithoutEntry, 1);
    EXPECT_EQ(a.duplicates, 1);
    // Five entries less one repeat. The zero range counts as a distinct entry although it adds
    // nothing to the merged ranges or the addresses.
    EXPECT_EQ(a.distinct, 4);
    EXPECT_EQ(a.mergedRanges, 2);
    EXPECT_EQ(a.addresses, 512u + 10u);
    ASSERT_EQ(a.largest.size(), 4u);  // the zero range is not among them
    EXPECT_EQ(a.largest[0].line, 1);  // equal sizes: the earlier line first
    EXPECT_EQ(a.largest[1].line, 2);
    EXPECT_EQ(a.largest[2].line, 3);
    EXPECT_EQ(a.largest[3].caption, "r");
    EXPECT_EQ(a.largest[3].addresses, 10u);

    const RangeStatistics& total = stats.total;
    EXPECT_EQ(total.lines, 9);
    EXPECT_EQ(total.entries, 7);
    EXPECT_EQ(total.duplicates, 1);
    EXPECT_EQ(total.distinct, 6);
    EXPECT_EQ(total.mergedRanges, 3);  // 10.0.0.0-10.0.2.127, 20.0.0.0-20.0.0.9, 1.1.1.1
    EXPECT_EQ(total.addresses, 640u + 10u + 1u);
    // Six ranges that cover something compete for five places: four of 256 addresses, r with 10
    // and d with 1, so d drops out.
    ASSERT_EQ(total.largest.size(), 5u);
    EXPECT_EQ(total.largest[3].file, 1u);  // c, 256 addresses, after a's three
    EXPECT_EQ(total.largest[3].caption, "c");
    // Present because there are two files; with a single file the value is absent, as a later test
    // checks.
    ASSERT_TRUE(stats.sharedAddresses.has_value());
    EXPECT_EQ(*stats.sharedAddresses, 128u);
}

// The largest ranges and their ties, read in chunks from one byte to the default and on one
// thread and on eight: the same ranges, lines, captions and order every time.
TEST(ListStatistics, LargestRangesAndTheirTiesDoNotDependOnChunksOrThreads) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::vector<std::string>> largest;  // per file: "line caption"
        std::vector<std::string> total;                 // "file:line caption"
    };
    const std::vector<Case> cases = {
        {"six equal sizes keep the first five lines",
         {"a:1.0.0.0/24\nb:2.0.0.0/24\nc:3.0.0.0/24\nd:4.0.0.0/24\ne:5.0.0.0/24\n"
          "f:6.0.0.0/24\n"},
         {{"1 a", "2 b", "3 c", "4 d", "5 e"}},
         {"0:1 a", "0:2 b", "0:3 c", "0:4 d", "0:5 e"}},
        {"a larger range late, ties behind it in line order",
         {"s:9.9.9.9-9.9.9.9\nt1:1.0.0.0/24\nt2:2.0.0.0/24\n# 7.7.7.7\nbig:10.0.0.0/16\n"
          "junk 8.8.8.8\nt3:3.0.0.0/24\nt4:4.0.0.0/24\nt5:5.0.0.0/24\n"},
         {{"5 big", "2 t1", "3 t2", "7 t3", "8 t4"}},
         {"0:5 big", "0:2 t1", "0:3 t2", "0:7 t3", "0:8 t4"}},
        {"a reversed range ties with its range in order; the empty range is never one",
         {"z:0.0.0.0-0.0.0.0\nrev:10.0.0.255-10.0.0.0\nfwd:10.0.0.0-10.0.0.255\n"
          "one:1.1.1.1/32\n"},
         {{"2 rev", "3 fwd", "4 one"}},
         {"0:2 rev", "0:3 fwd", "0:4 one"}},
        {"equal sizes in two files: the earlier file first in the total",
         {"x:1.0.0.0/24\nsmall:9.9.9.9/32\ny:2.0.0.0/24\n",
          "p:3.0.0.0/24\nq:4.0.0.0/24\nr:5.0.0.0/24\nw:6.0.0.0/23\n"},
         {{"1 x", "3 y", "2 small"}, {"4 w", "1 p", "2 q", "3 r"}},
         {"1:4 w", "0:1 x", "0:3 y", "1:1 p", "1:2 q"}},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        std::vector<std::string> paths;
        for (std::size_t f = 0; f < c.files.size(); ++f) {
            paths.push_back(dir.write("l" + std::to_string(f) + ".txt", c.files[f]));
        }
        for (const int threads : {1, 8}) {
            // Chunks of 1 and 5 bytes split every entry, so ties have to be settled by line
            // numbers in the whole file and not by position in a chunk or by which thread finishes
            // first.
            for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{23},
                                            std::size_t{64}, kDefaultChunkBytes}) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) +
                             " threads, chunks of " + std::to_string(chunk));
                // computeListStatistics has no parameter for the chunk size, so it is set through
                // this object, which has to stay alive until the call is over.
                const ChunkBytesForTests chunks(chunk);
                ListStatistics stats;
                // The arena caps how many threads work on the tasks started inside execute, which
                // returns only when the lambda has finished.
                oneapi::tbb::task_arena arena(threads);
                arena.execute([&] {
                    // A fatal failure here leaves only the lambda, not the test; the check of the
                    // file count that follows is what can stop the test itself.
                    ASSERT_EQ(computeListStatistics(paths, stats).status, ReadStatus::Done);
                });
                ASSERT_EQ(stats.files.size(), c.files.size());
                for (std::size_t f = 0; f < c.files.size(); ++f) {
                    std::vector<std::string> got;
                    for (const LargeRange& r : stats.files[f].largest) {
                        // The index refers to the list of paths given to the call, also in the
                        // statistics of a single file, so ranges of the second file carry 1.
                        EXPECT_EQ(r.file, f);
                        got.push_back(std::to_string(r.line) + " " + r.caption);
                    }
                    EXPECT_EQ(got, c.largest[f]);
                }
                std::vector<std::string> total;
                for (const LargeRange& r : stats.total.largest) {
                    total.push_back(std::to_string(r.file) + ":" + std::to_string(r.line) + " " +
                                    r.caption);
                }
                EXPECT_EQ(total, c.total);
            }
        }
    }
}

TEST(ListStatistics, OneFileHasNoSharedCountAndAMissingFileIsNamed) {
    ScratchDir dir;
    const std::vector<std::string> one = {dir.write("a.txt", "a:1.1.1.1-1.1.1.1\n")};
    ListStatistics stats;
    ASSERT_EQ(computeListStatistics(one, stats).status, ReadStatus::Done);
    EXPECT_FALSE(stats.sharedAddresses.has_value());
    // The readable file comes first, so the reported index has to be 1; an index left at its zero
    // default would be noticed.
    const std::vector<std::string> withMissing = {one[0], dir.file("missing.txt")};
    const StatisticsRead missing = computeListStatistics(withMissing, stats);
    EXPECT_EQ(missing.status, ReadStatus::OpenFailed);
    EXPECT_EQ(missing.file, 1u);
}

// The total addresses against `iprange -C` on the ranges the lists hold (their range parts).
void expectTotalAsIprange(const ScratchDir& dir, const std::vector<std::string>& lists) {
    ListStatistics stats;
    ASSERT_EQ(computeListStatistics(lists, stats).status, ReadStatus::Done);
    std::string arguments = "-C";
    for (std::size_t i = 0; i < lists.size(); ++i) {
        std::string ranges;
        // The ranges are taken from the raw text and not from the loader, so that a parsing
        // mistake does not reach both sides of the comparison.
        const std::string text = *testing::readBytes(lists[i]);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            ranges += line.substr(line.rfind(':') + 1) + "\n";
            // The last line may lack a line feed; then find returns npos, and adding 1 would wrap
            // to 0 and start over from the beginning.
            at = end == std::string::npos ? text.size() : end + 1;
        }
        // One file per list, all named in a single command, so that the tool counts addresses
        // shared between lists once, as the total does.
        arguments += " " + dir.write("ranges" + std::to_string(i) + ".txt", ranges);
    }
    const auto counted = testing::runIprange(arguments);
    ASSERT_TRUE(counted.has_value());
    const auto iprangeCount = testing::iprangeUniqueCount(*counted);
    ASSERT_TRUE(iprangeCount.has_value());
    // iprange sizes its ranges in 32 bits: the whole space may come out as 0 there.
    constexpr std::uint64_t kWholeSpace = std::uint64_t{1} << 32;
    // The remainder accepts both answers the tool may give for the whole space, 0 and
    // 4,294,967,296. Any other total must match exactly.
    if (stats.total.addresses == kWholeSpace) {
        EXPECT_EQ(*iprangeCount % kWholeSpace, 0u);
    } else {
        EXPECT_EQ(*iprangeCount, stats.total.addresses);
    }
}

TEST(ListStatisticsIprange, TotalAddressesEqualIprangeCount) {
    testing::requireIprange();
    ScratchDir dir;
    const std::string data = QUILLMERE_TEST_DATA_DIR;
    // The two data files are checked alone and then together, so a wrong union across files can be
    // told from a wrong count within one.
    expectTotalAsIprange(dir, {data + "/ipdb-asn-country-002.txt"});
    expectTotalAsIprange(dir, {data + "/iana-ipv4-address-space.txt"});  // the whole space
    expectTotalAsIprange(
        dir, {data + "/ipdb-asn-country-002.txt", data + "/iana-ipv4-address-space.txt"});

    std::mt19937 random(77);
    std::uniform_int_distribution<Address> any;
    std::vector<std::string> lists;
    for (int f = 0; f < 3; ++f) {
        std::string text;
        for (int i = 0; i < 2000; ++i) {
            const Address first = any(random);
            const auto last = static_cast<Address>(std::min<std::uint64_t>(
                0xFFFFFFFFu, first + (std::uint64_t{1} << (any(random) % 24)) - 1));
            text += "c" + std::to_string(i) + ":" + testing::dottedAddress(first) + "-" +
                    testing::dottedAddress(last) + "\n";
        }
        // The lengths average about 700,000 addresses, so the 2,000 ranges of a list add up to
        // roughly a third of the space, enough for many overlaps within and between the three
        // lists.
        lists.push_back(dir.write("random" + std::to_string(f) + ".txt", text));
    }
    expectTotalAsIprange(dir, lists);

    const std::filesystem::path large(QUILLMERE_LARGE_LISTS_DIR);
    // The large list is optional: where it is absent, the test ends after the random lists without
    // a failure.
    if (std::filesystem::exists(large / "ipdb-asn.txt")) {
        expectTotalAsIprange(dir, {(large / "ipdb-asn.txt").string()});
    }
}

}  // namespace
}  // namespace quillmere
