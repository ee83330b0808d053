// export --family all through the real program in a shell (QUILLMERE_CLI is its path): every
// output format is the --family 4 output followed by the --family 6 one, with the summary's
// counts the sums of both, from files and from standard input; the nft and ipset outputs, with
// both rules, loaded into real sets in a network namespace of the test's own and compared with
// netaddr; and the empty-set refusal judged on both sets.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "common/Address6.h"
#include "tests/support/Python.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ShellRun.h"

namespace quillmere {
namespace {

// Runs export over generated and fixed lists and compares what --family all writes and prints with
// what the families 4 and 6 give apart. Each test writes its lists into the scratch directory
// first, since the commands passed to shell() name them by relative paths, then judges exit
// status, summary and the files read back. Summaries are reduced to strings of numbers by counts()
// and added by sums(), and mixedList() makes the large inputs from a seed. The test with real
// firewall sets also needs nft, ipset, netaddr and the right to open a network namespace.
class ExportAllCliTest : public ::testing::Test {
protected:
    testing::ShellRun shell(const std::string& command) {
        return testing::runShell(m_dir, QUILLMERE_CLI, command);
    }

    // gtest builds a new fixture for each test, so every test has to write the lists that it uses.
    testing::ScratchDir m_dir;
};

// The Input, Invalid, Output (and Merged, Allowed when shown) of a summary, as text.
std::string counts(const std::string& summary) {
    // The numbers follow the order of the names below, each with a space after it: "Input: 5,\n
    // Invalid: 1,\n Output: 4" becomes "5 1 4 ". A name that the summary lacks adds nothing.
    std::string numbers;
    for (const char* name : {"Input: ", "Invalid: ", "Output: ", "Merged: ", "Allowed: "}) {
        const std::size_t at = summary.find(name);
        if (at != std::string::npos) {
            const std::size_t start = at + std::string(name).size();
            // When the digits run to the end of the text, the search gives npos, and substr cuts
            // the huge length down to what is left.
            numbers +=
                summary.substr(start, summary.find_first_not_of("0123456789", start) - start) + " ";
        }
    }
    return numbers;
}

// Each count of `all` is the sum of those of `v4` and `v6`.
bool sums(const std::string& all, const std::string& v4, const std::string& v6) {
    // Walks both strings in step and relies on the space that counts() puts after every number: "5
    // 1 4 " and "3 0 3 " give "8 1 7 ". The comparison is of the whole string, so a count too many
    // or too few in `all` fails it.
    std::string expected;
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < v4.size() && b < v6.size()) {
        const std::size_t aEnd = v4.find(' ', a);
        const std::size_t bEnd = v6.find(' ', b);
        expected += std::to_string(std::stoll(v4.substr(a, aEnd - a)) +
                                   std::stoll(v6.substr(b, bEnd - b))) +
                    " ";
        a = aEnd + 1;
        b = bEnd + 1;
    }
    return expected == all;
}

// A list of IPv4 and IPv6 ranges in one, nested, adjacent, reversed and repeated, in list, CIDR
// and DAT lines.
std::string mixedList(unsigned seed, int count) {
    // A fixed seed makes a failing list come back on the next run of the same build.
    std::mt19937_64 random(seed);
    std::string list;
    // The 32-bit value moves to the top of the 128 bits, which gives 2001:db8::, and the low 96
    // bits stay zero for the parts added below.
    const Address6 base = Address6{0x20010db8} << 96;
    for (int i = 0; i < count; ++i) {
        const std::string caption =
            std::string(1, static_cast<char>('a' + random() % 26)) + std::to_string(random() % 100);
        if (random() % 2 == 0) {
            const unsigned address = 0x0a000000u | static_cast<unsigned>(random() & 0xffffffu);
            const unsigned width = static_cast<unsigned>(random() % 300);
            char text[64];
            std::snprintf(text, sizeof text, "%u.%u.%u.%u-%u.%u.%u.%u", address >> 24,
                          (address >> 16) & 255, (address >> 8) & 255, address & 255,
                          (address + width) >> 24, ((address + width) >> 16) & 255,
                          ((address + width) >> 8) & 255, (address + width) & 255);
            list += caption + ":" + text + "\n";
        } else {
            // Prefix lengths run from 100 to 128. Adding 0, 1 or 2 to the last address pushes many
            // ranges past the end of their prefix, so that the CIDR, nft and ipset outputs cannot
            // simply hand the prefix back.
            const unsigned length = 100 + random() % 29;
            const Address6 address = base | (Address6{random() & 0xffffffu} << (random() % 24));
            Address6 first = prefixFirst6(address, length);
            Address6 last = prefixLast6(address, length) + random() % 3;
            // About one IPv6 range in ten is written with its higher end first.
            if (random() % 10 == 0) {
                std::swap(first, last);
            }
            list += caption + ":" + address6Text(first) + "-" + address6Text(last) + "\n";
        }
        if (random() % 20 == 0) {
            // Repeats the last line. The search starts before the final line end, so it finds the
            // one that closes the line before: in "a1:x\nb2:y\n" it starts at 8, finds 4 and
            // copies from 5. For a first line it finds none, and npos + 1 wraps to 0, the start of
            // the list.
            list += list.substr(list.rfind('\n', list.size() - 2) + 1);
        }
    }
    return list;
}

// The list mixes the families line by line, so equality with the two outputs joined also proves
// that IPv4 comes first where sorting is switched off.
TEST_F(ExportAllCliTest, EachFormatIsTheIpv4OutputThenTheIpv6One) {
    m_dir.write("m.txt", mixedList(46, 4000));
    // Drawn from the same address blocks as the main list and holding both families, so that
    // --allow can cut into either part.
    m_dir.write("allow.txt", mixedList(47, 200));
    const char* const kRuns[] = {
        "--output-format list",
        "--output-format list --no-sort-caption",
        "--output-format list --keep-duplicates --no-sort-address --no-sort-caption",
        "--output-format list --filter a --exclude",
        "--output-format dat",
        "--output-format dat --line-ending lf",
        "--output-format list --merge --allow allow.txt",
        "--output-format dat --allow allow.txt --no-sort-caption",
        "--output-format range",
        "--output-format range --merge",
        "--output-format cidr --merge --allow allow.txt",
        "--output-format nft --table t --set-name s",
        "--output-format ipset --set-name s --allow allow.txt",
    };
    for (const char* run : kRuns) {
        SCOPED_TRACE(run);
        const std::string options = run;
        const testing::ShellRun v4 = shell("$Q export --family 4 " + options + " -o v4 m.txt");
        const testing::ShellRun v6 = shell("$Q export --family 6 " + options + " -o v6 m.txt");
        const testing::ShellRun all = shell("$Q export --family all " + options + " -o all m.txt");
        const testing::ShellRun piped =
            shell("$Q export --family all " + options + " -o piped - < m.txt");
        // These end the test at once: after a failed run the output files may be missing or left
        // from the previous options, and comparing them would mean nothing.
        ASSERT_EQ(v4.status, 0) << v4.err;
        ASSERT_EQ(v6.status, 0) << v6.err;
        ASSERT_EQ(all.status, 0) << all.err;
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(m_dir.read("all"), m_dir.read("v4") + m_dir.read("v6"));
        EXPECT_EQ(m_dir.read("piped"), m_dir.read("all"));
        EXPECT_TRUE(sums(counts(all.out), counts(v4.out), counts(v6.out)))
            << all.out << v4.out << v6.out;
        EXPECT_EQ(counts(piped.out), counts(all.out));
        // The IPv4 part is today's output to the byte.
        ASSERT_EQ(shell("$Q export " + options + " -o today m.txt").status, 0);
        EXPECT_EQ(m_dir.read("today"), m_dir.read("v4"));
    }
    // verify-export reads standard input three times: the verification, then both exports.
    const testing::ShellRun verified =
        shell("$Q verify-export --family all -o ve - < m.txt");
    ASSERT_EQ(verified.status, 0) << verified.err;
    ASSERT_EQ(shell("$Q export --family all -o e m.txt").status, 0);
    EXPECT_EQ(m_dir.read("ve"), m_dir.read("e"));
}

TEST_F(ExportAllCliTest, NftAndIpsetOutputsLoadBothSetsIntoRealOnes) {
    // Tries both tools in a namespace of their own, so a machine that lacks them or the rights
    // skips the test instead of failing it.
    if (shell("unshare -n nft list ruleset && unshare -n ipset list").status != 0) {
        GTEST_SKIP() << "no network namespace for nft and ipset (needs root and unshare -n)";
    }
    // The added last line ends at the highest IPv6 address, which has no successor: code that
    // computes the address after a range would overflow there.
    m_dir.write("m.txt",
                mixedList(48, 3000) + "top:ffff::-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff\n");
    // The sets as netaddr reads the list, against those nft or ipset list back.
    const char* const kScript =
        "import sys, json, netaddr\n"
        "d, kind = sys.argv[1].split(\",\")\n"
        "want = {4: [], 6: []}\n"
        "for line in open(d + \"/m.txt\"):\n"
        "  a, b = line.strip().split(\":\", 1)[1].rsplit(\"-\", 1)\n"
        "  a, b = sorted((netaddr.IPAddress(a), netaddr.IPAddress(b)))\n"
        "  want[a.version].extend(netaddr.iprange_to_cidrs(a, b))\n"
        "got = {4: [], 6: []}\n"
        "def add(c): got[c.version].append(c)\n"
        "if kind == \"nft\":\n"
        "  for name in (\"s\", \"s6\"):\n"
        "    for item in json.load(open(d + \"/listed-\" + name))[\"nftables\"]:\n"
        "      for e in item.get(\"set\", {}).get(\"elem\", []):\n"
        "        if isinstance(e, str): add(netaddr.IPNetwork(e))\n"
        "        elif \"prefix\" in e: add(netaddr.IPNetwork(\"%s/%d\" % "
        "(e[\"prefix\"][\"addr\"], e[\"prefix\"][\"len\"])))\n"
        "        else: [add(c) for c in netaddr.iprange_to_cidrs(*e[\"range\"])]\n"
        "else:\n"
        "  for line in open(d + \"/listed\"):\n"
        "    if line.startswith(\"add \"): add(netaddr.IPNetwork(line.split()[2]))\n"
        "print(all(netaddr.IPSet(got[v]) == netaddr.IPSet(want[v]) and got[v] for v in (4, 6)))\n";
    // With --set-name s the IPv4 set is s and the IPv6 set s6, the names that the listings below
    // ask for.
    ASSERT_EQ(shell("$Q export --family all --output-format nft --table t --set-name s "
                    "--nft-rule drop -o o.nft m.txt && $Q export --family all --output-format "
                    "ipset --set-name s -o o.ipset m.txt")
                  .status,
              0);
    // Loaded twice, each set holds the list and each rule stands once.
    const testing::ShellRun nft = shell(
        "unshare -n sh -c 'nft -f o.nft && nft -f o.nft && nft -j list set inet t s > listed-s "
        "&& nft -j list set inet t s6 > listed-s6 && nft list chain inet t input'");
    ASSERT_EQ(nft.status, 0) << nft.err;
    // Only the chain listing reaches standard output, as the set listings go to files. The space
    // after the set's name keeps the pattern for @s from matching @s6, and a second find from
    // first + 1 catches a rule that the second load added again.
    for (const char* rule : {"ip saddr @s counter", "ip6 saddr @s6 counter"}) {
        const std::size_t first = nft.out.find(rule);
        EXPECT_NE(first, std::string::npos) << nft.out;
        EXPECT_EQ(nft.out.find(rule, first + 1), std::string::npos) << nft.out;
    }
    // The script turns strings, prefixes and ranges from nft's JSON into CIDR blocks and compares
    // them as IPSet values, so the way a set is split does not matter. It also demands elements in
    // both families, or two empty sets would pass as equal.
    auto verdict = testing::runPython(kScript, m_dir.path().string() + ",nft");
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(*verdict, "True\n");
    // A plain ipset restore fails on a set that already exists, so the second load shows that the
    // file copes with its own sets. The redirection stands outside the quotes and takes both saves
    // into one file.
    const testing::ShellRun ipset = shell(
        "unshare -n sh -c 'ipset restore < o.ipset && ipset restore < o.ipset && ipset save s "
        "&& ipset save s6' > listed");
    ASSERT_EQ(ipset.status, 0) << ipset.err;
    verdict = testing::runPython(kScript, m_dir.path().string() + ",ipset");
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(*verdict, "True\n");
}

// Each of the first two lists leaves the other family's set empty, which must still be accepted.
TEST_F(ExportAllCliTest, OnlyAnOutputWithBothSetsEmptyIsRefused) {
    m_dir.write("v4.txt", "a:1.2.3.4-1.2.3.5\n");
    m_dir.write("v6.txt", "a:2001:db8::-2001:db8::1\n");
    m_dir.write("none.txt", "no entry\n");
    for (const char* format : {"nft", "ipset"}) {
        SCOPED_TRACE(format);
        const std::string run = std::string("$Q export --family all --output-format ") + format;
        EXPECT_EQ(shell(run + " -o a v4.txt").status, 0);
        EXPECT_EQ(shell(run + " -o b v6.txt").status, 0);
        EXPECT_EQ(shell(run + " -o c none.txt").status, 1);
        // No other run writes to c, so an empty reading shows that the refused export left no
        // bytes there.
        EXPECT_EQ(m_dir.read("c"), "");
        EXPECT_EQ(shell(run + " --allow-empty -o d none.txt").status, 0);
        // Even without elements the file has text to load.
        EXPECT_NE(m_dir.read("d"), "");
    }
}

}  // namespace
}  // namespace quillmere
