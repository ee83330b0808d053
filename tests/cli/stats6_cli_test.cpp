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
            const unsigned length = 64 + random() % 65;
            const Address6 address = base | (Address6{random()} << (random() % 40));
            list += "x:" + address6Text(prefixFirst6(address, length)) + "-" +
                    address6Text(prefixLast6(address, length) + random() % 2) + "\n";
        }
        m_dir.write(name, list);
    }
    const testing::ShellRun r = shell("$Q stats --family 6 --json one.txt two.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    m_dir.write("report.json", r.out);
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

}  // namespace
}  // namespace quillmere
