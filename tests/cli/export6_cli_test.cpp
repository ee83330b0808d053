// export --family 6 through the real program in a shell (QUILLMERE_CLI is its path): the list,
// dat, range and cidr outputs with RFC 5952 text, the sorts, duplicate removal and the caption
// filter, the IPv4 lines left out, the same bytes at every thread count, and the cidr output of
// random lists equal to netaddr's cidr_merge.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/Address6.h"
#include "tests/support/Python.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ShellRun.h"

namespace quillmere {
namespace {

class Export6CliTest : public ::testing::Test {
protected:
    testing::ShellRun shell(const std::string& command) {
        return testing::runShell(m_dir, QUILLMERE_CLI, command);
    }

    testing::ScratchDir m_dir;
};

std::string summary(int input, int invalid, int output) {
    return "[Done] \n\nInput: " + std::to_string(input) + ",\n Invalid: " +
           std::to_string(invalid) + ",\n Output: " + std::to_string(output) + "\n";
}

TEST_F(Export6CliTest, WritesEachFormatInCanonicalText) {
    m_dir.write("l.txt",
                "b:2001:db8::10-2001:db8::1f\n"
                "a:2001:0DB8::-2001:db8::ff\n"
                "Net:2001:db8::-2001:db8::ff\n"
                "v4:1.2.3.4-1.2.3.5\n"
                "c:2001:DB8:0:0:0:0:0:1/128\n"
                "z:::ffff:1.2.3.0/120\n");
    struct Case {
        const char* options;
        const char* out;
        int input, invalid, output;
    };
    const Case kCases[] = {
        {"", "b:2001:db8::10-2001:db8::1f\r\nc:2001:db8::1-2001:db8::1\r\n"
             "Net:2001:db8::-2001:db8::ff\r\nz:::ffff:1.2.3.0-::ffff:1.2.3.255\r\n",
         5, 1, 4},
        {"--no-sort-caption",
         "z:::ffff:1.2.3.0-::ffff:1.2.3.255\r\nNet:2001:db8::-2001:db8::ff\r\n"
         "c:2001:db8::1-2001:db8::1\r\nb:2001:db8::10-2001:db8::1f\r\n",
         5, 1, 4},
        {"--keep-duplicates --no-sort-address --no-sort-caption",
         "b:2001:db8::10-2001:db8::1f\r\na:2001:db8::-2001:db8::ff\r\n"
         "Net:2001:db8::-2001:db8::ff\r\nc:2001:db8::1-2001:db8::1\r\n"
         "z:::ffff:1.2.3.0-::ffff:1.2.3.255\r\n",
         5, 0, 5},
        {"--no-sort-address --no-sort-caption",
         "b:2001:db8::10-2001:db8::1f\r\nNet:2001:db8::-2001:db8::ff\r\n"
         "c:2001:db8::1-2001:db8::1\r\nz:::ffff:1.2.3.0-::ffff:1.2.3.255\r\n",
         5, 1, 4},
        {"--filter net", "Net:2001:db8::-2001:db8::ff\r\n", 1, 0, 1},
        {"--line-ending lf --filter net", "Net:2001:db8::-2001:db8::ff\n", 1, 0, 1},
        {"--output-format dat --filter z", "::ffff:1.2.3.0 - ::ffff:1.2.3.255 , 000 , z\r\n", 1,
         0, 1},
        {"--output-format cidr", "::ffff:1.2.3.0/120\n2001:db8::/120\n", 5, 1, 2},
        {"--output-format range", "::ffff:1.2.3.0-::ffff:1.2.3.255\n2001:db8::-2001:db8::ff\n",
         5, 1, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.options);
        for (const char* threads : {"--threads 1", "--threads 8"}) {
            const testing::ShellRun r = shell(std::string("$Q export --family 6 -o - ") +
                                              threads + " " + c.options + " l.txt");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, summary(c.input, c.invalid, c.output));
        }
    }
    // The IPv4 export of the same file holds its IPv4 entry only.
    EXPECT_EQ(shell("$Q export -o - l.txt").out, "v4:1.2.3.4-1.2.3.5\r\n");
}

TEST_F(Export6CliTest, ReadsEveryInputFormat) {
    m_dir.write("c.txt", "2001:db8::5/64 # Office\n1::1\n# 1::/16\n");
    m_dir.write("d.txt", "1::1 - 1::2 , 000 , Org\n");
    m_dir.write("a.txt", "2001:db8::5/64\nNet:1::-1::ff\n1::1 - 1::2 , 0 , Org\nHost:3::1\n");
    EXPECT_EQ(shell("$Q export --family 6 --input-format cidr -o - c.txt").out,
              "c:1::1-1::1\r\nOffice:2001:db8::-2001:db8::ffff:ffff:ffff:ffff\r\n");
    EXPECT_EQ(shell("$Q export --family 6 --input-format dat -o - d.txt").out,
              "Org:1::1-1::2\r\n");
    EXPECT_EQ(shell("$Q export --family 6 --input-format auto --no-sort-caption -o - a.txt").out,
              "Net:1::-1::ff\r\nOrg:1::1-1::2\r\nHost:3::1-3::1\r\n"
              "a:2001:db8::-2001:db8::ffff:ffff:ffff:ffff\r\n");
    // An allowed DAT range is not taken out yet: the run says so and writes nothing.
    m_dir.write("allow.txt", "1::1 - 1::2 , 200 , ok\n");
    const testing::ShellRun r =
        shell("$Q export --family 6 --input-format dat -o out.txt allow.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "IPv6 export: allowed ranges (DAT lines of level 128 or more) are not built "
                     "yet\n");
    EXPECT_EQ(m_dir.read("out.txt"), "");
}

TEST_F(Export6CliTest, CidrOutputEqualsNetaddrCidrMerge) {
    std::mt19937_64 random(5952);
    std::string list;
    const Address6 base = Address6{0x20010db8} << 96;
    for (int i = 0; i < 20000; ++i) {
        const unsigned length = 100 + random() % 29;
        const Address6 address = base | (Address6{random() & 0xffffffu} << (random() % 24));
        Address6 first = prefixFirst6(address, length);
        Address6 last = prefixLast6(address, length) + random() % 3;
        if (random() % 10 == 0) {
            std::swap(first, last);
        }
        list += "x:" + address6Text(first) + "-" + address6Text(last) + "\n";
    }
    list += "all:::/0\n";
    m_dir.write("r.txt", list.substr(0, list.size() - 9));
    m_dir.write("everything.txt", list);
    for (const char* name : {"r.txt", "everything.txt"}) {
        SCOPED_TRACE(name);
        const testing::ShellRun r =
            shell(std::string("$Q export --family 6 --output-format cidr -o - ") + name);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto expected = testing::runPython(
            "import sys, netaddr\n"
            "cidrs = []\n"
            "for line in open(sys.argv[1]):\n"
            "  a, b = line.strip().split(\":\", 1)[1].rsplit(\"-\", 1) if \"-\" in line else "
            "(None, None)\n"
            "  if a is None:\n"
            "    cidrs.append(netaddr.IPNetwork(line.strip().split(\":\", 1)[1]))\n"
            "    continue\n"
            "  a, b = sorted((netaddr.IPAddress(a, 6), netaddr.IPAddress(b, 6)))\n"
            "  cidrs.extend(netaddr.iprange_to_cidrs(a, b))\n"
            "for c in netaddr.cidr_merge(cidrs): print(c)",
            m_dir.file(name));
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(r.out, *expected);
    }
}

}  // namespace
}  // namespace quillmere
