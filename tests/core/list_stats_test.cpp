#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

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
    ASSERT_EQ(total.largest.size(), 5u);
    EXPECT_EQ(total.largest[3].file, 1u);  // c, 256 addresses, after a's three
    EXPECT_EQ(total.largest[3].caption, "c");
    ASSERT_TRUE(stats.sharedAddresses.has_value());
    EXPECT_EQ(*stats.sharedAddresses, 128u);
}

TEST(ListStatistics, OneFileHasNoSharedCountAndAMissingFileIsNamed) {
    ScratchDir dir;
    const std::vector<std::string> one = {dir.write("a.txt", "a:1.1.1.1-1.1.1.1\n")};
    ListStatistics stats;
    ASSERT_EQ(computeListStatistics(one, stats).status, ReadStatus::Done);
    EXPECT_FALSE(stats.sharedAddresses.has_value());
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
        const std::string text = *testing::readBytes(lists[i]);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            ranges += line.substr(line.rfind(':') + 1) + "\n";
            at = end == std::string::npos ? text.size() : end + 1;
        }
        arguments += " " + dir.write("ranges" + std::to_string(i) + ".txt", ranges);
    }
    const auto counted = testing::runIprange(arguments);
    ASSERT_TRUE(counted.has_value());
    const auto iprangeCount = testing::iprangeUniqueCount(*counted);
    ASSERT_TRUE(iprangeCount.has_value());
    // iprange sizes its ranges in 32 bits: the whole space may come out as 0 there.
    constexpr std::uint64_t kWholeSpace = std::uint64_t{1} << 32;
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
        lists.push_back(dir.write("random" + std::to_string(f) + ".txt", text));
    }
    expectTotalAsIprange(dir, lists);

    const std::filesystem::path large(QUILLMERE_LARGE_LISTS_DIR);
    if (std::filesystem::exists(large / "ipdb-asn.txt")) {
        expectTotalAsIprange(dir, {(large / "ipdb-asn.txt").string()});
    }
}

}  // namespace
}  // namespace quillmere
