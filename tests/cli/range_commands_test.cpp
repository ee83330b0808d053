// The command line's range arithmetic: export --merge and --allow, and the stats, lookup and diff
// commands, run end to end through runCli.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/RangeCommands.h"
#include "common/Address.h"
#include "common/Threads.h"
#include "tests/support/CliRun.h"
#include "tests/support/Iprange.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

using testing::CliRun;
using testing::run;

// Holds a scratch directory for one test. Tests write their lists there and then either run a
// whole command line through run and check status, out and err, or call the local lookup, which
// can also be given standard input. Expected texts are built from the same path strings that went
// in as arguments, because the commands print those back. gtest builds a new fixture for each
// test, so files never carry over.
class RangeCommandsTest : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& bytes) {
        return m_dir.write(name, bytes);
    }
    // Gives the path without creating a file, so it serves both for outputs still to be written
    // and for missing.txt, which must not exist.
    std::string path(const std::string& name) const { return m_dir.file(name); }

    testing::ScratchDir m_dir;
};

TEST_F(RangeCommandsTest, ExportMergeAndAllow) {
    const std::string list =
        file("list.txt", "b:1.1.1.5-1.1.1.20\na:1.1.1.1-1.1.1.9\nc:9.9.9.9-9.9.9.9\n");
    const std::string allow = file("allow.txt", "ok:9.9.9.0-9.9.9.255\n");
    const std::string out = path("out.txt");
    CliRun r = run({"export", "--merge", "-o", out, list});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[Done] \n\nInput: 3,\n Invalid: 0,\n Output: 2\n Merged: 1\n");
    EXPECT_EQ(m_dir.read("out.txt"), "a:1.1.1.1-1.1.1.20\r\nc:9.9.9.9-9.9.9.9\r\n");

    r = run({"export", "--merge", "--allow", allow, "--allow", allow, "-o", out, list});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[Done] \n\nInput: 3,\n Invalid: 0,\n Output: 1\n Merged: 1\n Allowed: 1\n");
    EXPECT_EQ(m_dir.read("out.txt"), "a:1.1.1.1-1.1.1.20\r\n");

    // An unreadable allow file fails the whole export with status 1. The short message goes to
    // standard output and the system's reason to standard error; stats and lookup put both on
    // standard error.
    r = run({"export", "--allow", path("missing.txt"), "-o", out, list});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, path("missing.txt") + " : failed to read file\n");
    EXPECT_EQ(r.err, "quillmere-cli: " + path("missing.txt") + ": No such file or directory\n");
}

TEST_F(RangeCommandsTest, ExportUsageErrors) {
    const std::string list = file("list.txt", "a:1.1.1.1-1.1.1.9\n");
    // Merging works on neighbours in address order, so the two options contradict each other and
    // the command is refused with status 2 instead of one option being dropped.
    CliRun r = run({"export", "--merge", "--no-sort-address", "-o", path("out.txt"), list});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "quillmere-cli: --merge needs the address sort: it cannot go with "
              "--no-sort-address\n");
    // A refused command must leave no bytes in the output file.
    EXPECT_FALSE(m_dir.read("out.txt").size() > 0);
    // Here --allow is the last argument, so there is nothing left for it to take as its file.
    r = run({"export", "-o", path("out.txt"), "--allow"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quillmere-cli: option --allow needs a value\n");
}

TEST(RangeCommandsHelp, UsageNamesTheOptionsAndEachCommandHasItsOwn) {
    const CliRun r = run({"--help"});
    EXPECT_NE(r.out.find("--merge"), std::string::npos);
    EXPECT_NE(r.out.find("--allow FILE"), std::string::npos);
    const char* const commands[][2] = {
        {"stats", "Usage: quillmere-cli stats [--json]"},
        {"lookup", "Usage: quillmere-cli lookup [OPTION]... ADDRESS..."},
        {"diff", "Usage: quillmere-cli diff [OPTION]... [--] OLD NEW"},
        {"export", "Usage: quillmere-cli export -o OUTPUT [OPTION]..."},
        {"verify-export", "Usage: quillmere-cli verify-export -o OUTPUT [OPTION]..."},
        {"verify", "Usage: quillmere-cli verify [OPTION]... [--] FILE..."}};
    // Each command must be named in the general help and must also answer --help itself with
    // status 0, so a new command needs a row in this table to be covered.
    for (const auto& [command, usage] : commands) {
        SCOPED_TRACE(command);
        EXPECT_NE(r.out.find(std::string("quillmere-cli ") + command), std::string::npos);
        const CliRun help = run({command, "--help"});
        EXPECT_EQ(help.status, 0);
        // rfind with position 0 can match only at the very start, so this tests that the help
        // begins with the usage line, not merely that it contains it.
        EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
    }
}

TEST_F(RangeCommandsTest, StatsText) {
    const std::string a = file("a.txt", "x:1.0.0.0-1.0.0.255\ny:1.0.0.0/24\n# 2.2.2.2\n");
    const std::string b = file("b.txt", "z:1.0.0.128-1.0.1.0\n");
    CliRun r = run({"stats", a});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, a + "\n"
                         "  lines: 3\n"
                         "  entries: 2\n"
                         "  skipped: 1\n"
                         "  skipped with an IPv4 address: 1\n"
                         "  duplicated ranges: 1\n"
                         "  distinct ranges: 1\n"
                         "  ranges after merging: 1\n"
                         "  addresses: 256\n"
                         "  largest:\n"
                         "    1: x:1.0.0.0-1.0.0.255 (256 addresses)\n"
                         "    2: y:1.0.0.0-1.0.0.255 (256 addresses)\n");
    r = run({"stats", a, b});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("total\n  lines: 4\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  addresses: 257\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    " + b + ":1: z:1.0.0.128-1.0.1.0 (129 addresses)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  addresses in more than one file: 128\n"), std::string::npos);
}

TEST_F(RangeCommandsTest, StatsJson) {
    const std::string a = file("a\"q.txt", "caf\xc3\xa9 \xff:1.0.0.0-1.0.0.3\n");
    const CliRun r = run({"stats", "--json", a});
    EXPECT_EQ(r.status, 0);
    // Rebuilds the path as JSON shows it: the last 6 characters, the quote and q.txt, are cut off
    // and put back with a backslash before the quote. This local hides the fixture's path method
    // for the rest of the test.
    const std::string path = a.substr(0, a.size() - 6) + "\\\"q.txt";
    EXPECT_EQ(r.out,
              "{\"files\": [{\"path\": \"" + path +
                  "\", \"lines\": 1, \"entries\": 1, \"skipped\": 0, "
                  "\"address_lines_without_entry\": 0, \"duplicates\": 0, \"distinct\": 1, "
                  "\"merged\": 1, \"addresses\": 4, \"largest\": [{\"line\": 1, \"caption\": "
                  "\"caf\\u00e9 \\ufffd\", \"first\": \"1.0.0.0\", \"last\": \"1.0.0.3\", "
                  "\"addresses\": 4}]}], \"total\": {\"lines\": 1, \"entries\": 1, \"skipped\": 0, "
                  "\"address_lines_without_entry\": 0, \"duplicates\": 0, \"distinct\": 1, "
                  "\"merged\": 1, \"addresses\": 4, \"largest\": [{\"path\": \"" +
                  path +
                  "\", \"line\": 1, \"caption\": \"caf\\u00e9 \\ufffd\", \"first\": "
                  "\"1.0.0.0\", \"last\": \"1.0.0.3\", \"addresses\": 4}]}}\n");
}

// Bad usage, with no file or an unknown option, gives status 2; a file that cannot be read gives
// status 1 and leaves standard output empty.
TEST_F(RangeCommandsTest, StatsErrors) {
    CliRun r = run({"stats"});
    EXPECT_EQ(r.status, 2);
    r = run({"stats", "--csv", "a"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "quillmere-cli: unknown option for stats: --csv\n"
              "quillmere-cli: stats takes --help, --family, --json, --threads\n");
    r = run({"stats", path("missing.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, path("missing.txt") + " : failed to read file\nquillmere-cli: " + path("missing.txt") +
                  ": No such file or directory\n");
    EXPECT_EQ(r.out, "");
}

// A line of a generated list and the addresses its entry covers (none: high below low).
struct ListLine {
    // The line as lookup prints it, without its line end. For a reversed range the text keeps the
    // higher address first, while low and high are in order.
    std::string text;
    Address low;
    Address high;
};

struct LookupRun {
    int status;
    std::string out;
    std::string err;
};

// Runs lookup in this process with string streams, so a test can supply standard input. args holds
// what follows the command name. As this goes round runCli, the parse error has to be printed and
// turned into status 2 here.
LookupRun lookup(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    ParsedArguments parsed;
    if (const auto error = parseArguments(CliCommand::Lookup, args, parsed)) {
        printUsageError(err, *error);
        return {2, out.str(), err.str()};
    }
    const int status = runLookupCommand(parsed, in, out, err);
    return {status, out.str(), err.str()};
}

TEST_F(RangeCommandsTest, Lookup) {
    const std::string a = file("a.txt",
                               "wide:10.0.0.0/8\n# 10.1.1.1\nnarrow:10.1.1.0-10.1.1.255\n"
                               "zero:0.0.0.0-0.0.0.0\n");
    const std::string b = file("b.txt", "rev:10.1.1.9-10.1.1.1\n");
    LookupRun r = lookup({"10.1.1.5", "11.0.0.0", "--", a, b});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "10.1.1.5\t" + a + ":1: wide:10.0.0.0-10.255.255.255\n10.1.1.5\t" + a +
                         ":3: narrow:10.1.1.0-10.1.1.255\n10.1.1.5\t" + b +
                         ":1: rev:10.1.1.9-10.1.1.1\n");
    r = lookup({"11.0.0.0", "0.0.0.0", "--", a, b});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Addresses from standard input, around those of the command line.
    r = lookup({"10.200.0.0", "-", "--", a}, "10.1.1.0\n\n 11.1.1.1 \r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "10.200.0.0\t" + a + ":1: wide:10.0.0.0-10.255.255.255\n10.1.1.0\t" + a +
                         ":1: wide:10.0.0.0-10.255.255.255\n10.1.1.0\t" + a +
                         ":3: narrow:10.1.1.0-10.1.1.255\n");
    // The list on standard input, and standard input asked for twice.
    r = lookup({"10.1.1.5", "--", "-", b}, "x:10.1.1.0/24\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "10.1.1.5\t-:1: x:10.1.1.0-10.1.1.255\n10.1.1.5\t" + b +
                         ":1: rev:10.1.1.9-10.1.1.1\n");
    // Standard input can be read only once, so asking for it on both sides of -- is a usage error.
    r = lookup({"-", "--", "-"}, "10.1.1.5\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quillmere-cli: standard input cannot hold both addresses and a list\n");
    // A line that is no address is reported; the others are still looked up.
    r = lookup({"-", "--", a}, "10.1.1.0.1\n10.0.0.1\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "10.0.0.1\t" + a + ":1: wide:10.0.0.0-10.255.255.255\n");
    EXPECT_EQ(r.err, "quillmere-cli: not an IPv4 address: 10.1.1.0.1\n");
}

TEST_F(RangeCommandsTest, LookupPrefixesMissesFormatsAndJson) {
    const std::string a = file("a.txt",
                               "wide:10.0.0.0/8\n# 10.1.1.1\nnarrow:10.1.1.0-10.1.1.255\n"
                               "zero:0.0.0.0-0.0.0.0\n");
    // One lookup and what it must give. There is no field for the error text because the loop
    // expects it to be empty for each case.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out;
    };
    const Case kCases[] = {
        {"a prefix overlaps both", {"10.1.0.0/16", "--", a}, "", 0,
         "10.1.0.0/16\t" + a + ":1: wide:10.0.0.0-10.255.255.255\n10.1.0.0/16\t" + a +
             ":3: narrow:10.1.1.0-10.1.1.255\n"},
        {"host bits are printed as given", {"10.1.1.200/30", "--", a}, "", 0,
         "10.1.1.200/30\t" + a + ":1: wide:10.0.0.0-10.255.255.255\n10.1.1.200/30\t" + a +
             ":3: narrow:10.1.1.0-10.1.1.255\n"},
        {"a prefix just past", {"10.1.2.0/24", "--", a}, "", 0,
         "10.1.2.0/24\t" + a + ":1: wide:10.0.0.0-10.255.255.255\n"},
        {"the whole space", {"0.0.0.0/0", "--", a}, "", 0,
         "0.0.0.0/0\t" + a + ":1: wide:10.0.0.0-10.255.255.255\n0.0.0.0/0\t" + a +
             ":3: narrow:10.1.1.0-10.1.1.255\n"},
        {"misses", {"--misses", "11.0.0.0", "10.9.9.9", "12.0.0.0/8", "--", a}, "", 0,
         "11.0.0.0\t-\n10.9.9.9\t" + a + ":1: wide:10.0.0.0-10.255.255.255\n12.0.0.0/8\t-\n"},
        {"only misses", {"--misses", "11.0.0.0", "--", a}, "", 1, "11.0.0.0\t-\n"},
        {"prefixes and misses from standard input", {"--misses", "-", "--", a},
         "10.1.1.0/25\n 11.0.0.0/8 \r\n", 0,
         "10.1.1.0/25\t" + a + ":1: wide:10.0.0.0-10.255.255.255\n10.1.1.0/25\t" + a +
             ":3: narrow:10.1.1.0-10.1.1.255\n11.0.0.0/8\t-\n"},
        {"json", {"--json", "--misses", "10.1.1.5", "11.0.0.0", "--", a}, "", 0,
         "{\"query\": \"10.1.1.5\", \"entries\": [{\"file\": \"" + a +
             "\", \"line\": 1, \"caption\": \"wide\", \"first\": \"10.0.0.0\", \"last\": "
             "\"10.255.255.255\"}, {\"file\": \"" + a +
             "\", \"line\": 3, \"caption\": \"narrow\", \"first\": \"10.1.1.0\", \"last\": "
             "\"10.1.1.255\"}]}\n{\"query\": \"11.0.0.0\", \"entries\": []}\n"},
        {"json without misses", {"--json", "11.0.0.0", "--", a}, "", 1, ""},
        {"cidr input", {"--input-format", "cidr", "10.2.0.1", "--", file("c.txt", "10.2.0.0/16 # net\n")},
         "", 0, "10.2.0.1\t" + path("c.txt") + ":1: net:10.2.0.0-10.2.255.255\n"},
        {"dat input", {"--input-format=dat", "1.9.96.105", "--",
                       file("d.dat", "001.009.096.105 - 001.009.096.110 , 000 , Org\n")},
         "", 0, "1.9.96.105\t" + path("d.dat") + ":1: Org:1.9.96.105-1.9.96.110\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const LookupRun r = lookup(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
    // Each of these is a usage error, not a miss: a length over 32, no length, two lengths, a
    // negative one and one with leading zeros. bad is a copy because the list holds plain C
    // strings.
    for (const std::string bad : {"10.0.0.0/33", "10.0.0.0/", "10.0.0.0/8/8", "10.0.0.0/-1",
                                  "10.0.0.0/008"}) {
        SCOPED_TRACE(bad);
        const LookupRun r = lookup({bad, "--", a});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "quillmere-cli: not an IPv4 address: " + bad + "\n");
    }
}

TEST_F(RangeCommandsTest, LookupOfFewAddressesInALongList) {
    // Few addresses against many ranges take the tree's descents instead of the sweep.
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += "n" + std::to_string(i) + ":10.0." + std::to_string(i) + ".0/24\n";
    }
    text += "all:0.0.0.0/0\n";
    const std::string list = file("long.txt", text);
    const LookupRun r = lookup({"10.0.42.7", "10.0.99.255", "11.0.0.0", "--", list});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "10.0.42.7\t" + list + ":43: n42:10.0.42.0-10.0.42.255\n10.0.42.7\t" + list +
                         ":101: all:0.0.0.0-255.255.255.255\n10.0.99.255\t" + list +
                         ":100: n99:10.0.99.0-10.0.99.255\n10.0.99.255\t" + list +
                         ":101: all:0.0.0.0-255.255.255.255\n11.0.0.0\t" + list +
                         ":101: all:0.0.0.0-255.255.255.255\n");
}

TEST_F(RangeCommandsTest, LookupAgreesWithAScanOfEveryLine) {
    // Random nested, reversed and repeated ranges in a small window of addresses, in two files,
    // and addresses in random order with repeats: the output is what reading every line of every
    // file for each address gives, whether the batch is answered by the sweep (many addresses)
    // or by descents (few).
    std::mt19937 random(13);
    constexpr Address kBase = 0x0A000000;  // 10.0.0.0
    std::vector<std::vector<ListLine>> files(2);
    std::vector<std::string> paths;
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::string text;
        for (int i = 0; i < 300; ++i) {
            // Starts fall in the first 5000 addresses. Every seventh range may reach up to 2999
            // further and so encloses many of the short ones, which reach at most 39. The highest
            // end is offset 7998, below the 9000 that queries are drawn from, so some queries must
            // be able to miss.
            const Address a = kBase + random() % 5000;
            const Address b = a + random() % (i % 7 == 0 ? 3000 : 40);
            const bool reversed = i % 11 == 0;
            const std::string line = "c" + std::to_string(f) + "-" + std::to_string(i) + ":" +
                                     testing::dottedAddress(reversed ? b : a) + "-" + testing::dottedAddress(reversed ? a : b);
            files[f].push_back({line, a, b});
            text += line + "\n";
            if (i % 50 == 0) {
                text += "# no entry\n";
                // A placeholder keeps the index in step with the file, where index n is line n +
                // 1; without it, later entries would be expected one line too early. Its low of 1
                // above its high of 0 keeps it out of all matches.
                files[f].push_back({"", 1, 0});
            }
        }
        paths.push_back(file("list" + std::to_string(f) + ".txt", text));
    }
    // Addresses alone, and with prefixes among them (every fifth query, /20 to /32) and the
    // misses printed.
    for (const bool prefixes : {false, true}) {
        for (const std::size_t count : {std::size_t{2000}, std::size_t{12}}) {
            SCOPED_TRACE(std::to_string(count) + (prefixes ? " with prefixes" : ""));
            std::string input;
            std::string expected;
            bool found = false;
            for (std::size_t q = 0; q < count; ++q) {
                const Address address = kBase + random() % 9000;
                // Lengths run from 20 to 32. A drawn 32 is written as a plain address without a
                // slash, like the queries that are not prefixes.
                const unsigned length = prefixes && q % 5 == 0 ? 20 + random() % 13 : 32;
                const Address size = Address{1} << (32 - length);
                const Address low = length == 32 ? address : address & ~(size - 1);
                const Address high = length == 32 ? address : low + (size - 1);
                const std::string query = testing::dottedAddress(address) +
                                          (length == 32 ? "" : "/" + std::to_string(length));
                input += query + "\n";
                const std::size_t before = expected.size();
                for (std::size_t f = 0; f < files.size(); ++f) {
                    for (std::size_t n = 0; n < files[f].size(); ++n) {
                        const ListLine& line = files[f][n];
                        // Two closed ranges overlap when each begins no later than the other ends.
                        // The first test drops the placeholders for comment lines.
                        if (line.low <= line.high && line.low <= high && low <= line.high) {
                            expected += query + "\t" + paths[f] + ":" + std::to_string(n + 1) +
                                        ": " + line.text + "\n";
                        }
                    }
                }
                // Set before the miss line is added, since a printed miss must not count as a find
                // when the status is worked out.
                found = found || expected.size() != before;
                if (prefixes && expected.size() == before) {
                    expected += query + "\t-\n";
                }
            }
            const LookupRun r =
                prefixes ? lookup({"--misses", "-", "--", paths[0], paths[1]}, input)
                         : lookup({"-", "--", paths[0], paths[1]}, input);
            EXPECT_EQ(r.status, found ? 0 : 1);
            EXPECT_EQ(r.out, expected);
        }
    }
}

TEST_F(RangeCommandsTest, LookupOfManyAddressesIsTheSameOnAnyNumberOfThreads) {
    // More addresses than one read of standard input, one sorted slice or one printed block
    // holds, with repeats, a line that is no address in the middle (which answers the addresses
    // before it at once) and no line end at the end: the output is what a scan of every line
    // gives, on one thread or several.
    std::mt19937 random(31);
    constexpr Address kBase = 0x0A000000;  // 10.0.0.0
    std::vector<ListLine> lines;
    std::string text;
    for (int i = 0; i < 400; ++i) {
        const Address a = kBase + random() % 20000;
        const Address b = a + random() % (i % 5 == 0 ? 4000 : 60);
        // Captions of 2 to 47 bytes, on both sides of the 40 that an answer keeps at hand.
        const std::string caption =
            "e" + std::to_string(i) + (i % 3 == 0 ? std::string(34 + i % 10, 'x') : "");
        lines.push_back({caption + ":" + testing::dottedAddress(a) + "-" + testing::dottedAddress(b), a, b});
        text += lines.back().text + "\n";
    }
    const std::string list = file("many.txt", text);
    // Keeps the scan of 400 lines to once per distinct address instead of once per query. The
    // ranges end at offset 23998 at the latest, so the offsets from there up to 29999 are sure
    // misses.
    std::vector<std::string> answers(30000);  // by address - kBase, once asked
    // Needed beside answers because an empty string is also the finished answer of an address that
    // no line covers.
    std::vector<bool> known(answers.size());
    std::string input;
    std::string expected;
    constexpr int kCount = 120000;
    // Lives outside the loop so that a repeat can reuse it. The first query has q % 4 equal to 0,
    // so a random value is drawn before any repeat.
    Address offset = 0;
    for (int q = 0; q < kCount; ++q) {
        // The bad line comes after 70001 good addresses and adds nothing to expected, so the
        // answers on both sides of it must follow each other without a gap.
        if (q == 70001) {
            input += "10.0.0.256\n";
        }
        // Repeats: every fourth address is the one before it.
        if (q % 4 != 3) {
            offset = static_cast<Address>(random() % answers.size());
        }
        if (!known[offset]) {
            for (std::size_t n = 0; n < lines.size(); ++n) {
                if (lines[n].low <= kBase + offset && kBase + offset <= lines[n].high) {
                    answers[offset] += testing::dottedAddress(kBase + offset) + "\t" + list + ":" +
                                       std::to_string(n + 1) + ": " + lines[n].text + "\n";
                }
            }
            known[offset] = true;
        }
        input += testing::dottedAddress(kBase + offset) + (q + 1 < kCount ? "\n" : "");
        expected += answers[offset];
    }
    ASSERT_GT(input.size(), std::size_t{1} << 20);
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        RunThreads run(threads);
        // The lookup is made inside the callback so that it works under the thread count being
        // tried. The local run hides the helper of the same name.
        const LookupRun r = run.run([&] { return lookup({"-", "--", list}, input); });
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "quillmere-cli: not an IPv4 address: 10.0.0.256\n");
        EXPECT_EQ(r.out, expected);
    }
}

TEST_F(RangeCommandsTest, LookupUsageErrors) {
    const std::string a = file("a.txt", "x:1.1.1.1-1.1.1.1\n");
    // The -- between addresses and lists is required: without it, with no address before it or
    // with no file after it, the command is refused.
    EXPECT_EQ(lookup({"1.1.1.1", a}).status, 2);
    EXPECT_EQ(lookup({"--", a}).status, 2);
    EXPECT_EQ(lookup({"1.1.1.1", "--"}).status, 2);
    const LookupRun bad = lookup({"1.1.1.256", "--", a});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "quillmere-cli: not an IPv4 address: 1.1.1.256\n");
    // An unreadable list gives status 2, since 1 already means that nothing was found. Nothing is
    // printed even though a.txt, which comes first, would match.
    const LookupRun missing = lookup({"1.1.1.1", "--", a, path("missing.txt")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, path("missing.txt") + " : failed to read file\nquillmere-cli: " + path("missing.txt") +
                  ": No such file or directory\n");
    EXPECT_EQ(missing.out, "");
}

TEST_F(RangeCommandsTest, Diff) {
    const std::string before = file("old.txt", "a:1.0.0.0-1.0.0.255\nb:2.0.0.0-2.0.0.9\n");
    const std::string after = file("new.txt", "c:3.0.0.0-3.0.0.0\na:1.0.0.0-1.0.0.255\n");
    CliRun r = run({"diff", before, after});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "- b:2.0.0.0-2.0.0.9\n"
              "+ c:3.0.0.0-3.0.0.0\n"
              "Addresses: 1 newly blocked, 10 newly free\n");
    // Equal lists print nothing at all, not even the line of address counts.
    r = run({"diff", before, before});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(run({"diff", before}).status, 2);
    EXPECT_EQ(run({"diff", before, after, after}).status, 2);
    r = run({"diff", before, path("missing.txt")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, path("missing.txt") + " : failed to read file\nquillmere-cli: " + path("missing.txt") +
                  ": No such file or directory\n");
    // "--" before the two files ends the options.
    EXPECT_EQ(run({"diff", "--", before, before}).status, 0);
}

}  // namespace
}  // namespace quillmere
