// diff --family 6 through the real program in a shell (QUILLMERE_CLI is its path): the entries
// and the addresses of two small lists by hand, exact to 2^128, and on two random lists the
// entries only in one of them and the addresses newly blocked and free equal to those Python's
// ipaddress module gives.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/Address6.h"
#include "tests/support/Python.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ShellRun.h"

namespace quillmere {
namespace {

// Runs the program's diff on two IPv6 lists and compares exit status and output, first with lines
// worked out by hand, then with a model in Python. Each test writes its lists into the scratch
// directory and names them by bare file name in a shell command, where $Q is the program. The
// random test also writes the captured output back into that directory, so that the Python script
// finds lists and results in one place. Status 1 stands for lists that differ and 0 for equal
// ones.
class Diff6CliTest : public ::testing::Test {
protected:
    testing::ShellRun shell(const std::string& command) {
        return testing::runShell(m_dir, QUILLMERE_CLI, command);
    }

    testing::ScratchDir m_dir;
};

TEST_F(Diff6CliTest, EntriesAndAddressesByHand) {
    // The first colon ends the caption, so all:::/0 is ::/0 under the caption all. Through it the
    // old list covers all 2^128 addresses, and nothing in n.txt can be newly blocked. The second b
    // line is a repeat and must not show in the diff.
    m_dir.write("o.txt",
                "a:2001:db8::/120\nb:2001:db8::1-2001:db8::5\nv4:1.2.3.4/32\nall:::/0\n"
                "b:2001:db8::1-2001:db8::5\n");
    m_dir.write("n.txt",
                "b:2001:DB8::1-2001:db8::5\nb2:2001:db8::1-2001:db8::5\nc:2001:db8::1:0/112\n"
                "v4:1.2.3.5/32\n");
    struct Case {
        const char* command;
        int status;
        std::string out;
    };
    // n.txt covers 2001:db8::1 to ::5 once, though b and b2 both name it, and 65536 addresses in
    // c, so 2^128 - 65541 become free. An entry is its caption and its range together: b2 is added
    // beside b, while 2001:DB8 and 2001:db8 give the same b. Lines go by first address, which puts
    // all before a.
    const Case cases[] = {
        {"$Q diff --family 6 o.txt n.txt", 1,
         "- all:::-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff\n"
         "- a:2001:db8::-2001:db8::ff\n"
         "+ b2:2001:db8::1-2001:db8::5\n"
         "+ c:2001:db8::1:0-2001:db8::1:ffff\n"
         "Addresses: 0 newly blocked, 340282366920938463463374607431768145915 newly free\n"},
        {"$Q diff --family 6 --addresses o.txt n.txt", 1,
         "- ::-2001:db8::\n"
         "- 2001:db8::6-2001:db8::ffff\n"
         "- 2001:db8::2:0-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff\n"
         "Addresses: 0 newly blocked, 340282366920938463463374607431768145915 newly free\n"},
        {"$Q diff --family 6 n.txt n.txt", 0, ""},
        {"$Q diff --family 6 --addresses n.txt - < n.txt", 0, ""},
        // The IPv4 entries are today's.
        {"$Q diff --family 4 o.txt n.txt 2>/dev/null", 1,
         "- v4:1.2.3.4-1.2.3.4\n+ v4:1.2.3.5-1.2.3.5\nAddresses: 1 newly blocked, 1 newly free\n"},
    };
    for (const Case& c : cases) {
        const testing::ShellRun r = shell(c.command);
        EXPECT_EQ(r.status, c.status) << c.command << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.command;
    }
    // Without --family the diff is the IPv4 one.
    EXPECT_EQ(shell("$Q diff o.txt n.txt").out, shell("$Q diff --family 4 o.txt n.txt").out);
}

TEST_F(Diff6CliTest, EqualsPythonIpaddressOnRandomLists) {
    std::mt19937_64 random(4291);
    // The 32 bits fill the top of the address. The random part is 64 bits shifted by at most 23
    // and so ends at bit 86, which keeps every address inside 2001:db8::/32.
    const Address6 base = Address6{0x20010db8} << 96;
    std::string common;
    for (int i = 0; i < 1500; ++i) {
        const unsigned length = 96 + static_cast<unsigned>(random() % 33);
        const Address6 address = base | (Address6{random()} << (random() % 24));
        common += "c" + std::to_string(random() % 50) + ":" +
                  address6Text(prefixFirst6(address, length)) + "-" +
                  address6Text(prefixLast6(address, length)) + "\n";
    }
    std::string older = common;
    std::string newer = common;
    // Even rounds extend the old list and odd ones the new, 100 lines each.
    for (int i = 0; i < 200; ++i) {
        const Address6 address = base | (Address6{random()} << (random() % 24));
        const std::string line = "d" + std::to_string(i % 7) + ":" + address6Text(address) +
                                 "/" + std::to_string(100 + random() % 29) + "\n";
        (i % 2 == 0 ? older : newer) += line;
    }
    m_dir.write("old.txt", older);
    m_dir.write("new.txt", newer);
    const testing::ShellRun entries = shell("$Q diff --family 6 old.txt new.txt");
    const testing::ShellRun addresses = shell("$Q diff --family 6 --addresses old.txt new.txt");
    ASSERT_EQ(entries.status, 1) << entries.err;
    ASSERT_EQ(addresses.status, 1) << addresses.err;
    m_dir.write("entries.out", entries.out);
    m_dir.write("addresses.out", addresses.out);
    // Each list becomes a set of (first, last, caption), so repeats vanish and the set differences
    // are the - and + entries. A prefix starts at the address as written, not at its network's
    // first: d0:2001:db8::5/120 is 2001:db8::5-2001:db8::ff. Newly blocked is the union less the
    // old list, newly free the union less the new, both counted after overlaps are collapsed. For
    // equal ranges - sorts before +. The entries output must match whole, the addresses output in
    // its last line.
    const auto verdict = testing::runPython(
        "import sys, ipaddress as ip\n"
        "d = sys.argv[1]\n"
        "def read(path):\n"
        "  out = set()\n"
        "  for line in open(d + path):\n"
        "    caption, part = line.strip().split(\":\", 1)\n"
        "    if \"/\" in part:\n"
        "      a = ip.IPv6Address(part.split(\"/\")[0])\n"
        "      b = ip.IPv6Network(part, strict=False).broadcast_address\n"
        "    else:\n"
        "      a, b = (ip.IPv6Address(x) for x in part.split(\"-\"))\n"
        "    out.add((int(a), int(b), caption))\n"
        "  return out\n"
        "def size(ranges):\n"
        "  nets = [n for a, b, c in ranges for n in ip.summarize_address_range("
        "ip.IPv6Address(a), ip.IPv6Address(b))]\n"
        "  return list(ip.collapse_addresses(nets))\n"
        "old, new = read(\"/old.txt\"), read(\"/new.txt\")\n"
        "lines = []\n"
        "for a, b, c in sorted(old - new, key=lambda e: (e[0], e[1], e[2].encode())):\n"
        "  lines.append(\"- %s:%s-%s\" % (c, ip.IPv6Address(a), ip.IPv6Address(b)))\n"
        "added = sorted(new - old, key=lambda e: (e[0], e[1], e[2].encode()))\n"
        "lines += [\"+ %s:%s-%s\" % (c, ip.IPv6Address(a), ip.IPv6Address(b)) for a, b, c in added]\n"
        "lines.sort(key=lambda l: (int(ip.IPv6Address(l.split(\":\", 1)[1].rsplit(\"-\", 1)[0])), "
        "int(ip.IPv6Address(l.rsplit(\"-\", 1)[1])), l[0] == \"+\", l.split(\":\", 1)[0][2:].encode()))\n"
        "o, n = size(old), size(new)\n"
        "def count(nets): return sum(x.num_addresses for x in nets)\n"
        "both = [x for x in ip.collapse_addresses(o + n)]\n"
        "total = count(both)\n"
        "blocked, free = total - count(o), total - count(n)\n"
        "tail = \"Addresses: %d newly blocked, %d newly free\" % (blocked, free)\n"
        "got = open(d + \"/entries.out\").read()\n"
        "print(got == \"\\n\".join(lines + [tail]) + \"\\n\")\n"
        "got = open(d + \"/addresses.out\").read().splitlines()\n"
        "print(got[-1] == tail)\n",
        m_dir.path().string());
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(*verdict, "True\nTrue\n");
}

}  // namespace
}  // namespace quillmere
