// export --family 6 through the real program in a shell (QUILLMERE_CLI is its path): the list,
// dat, range and cidr outputs with RFC 5952 text, the sorts, duplicate removal and the caption
// filter, the IPv4 lines left out, the same bytes at every thread count, and the cidr output of
// random lists equal to netaddr's cidr_merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "common/Address6.h"
#include "tests/support/Python.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ShellRun.h"

namespace quillmere {
namespace {

// Drives the program's IPv6 export, and with it lookup, verify and stats, through shell commands
// on small lists with known results and on random ones. Expected results come from three sources:
// literals in the tests, netaddr run in Python on the same files, and the program's own IPv4
// export of an equivalent list. The scratch directory joins the steps: a test writes lists there,
// commands read them and may leave output files, and the Python scripts read both. Where nft and
// ipset can run in a network namespace of their own, their outputs are also loaded into real sets
// and listed back.
class Export6CliTest : public ::testing::Test {
protected:
    testing::ShellRun shell(const std::string& command) {
        return testing::runShell(m_dir, QUILLMERE_CLI, command);
    }

    testing::ScratchDir m_dir;
};

// Builds the exact text of the report on standard error when the list goes to standard output.
// Callers append the Merged and Allowed lines, which follow it only when those options or allowed
// ranges play a part.
std::string summary(int input, int invalid, int output) {
    return "[Done] \n\nInput: " + std::to_string(input) +
           ",\n Invalid: " + std::to_string(invalid) + ",\n Output: " + std::to_string(output) +
           "\n";
}

TEST_F(Export6CliTest, WritesEachFormatInCanonicalText) {
    // Six lines, of which the IPv4 one is not even counted as input. a and Net hold the same
    // range, so one of them is dropped and counted as invalid; c lies inside that range but is no
    // duplicate, because only equal ranges are.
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
        {"",
         "b:2001:db8::10-2001:db8::1f\r\nc:2001:db8::1-2001:db8::1\r\n"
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
        {"--output-format dat --filter z", "::ffff:1.2.3.0 - ::ffff:1.2.3.255 , 000 , z\r\n", 1, 0,
         1},
        {"--output-format cidr", "::ffff:1.2.3.0/120\n2001:db8::/120\n", 5, 1, 2},
        {"--output-format range", "::ffff:1.2.3.0-::ffff:1.2.3.255\n2001:db8::-2001:db8::ff\n", 5,
         1, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.options);
        // One expected text serves both thread counts, so a result that depends on how the work is
        // split fails here.
        for (const char* threads : {"--threads 1", "--threads 8"}) {
            const testing::ShellRun r = shell(std::string("$Q export --family 6 -o - ") + threads +
                                              " " + c.options + " l.txt");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, summary(c.input, c.invalid, c.output));
        }
    }
    // The IPv4 export of the same file holds its IPv4 entry only.
    EXPECT_EQ(shell("$Q export -o - l.txt").out, "v4:1.2.3.4-1.2.3.5\r\n");
}

TEST_F(Export6CliTest, SortsLongCaptionsWithoutCase) {
    // The captions share their first eleven letters when case is ignored, so the order must come
    // from what follows them. The empty caption sorts first and LongCaption before its longer
    // forms. longcaption-a and LONGCAPTION-a are equal without case and stand in address order,
    // 1::2 before 1::4.
    m_dir.write("c.txt",
                "LongCaption-B:1::1-1::1\nlongcaption-a:1::2-1::2\nLongCaption:1::3-1::3\n"
                "LONGCAPTION-a:1::4-1::4\nshort:1::5-1::5\n:1::6-1::6\n");
    EXPECT_EQ(shell("$Q export --family 6 -o - c.txt").out,
              ":1::6-1::6\r\nLongCaption:1::3-1::3\r\nlongcaption-a:1::2-1::2\r\n"
              "LONGCAPTION-a:1::4-1::4\r\nLongCaption-B:1::1-1::1\r\nshort:1::5-1::5\r\n");
}

TEST_F(Export6CliTest, ReadsEveryInputFormat) {
    // In CIDR input the text after # is the caption, a line without one takes the file's name (c
    // from c.txt), and a line that starts with # is skipped. 2001:db8::5/64 is widened to its
    // whole network, so the output starts at 2001:db8::.
    m_dir.write("c.txt", "2001:db8::5/64 # Office\n1::1\n# 1::/16\n");
    m_dir.write("d.txt", "1::1 - 1::2 , 000 , Org\n");
    // Each line is in another format, so auto has to decide line by line and not once for the
    // file.
    m_dir.write("a.txt", "2001:db8::5/64\nNet:1::-1::ff\n1::1 - 1::2 , 0 , Org\nHost:3::1\n");
    EXPECT_EQ(shell("$Q export --family 6 --input-format cidr -o - c.txt").out,
              "c:1::1-1::1\r\nOffice:2001:db8::-2001:db8::ffff:ffff:ffff:ffff\r\n");
    EXPECT_EQ(shell("$Q export --family 6 --input-format dat -o - d.txt").out, "Org:1::1-1::2\r\n");
    EXPECT_EQ(shell("$Q export --family 6 --input-format auto --no-sort-caption -o - a.txt").out,
              "Net:1::-1::ff\r\nOrg:1::1-1::2\r\nHost:3::1-3::1\r\n"
              "a:2001:db8::-2001:db8::ffff:ffff:ffff:ffff\r\n");
    // An allowed DAT range is taken out of the records (the cut one keeps its caption) and of
    // the merged outputs.
    m_dir.write("both.txt", "1::1 - 1::2 , 200 , ok\n1:: - 1::ff , 0 , block\n");
    // Taking 1::1-1::2 out of 1::-1::ff leaves 1:: alone and 1::3-1::ff. The allowed line is not
    // an input entry, hence one input and two outputs, and Allowed counts the 2 addresses removed.
    const testing::ShellRun records =
        shell("$Q export --family 6 --input-format dat --output-format dat -o - both.txt");
    EXPECT_EQ(records.out, "1:: - 1:: , 000 , block\r\n1::3 - 1::ff , 000 , block\r\n");
    EXPECT_EQ(records.err, summary(1, 0, 2) + " Allowed: 2\n");
    const testing::ShellRun merged =
        shell("$Q export --family 6 --input-format dat --output-format range -o - both.txt");
    EXPECT_EQ(merged.out, "1::-1::\n1::3-1::ff\n");
    EXPECT_EQ(merged.err, summary(1, 0, 2) + " Allowed: 2\n");
}

TEST_F(Export6CliTest, MergeAndAllowCountAsTheIpv4ExportDoes) {
    // a and b touch, c lies within a, and d is c written backwards, so together they cover
    // 2001:db8::-2001:db8::1ff, 512 addresses.
    m_dir.write("m.txt",
                "a:2001:db8::-2001:db8::ff\nb:2001:db8::100-2001:db8::1ff\n"
                "c:2001:db8::10-2001:db8::20\nd:2001:db8::20-2001:db8::10\n");
    m_dir.write("allow.txt", "2001:db8::18/125\n");
    m_dir.write("everything.txt", "::/0 # all\n");
    struct Case {
        const char* options;
        const char* out;
        const char* err;
    };
    // Merging makes one range of four records, so Merged is 3. The allowed /125 is ::18 to ::1f, 8
    // addresses, counted once although a, c and d all hold them. With both options it splits a, c
    // and d in two, which makes 7 pieces with b; they join into 2 ranges, and Merged is 5.
    // Allowing everything leaves an empty output, still with status 0.
    const Case kCases[] = {
        {"--merge", "2001:db8::/119\n", " Merged: 3\n"},
        {"--allow allow.txt",
         "2001:db8::/124\n2001:db8::10/125\n2001:db8::20/123\n2001:db8::40/122\n"
         "2001:db8::80/121\n2001:db8::100/120\n",
         " Allowed: 8\n"},
        {"--merge --allow allow.txt --output-format range",
         "2001:db8::-2001:db8::17\n2001:db8::20-2001:db8::1ff\n", " Merged: 5\n Allowed: 8\n"},
        {"--allow everything.txt", "", " Allowed: 512\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.options);
        const testing::ShellRun r = shell(std::string("$Q export --family 6 -o - ") +
                                          "--output-format cidr " + c.options + " m.txt");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        // Only the report from Output on is compared; the expected number is the count of lines
        // written. If the word is missing, find gives npos, and the min turns it into the string's
        // size: substr then returns an empty text and the check fails, where npos itself would
        // throw.
        EXPECT_EQ(r.err.substr(std::min(r.err.size(), r.err.find(" Output:"))),
                  std::string(" Output: ") +
                      std::to_string(std::count(r.out.begin(), r.out.end(), '\n')) + "\n" + c.err);
    }
    // Every address allowed: the count passes 2^64 and is written in full.
    m_dir.write("wide.txt", "all:::/0\n");
    // The count is 2^128, one more than the largest 128-bit value, so it does not fit the type
    // that holds an address.
    EXPECT_EQ(shell("$Q export --family 6 --output-format cidr -o - --allow wide.txt wide.txt").err,
              summary(1, 0, 0) + " Allowed: 340282366920938463463374607431768211456\n");
}

TEST_F(Export6CliTest, CidrOutputEqualsNetaddrCidrMerge) {
    std::mt19937_64 random(5952);
    std::string list;
    const Address6 base = Address6{0x20010db8} << 96;
    // Lengths run from 100 to 128 and the random bits stay below bit 47, so the ranges lie close
    // together and many overlap.
    for (int i = 0; i < 20000; ++i) {
        const unsigned length = 100 + random() % 29;
        const Address6 address = base | (Address6{random() & 0xffffffu} << (random() % 24));
        Address6 first = prefixFirst6(address, length);
        // Up to two addresses past the end of the prefix, so that many ranges are not a single
        // CIDR block and have to be split into several.
        Address6 last = prefixLast6(address, length) + random() % 3;
        // About one line in ten is written with its ends reversed, which the export must read as
        // the same range.
        if (random() % 10 == 0) {
            std::swap(first, last);
        }
        list += "x:" + address6Text(first) + "-" + address6Text(last) + "\n";
    }
    list += "all:::/0\n";
    // The line just added is 9 characters long with its newline; cutting it off gives r.txt the
    // random ranges alone, while everything.txt keeps ::/0 as well.
    m_dir.write("r.txt", list.substr(0, list.size() - 9));
    m_dir.write("everything.txt", list);
    // An allow list of every hundredth range, read as a list too.
    std::string allow;
    for (std::size_t at = 0, n = 0; at < list.size(); ++n) {
        // One past the newline, so that the piece from at to end is a whole line. Each line must
        // end in a newline: without one, find would give npos, end would wrap to 0 and the loop
        // would not finish.
        const std::size_t end = list.find('\n', at) + 1;
        if (n % 100 == 0) {
            allow += list.substr(at, end - at);
        }
        at = end;
    }
    m_dir.write("allow.txt", allow.substr(0, allow.size()));
    for (const char* name : {"r.txt", "everything.txt"}) {
        SCOPED_TRACE(name);
        const testing::ShellRun r =
            shell(std::string("$Q export --family 6 --output-format cidr -o - ") + name);
        const testing::ShellRun allowed =
            shell(std::string("$Q export --family 6 --output-format cidr --allow-format list "
                              "--allow allow.txt -o - ") +
                  name);
        ASSERT_EQ(r.status, 0) << r.err;
        // The script sorts the two ends of each pair, because iprange_to_cidrs needs the lower one
        // first and the list holds reversed ranges. It prints the merged list, a line with --, and
        // the list less the allowed ranges, which is the shape the two program outputs are joined
        // into below.
        const auto expected = testing::runPython(
            "import sys, netaddr\n"
            "def read(path):\n"
            "  cidrs = []\n"
            "  for line in open(path):\n"
            "    text = line.strip().split(\":\", 1)[1]\n"
            "    if \"-\" not in text:\n"
            "      cidrs.append(netaddr.IPNetwork(text))\n"
            "      continue\n"
            "    a, b = text.rsplit(\"-\", 1)\n"
            "    a, b = sorted((netaddr.IPAddress(a, 6), netaddr.IPAddress(b, 6)))\n"
            "    cidrs.extend(netaddr.iprange_to_cidrs(a, b))\n"
            "  return netaddr.IPSet(netaddr.cidr_merge(cidrs))\n"
            "lst = read(sys.argv[1])\n"
            "allow = read(sys.argv[1].rsplit(\"/\", 1)[0] + \"/allow.txt\")\n"
            "for c in netaddr.cidr_merge(lst.iter_cidrs()): print(c)\n"
            "print(\"--\")\n"
            "for c in netaddr.cidr_merge((lst - allow).iter_cidrs()): print(c)\n",
            m_dir.file(name));
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(r.out + "--\n" + allowed.out, *expected);
    }
}

// Tor's IPv6 geo list (a sample, tests/data): verified without a finding, its cidr output and
// its address count as netaddr gives them.
TEST_F(Export6CliTest, TorsGeoListEqualsNetaddr) {
    const std::string list = std::string(QUILLMERE_TEST_DATA_DIR) + "/tor-geoip6-2a00-4.txt";
    EXPECT_EQ(shell("$Q verify --strict --family 6 '" + list + "'").status, 0);
    // Export and stats run in one command, so their outputs follow each other in one text. The
    // path is in single quotes to reach the program as one word.
    const testing::ShellRun cidr = shell("$Q export --family 6 --output-format cidr -o - '" + list +
                                         "' && $Q stats --family 6 '" + list + "'");
    ASSERT_EQ(cidr.status, 0) << cidr.err;
    const auto expected = testing::runPython(
        "import sys, netaddr\n"
        "s = []\n"
        "for line in open(sys.argv[1]):\n"
        "  a, b = line.strip().split(\":\", 1)[1].split(\"-\")\n"
        "  s.extend(netaddr.iprange_to_cidrs(a, b))\n"
        "for c in netaddr.cidr_merge(s): print(c)\n"
        "print(\"  addresses:\", netaddr.IPSet(s).size)\n",
        list);
    ASSERT_TRUE(expected.has_value());
    const std::string got = cidr.out;
    // stats heads its part with the list's path on a line of its own, which marks where the CIDR
    // lines end. From the rest only the addresses line is kept, since that is the one netaddr can
    // confirm; the script prints it with the same two leading spaces.
    const std::size_t stats = got.find(list + "\n");
    ASSERT_NE(stats, std::string::npos);
    const std::size_t addresses = got.find("  addresses: ", stats);
    EXPECT_EQ(
        got.substr(0, stats) + got.substr(addresses, got.find('\n', addresses) + 1 - addresses),
        *expected);
}

TEST_F(Export6CliTest, LookupFindsTheIpv6EntriesOfAddressesAndPrefixes) {
    // b is written backwards and covers ::10 to ::80. The address ::5 is therefore only in a,
    // while the prefix ::40/122, ::40 to ::7f, meets both a and b. The lookup shows b as the file
    // has it, with its line number.
    m_dir.write("l.txt",
                "a:2001:db8::-2001:db8::ff\nv4:1.2.3.4-1.2.3.5\nb:2001:db8::80-2001:db8::10\n");
    m_dir.write("m.txt", "2001:db8::/120 # Office\n");
    // Both commands must succeed for status 0, so the miss of ::1 does not spoil a run that found
    // something. A run with no match at all gives 1, and a query that is no IPv6 address gives 2.
    const testing::ShellRun r = shell(
        "$Q lookup --family 6 --misses 2001:DB8::5 2001:db8::40/122 ::1 -- l.txt && "
        "$Q lookup --family 6 --input-format cidr 2001:db8::1 -- m.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "2001:db8::5\tl.txt:1: a:2001:db8::-2001:db8::ff\n"
              "2001:db8::40/122\tl.txt:1: a:2001:db8::-2001:db8::ff\n"
              "2001:db8::40/122\tl.txt:3: b:2001:db8::80-2001:db8::10\n"
              "::1\t-\n"
              "2001:db8::1\tm.txt:1: Office:2001:db8::-2001:db8::ff\n");
    EXPECT_EQ(shell("$Q lookup --family 6 ::1 -- l.txt").status, 1);
    const testing::ShellRun notIpv6 = shell("$Q lookup --family 6 1.2.3.4 -- l.txt");
    EXPECT_EQ(notIpv6.status, 2);
    EXPECT_EQ(notIpv6.err, "quillmere-cli: not an IPv6 address: 1.2.3.4\n");
    // JSON and queries on standard input as for IPv4 (tests/cli/lookup6_cli_test.cpp).
    EXPECT_EQ(shell("$Q lookup --family 6 --json --misses ::1 -- l.txt").out,
              "{\"query\": \"::1\", \"entries\": []}\n");
    EXPECT_EQ(shell("echo 2001:db8::5 | $Q lookup --family 6 - -- l.txt").out,
              "2001:db8::5\tl.txt:1: a:2001:db8::-2001:db8::ff\n");
}

// The nft and ipset outputs of a random list (with the last address and, in a second list,
// ::/0), loaded twice into real sets in a network namespace of the test's own, listed back and
// compared with the list's addresses by netaddr.
TEST_F(Export6CliTest, NftAndIpsetOutputsLoadIntoRealSets) {
    // A probe for both tools and for the right to create a namespace; if any of it is missing the
    // test is skipped, not failed.
    if (shell("unshare -n nft list ruleset && unshare -n ipset list").status != 0) {
        GTEST_SKIP() << "no network namespace for nft and ipset (needs root and unshare -n)";
    }
    std::mt19937_64 random(6);
    std::string list;
    const Address6 base = Address6{0x20010db8} << 96;
    for (int i = 0; i < 3000; ++i) {
        const unsigned length = 96 + random() % 33;
        const Address6 address = base | (Address6{random() & 0xffffffffu} << (random() % 8));
        list += "x:" + address6Text(prefixFirst6(address, length)) + "-" +
                address6Text(prefixLast6(address, length) + random() % 5) + "\n";
    }
    // The range ends at the last address there is, where a set format that stores the address
    // after the end would have none to store.
    list += "end:ffff:ffff:ffff:ffff:ffff:ffff:ffff:fff0-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff\n";
    m_dir.write("r.txt", list);
    m_dir.write("everything.txt", "all:::/0\n");
    // One script serves both tools; its single argument is directory, file and kind joined by
    // commas, so none of them may contain a comma. In nft's JSON an element is a plain string for
    // one address, or an object with a prefix or a range. In ipset's listing the third word of an
    // add line is the address or prefix. The second True shows that elements were really found in
    // the listing.
    const char* const kScript =
        "import sys, json, netaddr\n"
        "d, name, kind = sys.argv[1].split(\",\")\n"
        "want = []\n"
        "for line in open(d + \"/\" + name):\n"
        "  text = line.strip().split(\":\", 1)[1]\n"
        "  if \"-\" in text: want.extend(netaddr.iprange_to_cidrs(*text.rsplit(\"-\", 1)))\n"
        "  else: want.append(netaddr.IPNetwork(text))\n"
        "got = []\n"
        "if kind == \"nft\":\n"
        "  for item in json.load(open(d + \"/listed\"))[\"nftables\"]:\n"
        "    for e in item.get(\"set\", {}).get(\"elem\", []):\n"
        "      if isinstance(e, str): got.append(netaddr.IPNetwork(e))\n"
        "      elif \"prefix\" in e: got.append(netaddr.IPNetwork(\"%s/%d\" % "
        "(e[\"prefix\"][\"addr\"], e[\"prefix\"][\"len\"])))\n"
        "      else: got.extend(netaddr.iprange_to_cidrs(*e[\"range\"]))\n"
        "else:\n"
        "  for line in open(d + \"/listed\"):\n"
        "    if line.startswith(\"add \"): got.append(netaddr.IPNetwork(line.split()[2]))\n"
        "print(netaddr.IPSet(got) == netaddr.IPSet(want), len(got) > 0)\n";
    for (const char* name : {"r.txt", "everything.txt"}) {
        SCOPED_TRACE(name);
        const std::string file = name;
        ASSERT_EQ(
            shell("$Q export --family 6 --output-format nft --table t --set-name s -o o.nft " +
                  file +
                  " && $Q export --family 6 --output-format ipset --set-name s "
                  "-o o.ipset " +
                  file)
                .status,
            0);
        // Both loads and the listing run in one unshare, since the sets vanish with the namespace
        // when its shell ends. The second load must neither fail nor change the contents. The set
        // is listed as s6 although the option says s.
        const testing::ShellRun nft = shell(
            "unshare -n sh -c 'nft -f o.nft && nft -f o.nft && "
            "nft -j list set inet t s6' > listed");
        ASSERT_EQ(nft.status, 0) << nft.err;
        auto verdict = testing::runPython(kScript, m_dir.path().string() + "," + file + ",nft");
        ASSERT_TRUE(verdict.has_value());
        EXPECT_EQ(*verdict, "True True\n");
        // This overwrites the file named listed, so the nft listing has to be judged before this
        // command runs.
        const testing::ShellRun ipset = shell(
            "unshare -n sh -c 'ipset restore < o.ipset && ipset restore < o.ipset && "
            "ipset save s6' > listed");
        ASSERT_EQ(ipset.status, 0) << ipset.err;
        verdict = testing::runPython(kScript, m_dir.path().string() + "," + file + ",ipset");
        ASSERT_TRUE(verdict.has_value());
        EXPECT_EQ(*verdict, "True True\n");
    }
    // A rule for IPv6 sources, in each family that sees them; loaded twice, it stands once.
    for (const std::string family : {"inet", "ip6", "bridge"}) {
        SCOPED_TRACE(family);
        ASSERT_EQ(shell("$Q export --family 6 --output-format nft --family " + family +
                        " --table t --set-name s --nft-rule drop -o rule.nft r.txt")
                      .status,
                  0);
        const testing::ShellRun check = shell(
            "unshare -n sh -c 'nft -f rule.nft && nft -f "
            "rule.nft && nft list table " +
            family + " t'");
        ASSERT_EQ(check.status, 0) << check.err;
        // The second search starts one past the first hit, so a rule doubled by the second load is
        // found.
        const std::size_t first = check.out.find("ip6 saddr @s6 counter");
        EXPECT_NE(first, std::string::npos) << check.out;
        EXPECT_EQ(check.out.find("ip6 saddr @s6", first + 1), std::string::npos) << check.out;
    }
    // An empty set is refused, as for IPv4.
    m_dir.write("v4.txt", "a:1.2.3.4-1.2.3.5\n");
    // The only entry is IPv4, so nothing is left for the set: the export fails and e.nft holds no
    // text.
    EXPECT_EQ(shell("$Q export --family 6 --output-format nft -o e.nft v4.txt").status, 1);
    EXPECT_EQ(m_dir.read("e.nft"), "");
}

// --merge and --allow with the list and dat outputs follow the IPv4 records' rules exactly: a
// random IPv4 list and its copy moved into 2001:db8::/96 (each address a + 2001:db8::) give the
// same records, captions and counts, under every sort, with allowed DAT ranges too; and the
// addresses written equal netaddr's IPSet arithmetic.
TEST_F(Export6CliTest, MergeAndAllowOfRecordsFollowTheIpv4Rules) {
    std::mt19937_64 random(4291);
    std::string list4;
    std::string list6;
    std::string allow4;
    std::string allow6;
    const auto moved = [](unsigned address) {
        return address6Text((Address6{0x20010db8} << 96) | address);
    };
    const auto dotted = [](unsigned a) {
        return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
               std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
    };
    // 4000 ranges of up to 400 addresses start within a span of 200000, so most addresses are
    // covered several times and merging has real work. About one in ten is written backwards.
    for (int i = 0; i < 4000; ++i) {
        const unsigned first = 0x0a000000u + static_cast<unsigned>(random() % 200000);
        unsigned last = first + static_cast<unsigned>(random() % 400);
        unsigned a = first;
        if (random() % 10 == 0) {
            std::swap(a, last);
        }
        const std::string caption = std::string(1, static_cast<char>('G' + random() % 6)) +
                                    std::to_string(random() % 50);
        std::string& allow4Or = random() % 15 == 0 ? allow4 : list4;
        // The IPv6 line follows the choice already made for the IPv4 one, found by comparing
        // addresses of the strings. A second random draw here could send the two copies of a line
        // to different files.
        std::string& allow6Or = &allow4Or == &allow4 ? allow6 : list6;
        allow4Or += caption + ":" + dotted(a) + "-" + dotted(last) + "\n";
        allow6Or += caption + ":" + moved(a) + "-" + moved(last) + "\n";
    }
    m_dir.write("l4.txt", list4);
    m_dir.write("l6.txt", list6);
    m_dir.write("a4.txt", allow4);
    m_dir.write("a6.txt", allow6);
    m_dir.write("d4.txt", "010.000.001.000 - 010.000.002.000 , 200 , allowed\n");
    m_dir.write("d6.txt", "2001:db8::a00:100 - 2001:db8::a00:200 , 200 , allowed\n");
    const char* const kRuns[] = {
        "--merge",
        "--allow-format list --allow A",
        "--merge --allow-format list --allow A",
        "--merge --allow-format list --allow A --no-sort-caption",
        "--allow-format list --allow A --keep-duplicates --no-sort-caption",
        "--output-format dat --merge --allow-format list --allow A",
    };
    for (const char* run : kRuns) {
        SCOPED_TRACE(run);
        std::string options = run;
        // The blank before A keeps this from matching --allow-format. A run without an allow list
        // yields npos, and its options are used as they are.
        const std::size_t at = options.find("--allow A");
        const auto with = [&](const char* file) {
            return at == std::string::npos ? options
                                           : options.substr(0, at) + "--allow " + file;
        };
        const testing::ShellRun v4 =
            shell("$Q export " + with("a4.txt") + " --input-format auto -o o4 l4.txt d4.txt");
        const testing::ShellRun v6 = shell("$Q export --family 6 " + with("a6.txt") +
                                           " --input-format auto -o o6 l6.txt d6.txt");
        ASSERT_EQ(v4.status, 0) << v4.err;
        ASSERT_EQ(v6.status, 0) << v6.err;
        EXPECT_EQ(v6.out, v4.out);
        // The IPv4 output moved into 2001:db8::/96 line by line.
        const auto expected = testing::runPython(
            "import sys, re, ipaddress\n"
            "base = int(ipaddress.IPv6Address(\"2001:db8::\"))\n"
            "def move(m):\n"
            "  a = int(ipaddress.IPv4Address(\".\".join(str(int(p)) for p in "
            "m.group(0).split(\".\"))))\n"
            "  return str(ipaddress.IPv6Address(base + a))\n"
            "text = open(sys.argv[1], newline=\"\").read()\n"
            "sys.stdout.write(re.sub(r\"[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\", move, text))\n",
            m_dir.file("o4"));
        ASSERT_TRUE(expected.has_value());
        // Compared as a plain truth value, so a mismatch does not print two long lists.
        EXPECT_TRUE(*expected == m_dir.read("o6"));
    }
    // The addresses written are the list's less the allowed ones, as netaddr's IPSet gives them.
    ASSERT_EQ(shell("$Q export --family 6 --merge --allow-format list --allow a6.txt "
                    "--input-format auto -o o6 l6.txt d6.txt")
                  .status,
              0);
    // Captions and record limits play no part here, only the set of addresses: the list less the
    // allow list less the allowed DAT range. The ends are sorted because l6.txt and a6.txt hold
    // reversed ranges.
    const auto verdict = testing::runPython(
        "import sys, netaddr\n"
        "d = sys.argv[1]\n"
        "def read(name):\n"
        "  s = []\n"
        "  for line in open(d + name):\n"
        "    a, b = line.strip().split(\":\", 1)[1].rsplit(\"-\", 1)\n"
        "    s.extend(netaddr.iprange_to_cidrs(*sorted((netaddr.IPAddress(a), "
        "netaddr.IPAddress(b)))))\n"
        "  return netaddr.IPSet(s)\n"
        "want = read(\"/l6.txt\") - read(\"/a6.txt\") - "
        "netaddr.IPSet(netaddr.IPRange(\"2001:db8::a00:100\", \"2001:db8::a00:200\"))\n"
        "print(read(\"/o6\") == want)\n",
        m_dir.path().string());
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(*verdict, "True\n");
}

}  // namespace
}  // namespace quillmere
