// stats --family 6 through the real program in a shell (QUILLMERE_CLI is its path): the counts of
// a small list by hand, exact to 2^128 (in JSON a string past 2^53), and on random lists the
// addresses, the ranges after merging and the addresses in more than one file equal to netaddr's
// IPSet.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/Address6.h"
#include "tests/support/Python.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ShellRun.h"

namespace quillmere {
namespace {

// Runs shell commands for one test, in which $Q stands for the program and files are named as they
// were written to the scratch directory. Going through a shell lets a test redirect standard
// input.
class Stats6CliTest : public ::testing::Test {
protected:
    testing::ShellRun shell(const std::string& command) {
        return testing::runShell(m_dir, QUILLMERE_CLI, command);
    }

    testing::ScratchDir m_dir;
};

TEST_F(Stats6CliTest, CountsExactlyTo2To128) {
    m_dir.write("s.txt",
                "a:2001:db8::-2001:db8::ff\n#c\n\nb:2001:db8::-2001:db8::ff\n"
                "v4:1.2.3.4-1.2.3.5\nall:::/0\nbad:1::1\n");
    const testing::ShellRun r = shell("$Q stats --family 6 s.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "s.txt\n  lines: 7\n  entries: 3\n  skipped: 2\n"
              "  skipped with an IPv6 address: 1\n  duplicated ranges: 1\n"
              "  distinct ranges: 2\n  ranges after merging: 1\n"
              "  addresses: 340282366920938463463374607431768211456\n  largest:\n"
              "    6: all:::-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff "
              "(340282366920938463463374607431768211456 addresses)\n"
              "    1: a:2001:db8::-2001:db8::ff (256 addresses)\n"
              "    4: b:2001:db8::-2001:db8::ff (256 addresses)\n");
    const testing::ShellRun json = shell("$Q stats --family 6 --json s.txt");
    EXPECT_NE(json.out.find("\"addresses\": \"340282366920938463463374607431768211456\""),
              std::string::npos);
    // Small counts stay plain JSON numbers; the closing brace shows that there are no quotes
    // around the value.
    EXPECT_NE(json.out.find("\"addresses\": 256}"), std::string::npos);
    // The IPv4 statistics of the same file are today's.
    EXPECT_EQ(shell("$Q stats s.txt").out, shell("$Q stats --family 4 s.txt").out);
}

TEST_F(Stats6CliTest, EqualNetaddrOnRandomLists) {
    std::mt19937_64 random(4291);
    const Address6 base = Address6{0x20010db8} << 96;
    for (const char* name : {"one.txt", "two.txt"}) {
        std::string list;
        for (int i = 0; i < 5000; ++i) {
            // Lengths from 64 to 128, so a range holds between one address and 2^64, or one more
            // through the step added below.
            const unsigned length = 64 + random() % 65;
            // With a shift of 0 the upper half stays 2001:db8:0:0, so a length of 64 there gives
            // the whole 2001:db8::/64, which encloses many other ranges. Larger shifts, up to 39,
            // carry the random bits into other networks.
            const Address6 address = base | (Address6{random()} << (random() % 40));
            // About half the ranges end one address past their prefix and so are not a single CIDR
            // block, which tests ends that are not aligned.
            list += "x:" + address6Text(prefixFirst6(address, length)) + "-" +
                    address6Text(prefixLast6(address, length) + random() % 2) + "\n";
        }
        m_dir.write(name, list);
    }
    const testing::ShellRun r = shell("$Q stats --family 6 --json one.txt two.txt");
    // Stops here with the program's message, since the script below would otherwise fail on a
    // report that is not there.
    ASSERT_EQ(r.status, 0) << r.err;
    m_dir.write("report.json", r.out);
    // The script cuts the caption at the first colon, as the addresses hold colons too, and builds
    // one IPSet per file. It compares each file and then their union with the report's address
    // count and merged ranges; iter_ipranges joins neighbouring blocks, which is what merged
    // counts. The last line compares the intersection with shared_addresses. int accepts a count
    // written either as a number or as a string.
    const auto verdict = testing::runPython(
        "import sys, json, netaddr\n"
        "def read(path):\n"
        "  s = []\n"
        "  for line in open(path):\n"
        "    a, b = line.strip().split(\":\", 1)[1].rsplit(\"-\", 1)\n"
        "    s.extend(netaddr.iprange_to_cidrs(a, b))\n"
        "  return netaddr.IPSet(s)\n"
        "d = sys.argv[1]\n"
        "one, two = read(d + \"/one.txt\"), read(d + \"/two.txt\")\n"
        "report = json.load(open(d + \"/report.json\"))\n"
        "count = lambda v: int(v)\n"
        "for s, got in ((one, report[\"files\"][0]), (two, report[\"files\"][1]), "
        "(one | two, report[\"total\"])):\n"
        "  print(count(got[\"addresses\"]) == s.size, got[\"merged\"] == "
        "len(list(s.iter_ipranges())))\n"
        "print(count(report[\"total\"][\"shared_addresses\"]) == (one & two).size)\n",
        m_dir.path().string());
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(*verdict, "True True\nTrue True\nTrue True\nTrue\n");
}

// --family all: each family's report as --family 4 and --family 6 give it, and the sums of both
// equal netaddr's, the 2^128 of ::/0 plus the IPv4 addresses exact, from files and standard input.
TEST_F(Stats6CliTest, BothFamiliesAreEachReportAndTheirExactSums) {
    std::mt19937_64 random(128);
    std::string lists[2];
    for (std::string& list : lists) {
        for (int i = 0; i < 3000; ++i) {
            if (random() % 2 == 0) {
                // Sixteen random bits moved up by 8 give the second and third octets: 0x0102
                // becomes 0x010200 and the range starts at 10.1.2.0. It ends within the same /24.
                const unsigned a = static_cast<unsigned>(random() & 0xffffu) << 8;
                list += "v4:10." + std::to_string(a >> 16) + "." + std::to_string((a >> 8) & 255) +
                        ".0-10." + std::to_string(a >> 16) + "." +
                        std::to_string((a >> 8) & 255) + "." + std::to_string(random() % 256) +
                        "\n";
            } else {
                // The 24 random bits land in bits 80 to 103, so everything below bit 80 is zero.
                // Prefixes of 48 bits or longer start at the address itself, while the shorter
                // ones, from 40, clear some of the random bits and enclose others.
                const Address6 address =
                    (Address6{0x20010db8} << 96) | (Address6{random() & 0xffffffu} << 80);
                const unsigned length = 40 + random() % 80;
                list += "v6:" + address6Text(prefixFirst6(address, length)) + "/" +
                        std::to_string(length) + "\n";
            }
        }
    }
    // Puts all of IPv6 in the second list, so its count is exactly 2^128 and every IPv6 address of
    // the first list is shared.
    lists[1] += "all:::/0\n#comment\n";
    m_dir.write("a.txt", lists[0]);
    m_dir.write("b.txt", lists[1]);
    // The second list arrives on standard input and is reported under the name -, unlike in the
    // two single-family runs below.
    const testing::ShellRun all = shell("$Q stats --family all --json a.txt - < b.txt");
    const testing::ShellRun v4 = shell("$Q stats --json a.txt b.txt");
    const testing::ShellRun v6 = shell("$Q stats --family 6 --json a.txt b.txt");
    ASSERT_EQ(all.status, 0) << all.err;
    m_dir.write("all.json", all.out);
    m_dir.write("v4.json", v4.out);
    m_dir.write("v6.json", v6.out);
    // The script first renames - to b.txt, so that each family's part can be compared whole with
    // its own report. It then keeps one set per IP version and file, since ::/0 covers no IPv4
    // address, and adds the sizes of the two versions. Python integers have no upper limit, so the
    // sums past 2^128 are exact. The total must also be a string in the JSON.
    const auto verdict = testing::runPython(
        "import sys, json, netaddr\n"
        "d = sys.argv[1]\n"
        "a, v4, v6 = (json.load(open(d + n)) for n in (\"/all.json\", \"/v4.json\", "
        "\"/v6.json\"))\n"
        "for f in (a[\"ipv4\"][\"files\"][1], a[\"ipv6\"][\"files\"][1]): f[\"path\"] = \"b.txt\"\n"
        "for l in a[\"ipv4\"][\"total\"][\"largest\"] + a[\"ipv6\"][\"total\"][\"largest\"]:\n"
        "  l[\"path\"] = l[\"path\"].replace(\"-\", \"b.txt\")\n"
        "print(a[\"ipv4\"] == v4, a[\"ipv6\"] == v6)\n"
        "sets = []\n"
        "for n in (\"/a.txt\", \"/b.txt\"):\n"
        "  s = {4: [], 6: []}\n"
        "  for line in open(d + n):\n"
        "    if line.startswith(\"#\"): continue\n"
        "    t = line.strip().split(\":\", 1)[1]\n"
        "    if \"/\" in t: c = [netaddr.IPNetwork(t)]\n"
        "    else: c = netaddr.iprange_to_cidrs(*t.split(\"-\"))\n"
        "    for x in c: s[x.version].append(x)\n"
        "  sets.append({v: netaddr.IPSet(s[v]) for v in (4, 6)})\n"
        "size = lambda s: s[4].size + s[6].size\n"
        "both = a[\"both\"]\n"
        "total = {v: sets[0][v] | sets[1][v] for v in (4, 6)}\n"
        "shared = {v: sets[0][v] & sets[1][v] for v in (4, 6)}\n"
        "print([int(f[\"addresses\"]) for f in both[\"files\"]] == [size(s) for s in sets],\n"
        "      int(both[\"total\"][\"addresses\"]) == size(total),\n"
        "      int(both[\"total\"][\"shared_addresses\"]) == size(shared),\n"
        "      isinstance(both[\"total\"][\"addresses\"], str),\n"
        "      both[\"total\"][\"merged\"] == len(list(total[4].iter_ipranges())) + "
        "len(list(total[6].iter_ipranges())))\n",
        m_dir.path().string());
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(*verdict, "True True\nTrue True True True True\n");
    // The text report: each family's block under its name, then the sums.
    m_dir.write("s.txt", "a:1.2.3.4-1.2.3.9\nall:::/0\n");
    EXPECT_EQ(shell("$Q stats --family all s.txt").out,
              "s.txt\n  IPv4\n    lines: 2\n    entries: 1\n    skipped: 1\n"
              "    skipped with an IPv4 address: 0\n    duplicated ranges: 0\n"
              "    distinct ranges: 1\n    ranges after merging: 1\n    addresses: 6\n"
              "    largest:\n      1: a:1.2.3.4-1.2.3.9 (6 addresses)\n"
              "  IPv6\n    lines: 2\n    entries: 1\n    skipped: 1\n"
              "    skipped with an IPv6 address: 0\n    duplicated ranges: 0\n"
              "    distinct ranges: 1\n    ranges after merging: 1\n"
              "    addresses: 340282366920938463463374607431768211456\n    largest:\n"
              "      2: all:::-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff "
              "(340282366920938463463374607431768211456 addresses)\n"
              "  both\n    entries: 2\n    ranges after merging: 2\n"
              "    addresses: 340282366920938463463374607431768211462\n");
}

}  // namespace
}  // namespace quillmere
