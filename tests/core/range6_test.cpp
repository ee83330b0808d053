// IPv6 range arithmetic: edge cases by hand, and random lists of ranges (nested, adjacent, ::/0,
// the last address, runs of /127 and /128) against Debian's python3-netaddr: the merged set and
// its prefixes equal cidr_merge, the difference and the intersection equal IPSet arithmetic,
// the count equals IPSet.size.
#include "core/ranges/Range6.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/Python.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

Address6 at(const char* text) { return parseAddress6(text).value_or(0); }

TEST(Range6Test, MergesReversedOverlappingAndAdjacentRanges) {
    const std::vector<Range6> merged =
        mergeRanges6({{at("1::9"), at("1::1")},
                      {at("1::a"), at("1::f")},
                      {at("1::5"), at("1::6")},
                      {at("2::"), at("2::")},
                      {at("ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe"), kLastAddress6},
                      {kLastAddress6, kLastAddress6}});
    const std::vector<Range6> expected = {
        {at("1::1"), at("1::f")}, {at("2::"), at("2::")}, {kLastAddress6 - 1, kLastAddress6}};
    EXPECT_EQ(merged, expected);
    EXPECT_EQ(mergeRanges6({}), std::vector<Range6>{});
}

TEST(Range6Test, CountsUpTo2To128) {
    EXPECT_EQ(countText6(addressCount6(std::vector<Range6>{{0, kLastAddress6}})),
              "340282366920938463463374607431768211456");
    EXPECT_EQ(countText6(addressCount6(std::vector<Range6>{{1, kLastAddress6}})),
              "340282366920938463463374607431768211455");
    EXPECT_EQ(countText6(addressCount6(std::vector<Range6>{})), "0");
    EXPECT_EQ(countText6(addressCount6(std::vector<Range6>{{5, 5}, {7, 16}})), "11");
    EXPECT_FALSE(passesJsonExactness({Address6{1} << 53, false}));
    EXPECT_TRUE(passesJsonExactness({(Address6{1} << 53) + 1, false}));
    EXPECT_TRUE(passesJsonExactness({0, true}));
}

TEST(Range6Test, SubtractsAndIntersectsAtTheEnds) {
    const std::vector<Range6> all = {{0, kLastAddress6}};
    const std::vector<Range6> ends = {{0, 0}, {kLastAddress6, kLastAddress6}};
    EXPECT_EQ(subtractRanges6(all, ends), (std::vector<Range6>{{1, kLastAddress6 - 1}}));
    EXPECT_EQ(subtractRanges6(ends, all), std::vector<Range6>{});
    EXPECT_EQ(intersectRanges6(all, ends), ends);
    EXPECT_EQ(prefixesOfSet6(all).size(), 1u);
    EXPECT_EQ(prefixesOfSet6(all)[0].length, 0u);
}

// Ranges as block lists hold them: prefixes of every length, nested ones, neighbours, runs of
// /127 and /128, the last address, and ::/0 once when `everything`.
std::vector<Range6> randomRanges(std::mt19937_64& random, std::size_t count, bool everything) {
    std::vector<Range6> ranges;
    const Address6 base = Address6{0x20010db8} << 96;
    while (ranges.size() < count) {
        const auto kind = random() % 100;
        if (everything && ranges.size() == count / 2) {
            ranges.push_back({0, kLastAddress6});
            continue;
        }
        if (kind == 1) {
            ranges.push_back({kLastAddress6 - random() % 4, kLastAddress6});
            continue;
        }
        const unsigned length = kind < 30 ? 127 + random() % 2 : 32 + random() % 97;
        // Most in one /32, so that they nest and touch.
        const Address6 address = kind < 80 ? base | (Address6{random()} << 32) >> (random() % 64)
                                           : (Address6{random()} << 64) | random();
        const Address6 first = prefixFirst6(address, length);
        const Address6 last = prefixLast6(address, length);
        ranges.push_back(random() % 10 == 0 ? Range6{last, first} : Range6{first, last});
        if (kind < 30 && last != kLastAddress6) {
            // A run of neighbours.
            for (int k = 0; k < 3; ++k) {
                ranges.push_back({last + 1 + 2 * Address6(k), last + 2 + 2 * Address6(k)});
            }
        }
    }
    return ranges;
}

std::string rangeLines(std::span<const Range6> ranges) {
    std::string text;
    for (const Range6& range : ranges) {
        text += address6Text(range.first) + " " + address6Text(range.last) + "\n";
    }
    return text;
}

// The prefixes and size of the list, of the list without the allow list, and of both, as
// netaddr gives them: "a b" lines read as IPRange (a reversed pair as the range between them).
constexpr const char* kNetaddrScript =
    "import sys, netaddr\n"
    "def read(path):\n"
    "  cidrs = []\n"
    "  for line in open(path):\n"
    "    a, b = line.split()\n"
    "    a, b = sorted((netaddr.IPAddress(a, 6), netaddr.IPAddress(b, 6)))\n"
    "    cidrs.extend(netaddr.iprange_to_cidrs(a, b))\n"
    "  return netaddr.IPSet(netaddr.cidr_merge(cidrs))\n"
    "lst = read(sys.argv[1] + \"/list.txt\")\n"
    "allow = read(sys.argv[1] + \"/allow.txt\")\n"
    "for part in (lst, lst - allow, lst & allow):\n"
    "  for c in netaddr.cidr_merge(part.iter_cidrs()): print(c)\n"
    "  print(\"size\", part.size)\n";

void expectNetaddrAgrees(std::span<const Range6> list, std::span<const Range6> allow) {
    testing::ScratchDir dir;
    const std::vector<Range6> set = mergeRanges6({list.begin(), list.end()});
    const std::vector<Range6> allowed = mergeRanges6({allow.begin(), allow.end()});
    std::string expected;
    for (const auto& part : {set, subtractRanges6(set, allowed), intersectRanges6(set, allowed)}) {
        for (const Prefix6& p : prefixesOfSet6(part)) {
            expected += address6Text(p.base) + "/" + std::to_string(p.length) + "\n";
        }
        expected += "size " + countText6(addressCount6(part)) + "\n";
    }
    dir.write("list.txt", rangeLines(list));
    dir.write("allow.txt", rangeLines(allow));
    const auto got = testing::runPython(kNetaddrScript, dir.path().string());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, expected);
    EXPECT_GT(std::count(expected.begin(), expected.end(), '\n'), 3);
}

TEST(Range6Test, EqualsNetaddrOnRandomLists) {
    std::mt19937_64 random(2460);
    const std::vector<Range6> list = randomRanges(random, 100000, false);
    const std::vector<Range6> allow = randomRanges(random, 2000, false);
    expectNetaddrAgrees(list, allow);
    // ::/0 in the list, then in the allow list.
    const std::vector<Range6> everything = randomRanges(random, 1000, true);
    expectNetaddrAgrees(everything, allow);
    expectNetaddrAgrees(allow, everything);
}

}  // namespace
}  // namespace quillmere
