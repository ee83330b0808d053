// --family through the real program in a shell (QUILLMERE_CLI is its path): 4 and no option give
// the same bytes on every command, a family a command does not read yet is a usage error that
// writes nothing, the map is IPv4 only, and the nft table's families still go by the same
// option on export and diff.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/ScratchDir.h"
#include "tests/support/ShellRun.h"

namespace quillmere {
namespace {

// Runs the program's commands with different --family values and checks exit status, printed text
// and, for refused commands, that no output file appears. The option takes two kinds of value, an
// address family (4, 6 or all) and an nft table family such as ip6 or inet, and one command may
// carry both. SetUp() writes two small lists before each test, and shell() runs commands that name
// them by relative paths. Most checks are tables of commands with the exact text expected, so a
// changed message has to be changed here too.
class FamilyCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One IPv4 range, one IPv6 range and one single address: a strict verify has findings
        // here, and the choice of family changes what is read.
        m_dir.write("a.txt", "Net:1.2.3.0-1.2.3.255\nv6:2001:db8::-2001:db8::ff\nx:1.2.3.9\n");
        // Reaches 256 addresses further than the range in a.txt, so diff has something to report.
        m_dir.write("b.txt", "Net:1.2.3.0-1.2.4.255\n");
    }

    testing::ShellRun shell(const std::string& command) {
        return testing::runShell(m_dir, QUILLMERE_CLI, command);
    }

    testing::ScratchDir m_dir;
};

TEST_F(FamilyCliTest, FourIsTodaysRunOnEveryCommand) {
    // Two of these already carry an nft table family; with --family 4 put in, neither value may
    // displace the other.
    const char* const kCommands[] = {
        "verify --strict a.txt",
        "export -o - a.txt",
        "export -o - --output-format cidr a.txt",
        "export -o - --output-format nft --family ip a.txt",
        "verify-export -o - a.txt",
        "stats a.txt",
        "stats --json a.txt",
        "lookup 1.2.3.4 -- a.txt",
        "diff a.txt b.txt",
        "diff --addresses --output-format nft --family inet a.txt b.txt",
        "map -o m.png a.txt",
    };
    for (const char* command : kCommands) {
        SCOPED_TRACE(command);
        const testing::ShellRun plain = shell(std::string("$Q ") + command);
        // The option right after the command's name: lookup's files follow its "--".
        const std::string text = command;
        const std::size_t space = text.find(' ');
        for (const char* option : {" --family 4", " --family=4"}) {
            const testing::ShellRun four =
                shell("$Q " + text.substr(0, space) + option + text.substr(space));
            // Compared with the plain run and not with 0, as some of these commands may rightly
            // end with another status.
            EXPECT_EQ(four.status, plain.status);
            EXPECT_EQ(four.out, plain.out);
            EXPECT_EQ(four.err, plain.err);
        }
    }
}

TEST_F(FamilyCliTest, AFamilyNotReadYetIsAUsageErrorThatWritesNothing) {
    struct Case {
        const char* command;
        const char* message;
    };
    // The long set name has 31 characters, the most that ipset takes, so it is valid by itself and
    // only the added 6 makes it too long. In the first two cases the first --family picks the
    // addresses and the second the table, and the rule's sources do not fit that table.
    const Case kCases[] = {
        {"export -o out.txt --family all --output-format nft --nft-rule drop --family ip6 a.txt",
         "--nft-rule with --family all matches IPv4 and IPv6 sources in an input chain: it goes "
         "with the family inet or bridge, not ip6"},
        {"export -o out.txt --family 6 --output-format nft --nft-rule drop --family ip a.txt",
         "--nft-rule with --family 6 matches IPv6 sources in an input chain: it goes with the "
         "family inet, ip6 or bridge, not ip"},
        {"export -o out.txt --family 6 --output-format ipset --set-name "
         "abcdefghijabcdefghijabcdefghij1 a.txt",
         "the IPv6 set abcdefghijabcdefghijabcdefghij16 (the set name and 6) is no valid set "
         "name"},
        {"lookup --family all 1.2.3.4 -- - < a.txt",
         "lookup --family all cannot read a list on standard input"},
        {"diff --family all a.txt b.txt",
         "diff does not read IPv6 addresses yet: it cannot go with --family all"},
        {"diff --family 6 --addresses --output-format ipset a.txt b.txt",
         "--output-format cannot go with --family 6 yet: diff writes no IPv6 nft or ipset delta"},
        {"map -o out.txt --family 6 a.txt",
         "the address map is IPv4 only: map cannot go with --family 6"},
        {"map -o out.txt --family all a.txt",
         "the address map is IPv4 only: map cannot go with --family all"},
        {"verify --family 5 a.txt", "unknown address family: 5"},
        {"export -o out.txt --family 5 a.txt", "unknown family: 5"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.command);
        const testing::ShellRun r = shell(std::string("$Q ") + c.command);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Only the first line of the error text is compared; without a line end, npos makes substr
        // take all of it.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), std::string("quillmere-cli: ") + c.message);
        // The cases share one directory, so a file written by one would fail the later ones as
        // well.
        EXPECT_FALSE(std::filesystem::exists(m_dir.file("out.txt")));
    }
}

TEST_F(FamilyCliTest, VerifyTakesIpv6LinesAsEntriesAndStrictReportsTheRest) {
    m_dir.write("mix.txt",
                "a:1.2.3.4-1.2.3.5\n"
                "Net:2001:db8::-2001:db8::ffff\n"
                "x:::ffff:1.2.3.4-::ffff:1.2.3.9\n"
                "y:::ffff:1.2.3.4/120\n"
                "2001:db8::/32\n"
                "z:fe80::1%eth0-fe80::2\n"
                "w:1::/129\n"
                "Spammer:1.2.3.4\n"
                "1::1 - 1::2 , 0 , Org\n");
    struct Case {
        const char* options;
        int status;
        const char* report;
    };
    const Case kCases[] = {
        // 4 and no option: the report as it always was.
        {"--strict", 1,
         "[ Line 2 ] Syntax error (IPv6 line)\n[ Line 3 ] Syntax error (IPv6 line)\n"
         "[ Line 4 ] Syntax error\n[ Line 5 ] Syntax error (IPv6 line)\n"
         "[ Line 6 ] Syntax error (IPv6 line)\n[ Line 8 ] Syntax error (single address)\n"
         "[ Line 9 ] Syntax error (IPv6 line)\n"},
        {"--strict --input-format auto", 1, "[ Line 4 ] Syntax error\n"},
        {"", 1, "[ Line 4 ] Syntax error\n"},
        // IPv6 entries are no findings; the lines that no grammar reads are.
        {"--strict --family all", 1,
         "[ Line 6 ] Syntax error (IPv6 line)\n[ Line 7 ] Illegal IP address\n"
         "[ Line 8 ] Syntax error (single address)\n[ Line 9 ] Syntax error (IPv6 line)\n"},
        {"--strict --family 6", 1,
         "[ Line 6 ] Syntax error (IPv6 line)\n[ Line 7 ] Illegal IP address\n"
         "[ Line 8 ] Syntax error (single address)\n[ Line 9 ] Syntax error (IPv6 line)\n"},
        {"--family all", 1, "[ Line 7 ] Illegal IP address\n"},
        {"--strict --family all --input-format auto", 1,
         "[ Line 6 ] Syntax error\n[ Line 7 ] Illegal IP address\n"},
        {"--family all --input-format cidr", 1,
         "[ Line 1 ] Syntax error\n[ Line 2 ] Syntax error\n[ Line 3 ] Syntax error\n"
         "[ Line 4 ] Syntax error\n[ Line 6 ] Syntax error\n[ Line 8 ] Syntax error\n"
         "[ Line 9 ] Syntax error\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.options);
        const testing::ShellRun r = shell(std::string("$Q verify ") + c.options + " mix.txt");
        EXPECT_EQ(r.status, c.status);
        // The whole output is compared, so a finding too many fails as surely as a missing one.
        EXPECT_EQ(r.out, std::string("mix.txt : following error was found\n") + c.report + "\n");
    }
    // The second line is an empty caption, its colon and ::/0, the shortest prefix there is.
    m_dir.write("v6.txt", "Net:2001:db8::-2001:db8::ffff\n:::/0\nx:1.2.3.4-1.2.3.5\n");
    EXPECT_EQ(shell("$Q verify --strict --family all v6.txt").out, "v6.txt : no error\n\n");
}

TEST_F(FamilyCliTest, TheNftTableFamilyStillGoesWithNftOnly) {
    const testing::ShellRun r = shell("$Q export -o - --family ip6 a.txt");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quillmere-cli: --family goes with --output-format nft\n");
    // An address family goes with any output.
    EXPECT_EQ(shell("$Q export -o - --output-format dat --family 4 a.txt").status, 0);
    // Here 4 chooses the addresses and ip6 names the table's family. Without --nft-rule no source
    // is matched, so this pair is accepted, unlike those refused above.
    const testing::ShellRun nft = shell(
        "$Q export -o - --output-format nft --family 4 "
        "--family ip6 --set-name s a.txt");
    EXPECT_EQ(nft.status, 0);
    EXPECT_NE(nft.out.find("table ip6 quillmere"), std::string::npos) << nft.out;
}

}  // namespace
}  // namespace quillmere
