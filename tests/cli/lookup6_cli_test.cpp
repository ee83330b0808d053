// lookup --family 6 and all through the real program in a shell (QUILLMERE_CLI is its path): the
// answers of a small list by hand (prefixes, misses, JSON, both families in the order asked,
// queries on standard input, the errors), and on a random list the answers of random addresses
// and prefixes equal to those Python's ipaddress module gives.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/Address6.h"
#include "tests/support/Python.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ShellRun.h"

namespace quillmere {
namespace {

// Each test runs whole command lines in a scratch directory and compares exit status, standard
// output and standard error. SetUp gives two small lists whose answers are written by hand. The
// random test adds its own list and queries to the same directory, and Python reads those same two
// files, so both sides answer the same bytes.
class Lookup6CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.write("l.txt",
                    "a:2001:db8::-2001:db8::ffff\n"
                    "b:2001:DB8::/32\n"
                    "v4:1.2.3.0/24\n"
                    "mapped:::ffff:1.2.3.4-::ffff:1.2.3.9\n"
                    "rev:2001:db8::9-2001:db8::1\n"
                    "all:::/0\n");
        // The comment line counts when lines are numbered, so the entry is reported as m.txt:2.
        m_dir.write("m.txt", "# second\nm:2001:db8::5-2001:db8::5\n");
    }

    testing::ShellRun shell(const std::string& command) {
        return testing::runShell(m_dir, QUILLMERE_CLI, command);
    }

    testing::ScratchDir m_dir;
};

TEST_F(Lookup6CliTest, AnswersByHand) {
    // The entry ::/0 as the program prints it back, as first and last address. Of the three colons
    // the first ends the caption and the other two are the address ::.
    const std::string all = "all:::-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff\n";
    struct Case {
        const char* command;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"$Q lookup --family 6 2001:0DB8::0:5 -- l.txt m.txt", 0,
         "2001:db8::5\tl.txt:1: a:2001:db8::-2001:db8::ffff\n"
         "2001:db8::5\tl.txt:2: b:2001:db8::-2001:db8:ffff:ffff:ffff:ffff:ffff:ffff\n"
         "2001:db8::5\tl.txt:5: rev:2001:db8::9-2001:db8::1\n"
         "2001:db8::5\tl.txt:6: " + all +
             "2001:db8::5\tm.txt:2: m:2001:db8::5-2001:db8::5\n",
         ""},
        // A prefix shares an address with what it touches and is printed as written, canonical.
        {"$Q lookup --family 6 2001:db8::10:0/112 ::ffff:1.2.3.0/120 -- l.txt", 0,
         "2001:db8::10:0/112\tl.txt:2: b:2001:db8::-2001:db8:ffff:ffff:ffff:ffff:ffff:ffff\n"
         "2001:db8::10:0/112\tl.txt:6: " + all +
             "::ffff:1.2.3.0/120\tl.txt:4: mapped:::ffff:1.2.3.4-::ffff:1.2.3.9\n"
             "::ffff:1.2.3.0/120\tl.txt:6: " + all,
         ""},
        {"$Q lookup --family 6 --misses 2001:db8::5 -- m.txt && $Q lookup --family 6 --misses "
         "::1 -- m.txt",
         1, "2001:db8::5\tm.txt:2: m:2001:db8::5-2001:db8::5\n::1\t-\n", ""},
        {"$Q lookup --family 6 --json --misses ::1 2001:db8::5 -- m.txt", 0,
         "{\"query\": \"::1\", \"entries\": []}\n"
         "{\"query\": \"2001:db8::5\", \"entries\": [{\"file\": \"m.txt\", \"line\": 2, "
         "\"caption\": \"m\", \"first\": \"2001:db8::5\", \"last\": \"2001:db8::5\"}]}\n",
         ""},
        // Both families, each query against the entries of its own, in the order asked.
        {"$Q lookup --family all 1.2.3.4 2001:db8::5 1.2.3.5 -- m.txt l.txt", 0,
         "1.2.3.4\tl.txt:3: v4:1.2.3.0-1.2.3.255\n"
         "2001:db8::5\tm.txt:2: m:2001:db8::5-2001:db8::5\n"
         "2001:db8::5\tl.txt:1: a:2001:db8::-2001:db8::ffff\n"
         "2001:db8::5\tl.txt:2: b:2001:db8::-2001:db8:ffff:ffff:ffff:ffff:ffff:ffff\n"
         "2001:db8::5\tl.txt:5: rev:2001:db8::9-2001:db8::1\n"
         "2001:db8::5\tl.txt:6: " + all + "1.2.3.5\tl.txt:3: v4:1.2.3.0-1.2.3.255\n",
         ""},
        {"printf '1.2.3.4\\n\\n2001:db8::1/129\\n 2001:db8:1::1 \\r\\n' | "
         "$Q lookup --family all - -- m.txt",
         2, "", "quillmere-cli: not an IP address: 2001:db8::1/129\n"},
        {"printf '2001:db8::5\\n1.2.3.4\\n' | $Q lookup --family 6 - -- m.txt", 2,
         "2001:db8::5\tm.txt:2: m:2001:db8::5-2001:db8::5\n",
         "quillmere-cli: not an IPv6 address: 1.2.3.4\n"},
        // The list on standard input with IPv6 alone.
        {"$Q lookup --family 6 2001:db8::5 -- - < m.txt", 0,
         "2001:db8::5\t-:2: m:2001:db8::5-2001:db8::5\n", ""},
        {"$Q lookup --family 6 1.2.3.4 -- l.txt", 2, "",
         "quillmere-cli: not an IPv6 address: 1.2.3.4\n"},
        {"$Q lookup --family 6 fe80::1%eth0 -- l.txt", 2, "",
         "quillmere-cli: not an IPv6 address: fe80::1%eth0\n"},
        {"$Q lookup --family 6 2001:db8::5 -- missing.txt 2>/dev/null", 2, "", ""},
    };
    for (const Case& c : cases) {
        const testing::ShellRun r = shell(c.command);
        EXPECT_EQ(r.status, c.status) << c.command << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.command;
        EXPECT_EQ(r.err, c.err) << c.command;
    }
    // Kept out of the table because the table compares standard error whole, while here a part of
    // the message is enough.
    const testing::ShellRun both = shell("$Q lookup --family all 1.2.3.4 -- - < m.txt");
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("lookup --family all cannot read a list on standard input"),
              std::string::npos)
        << both.err;
}

// IPv4 is the family when none is named, so a run without the option and one with --family 4 must
// agree in status and both streams.
TEST_F(Lookup6CliTest, Ipv4RunsAreTodays) {
    for (const char* args : {"1.2.3.4 1.2.0.0/16 9.9.9.9 -- l.txt m.txt",
                             "--misses --json 1.2.3.4 9.9.9.9 -- l.txt"}) {
        const testing::ShellRun plain = shell(std::string("$Q lookup ") + args);
        const testing::ShellRun four = shell(std::string("$Q lookup --family 4 ") + args);
        EXPECT_EQ(plain.status, four.status) << args;
        EXPECT_EQ(plain.out, four.out) << args;
        EXPECT_EQ(plain.err, four.err) << args;
        // Two runs that failed alike would also be equal; the caption v4 in the output shows that
        // the entry was really found.
        EXPECT_NE(plain.out.find("v4"), std::string::npos) << args;
    }
    const testing::ShellRun v6 = shell("$Q lookup 2001:db8::5 -- l.txt");
    EXPECT_EQ(v6.status, 2);
    EXPECT_EQ(v6.err, "quillmere-cli: not an IPv4 address: 2001:db8::5\n");
}

TEST_F(Lookup6CliTest, EqualsPythonIpaddressOnARandomList) {
    // The fixed seed makes each run build the same list and the same queries.
    std::mt19937_64 random(5952);
    // Puts the 32 bits 2001:0db8 at the top of the 128, which gives 2001:db8::.
    const Address6 base = Address6{0x20010db8} << 96;
    std::string list;
    for (int i = 0; i < 3000; ++i) {
        // A length from 80 to 128, so an entry's prefix holds between 1 and 2^48 addresses.
        const unsigned length = 80 + static_cast<unsigned>(random() % 49);
        // The shift of 0 to 39 spreads 64 random bits over different parts of the address. From 33
        // on they can reach above bit 95 and change the top 32 bits, so an address may lie outside
        // 2001:db8::/32.
        const Address6 address = base | (Address6{random()} << (random() % 40));
        // Ending up to two addresses past the prefix gives ranges that no single prefix can
        // express.
        const Address6 last = prefixLast6(address, length) + random() % 3;
        // About one entry in four is written as a prefix, where the extra addresses in `last` play
        // no part.
        list += "c" + std::to_string(i) + ":" + address6Text(prefixFirst6(address, length)) +
                (random() % 4 == 0 ? "/" + std::to_string(length)
                                   : "-" + address6Text(last)) +
                "\n";
    }
    list += "whole:2001:db8::/32\n";
    m_dir.write("r.txt", list);
    std::string queries;
    for (int i = 0; i < 600; ++i) {
        const Address6 address = base | (Address6{random()} << (random() % 40));
        queries += address6Text(address);
        if (random() % 3 == 0) {
            // A length from 64 to 128. The address keeps its host bits, so the answer has to show
            // the query as asked and not its network address.
            queries += "/" + std::to_string(64 + random() % 65);
        }
        queries += "\n";
    }
    // Outside 2001:db8::/32, so the entry named whole does not answer it.
    queries += "2001:db9::1\n";
    m_dir.write("q.txt", queries);
    const testing::ShellRun r = shell("$Q lookup --family 6 --misses - -- r.txt < q.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    // The script keeps the entries in file order and takes each one whose range meets the query's:
    // its lower end at or below the query's last address, its upper end at or above the first.
    // strict=False lets ipaddress accept the host bits left in the queries.
    const auto expected = testing::runPython(
        "import sys, ipaddress\n"
        "d = sys.argv[1]\n"
        "entries = []\n"
        "for n, line in enumerate(open(d + \"/r.txt\"), 1):\n"
        "  caption, part = line.strip().split(\":\", 1)\n"
        "  if \"/\" in part:\n"
        "    net = ipaddress.IPv6Network(part, strict=False)\n"
        "    first = ipaddress.IPv6Address(part.split(\"/\")[0])\n"
        "    last = net.broadcast_address\n"
        "  else:\n"
        "    first, last = (ipaddress.IPv6Address(a) for a in part.split(\"-\"))\n"
        "  entries.append((n, caption, first, last))\n"
        "for q in open(d + \"/q.txt\"):\n"
        "  q = q.strip()\n"
        "  net = ipaddress.IPv6Network(q, strict=False)\n"
        "  lo, hi = net.network_address, net.broadcast_address\n"
        "  shown = ipaddress.IPv6Address(q.split(\"/\")[0]).compressed\n"
        "  if \"/\" in q: shown += \"/\" + q.split(\"/\")[1]\n"
        "  hits = [e for e in entries if min(e[2], e[3]) <= hi and max(e[2], e[3]) >= lo]\n"
        "  for n, c, a, b in hits: print(\"%s\\tr.txt:%d: %s:%s-%s\" % (shown, n, c, a, b))\n"
        "  if not hits: print(shown + \"\\t-\")\n",
        m_dir.path().string());
    ASSERT_TRUE(expected.has_value());
    // The whole text is compared, so the order of queries and of entries within a query counts
    // too.
    EXPECT_EQ(r.out, *expected);
}

}  // namespace
}  // namespace quillmere
