// The input and output formats as a user meets them, through the real program in a shell
// (QUILLMERE_CLI is its path): what `auto` reads, how allow lists are read, the options that the
// merged formats refuse, DAT captions and levels, and entries that no command may take (a cut
// piece, 0.0.0.0-0.0.0.0). Run under ASan and UBSan in the asan preset, where the program aborts
// on undefined behaviour.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Iprange.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ShellRun.h"

namespace quillmere {
namespace {

// Each TEST_F gets its own fixture object and so its own m_dir, and tests can reuse names such as
// f.txt. Within one test the directory is shared by all its runs: a later case overwrites the
// inputs, and what an earlier run wrote stays there unless a later one replaces it.
class FormatsCliTest : public ::testing::Test {
protected:
    // Commands write the program as $Q and name their files without a path, just as m_dir.write()
    // named them. The result holds the exit status, standard output and standard error apart,
    // since most checks here turn on which of the two streams a text goes to.
    testing::ShellRun shell(const std::string& command) {
        return testing::runShell(m_dir, QUILLMERE_CLI, command);
    }

    testing::ScratchDir m_dir;
};

// Exact text of the export summary, line breaks and leading spaces included, so callers compare
// whole streams with it. The program prints it on standard output when -o names a file and on
// standard error when the entries themselves go to standard output (-o -). A run with allowed
// ranges puts " Allowed: N" on a further line, which callers append themselves.
std::string summary(int input, int invalid, int output) {
    return "[Done] \n\nInput: " + std::to_string(input) + ",\n Invalid: " +
           std::to_string(invalid) + ",\n Output: " + std::to_string(output) + "\n";
}

std::string hostLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += "h" + std::to_string(i) + ":10.0.0." + std::to_string(i) + "\n";
    }
    return text;
}

// Runs each input through export and verify-export and compares the whole of standard error, so a
// missing notice, a second one or a wrong line number all fail. The notice never changes the exit
// status, which stays 0.
TEST_F(FormatsCliTest, LinesThatGiveNoEntryAreToldOnStandardError) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string options;
        std::string notice;  // the line on standard error after the run, or empty
        bool verifies = true;  // verify-export exports too (else the report stops it)
    };
    // The hint names the formats other than the one in use, so it fits only the cases read as the
    // list format. The DAT and CIDR cases spell out their own, and the auto case has none because
    // there is no wider format to suggest.
    const std::string tail = "; --input-format auto reads CIDR, DAT and single addresses\n";
    // The two tenth cases pin the threshold and what it is measured against. The first has 4
    // comment or blank lines, 5 entries and 1 broken line: 1 of 10 is told. One more entry makes
    // it 1 of 11, and nothing is said. Comments and blanks count in the total, as 1 of 6 or 1 of 7
    // would both be over a tenth, but not as skipped lines, as the notice speaks of 1 line and not
    // 5. Entries dropped by --filter were still read as entries, so they raise no notice either.
    const Case kCases[] = {
        {"single addresses in the list format", hostLines(20), "",
         "quillmere-cli: f.txt: 20 lines are no entries of the list format (first at line 1)" +
             tail},
        {"a tenth", "# header\n\n; note\n// note\n" + std::string("a:1.1.1.1-1.1.1.2\n") +
                        "b:1.1.1.1-1.1.1.3\nc:1.1.1.1-1.1.1.4\nd:1.1.1.1-1.1.1.5\n"
                        "e:1.1.1.1-1.1.1.6\nbroken 1.1.1\n",
         "",
         "quillmere-cli: f.txt: 1 line is no entry of the list format (line 10)" + tail},
        {"less than a tenth", "# header\n\n; note\n// note\n" + std::string("a:1.1.1.1-1.1.1.2\n") +
                                  "b:1.1.1.1-1.1.1.3\nc:1.1.1.1-1.1.1.4\nd:1.1.1.1-1.1.1.5\n"
                                  "e:1.1.1.1-1.1.1.6\nf:1.1.1.1-1.1.1.7\nbroken 1.1.1\n",
         "", ""},
        {"comments and blanks only", "# a\n  ; b\n\t// c\n\n \r\n", "", ""},
        {"the merged path", hostLines(3), "--output-format cidr",
         "quillmere-cli: f.txt: 3 lines are no entries of the list format (first at line 1)" +
             tail},
        {"DAT lines in the list format",
         "1.2.3.0 - 1.2.3.255 , 0 , x\n2.0.0.0 - 2.0.0.255 , 000 , y\n", "",
         "quillmere-cli: f.txt: 2 lines are no entries of the list format (first at line 1)" +
             tail,
         false},
        {"list lines in the DAT format", "x:1.2.3.0-1.2.3.255\n", "--input-format dat",
         "quillmere-cli: f.txt: 1 line is no entry of the DAT format (line 1); --input-format "
         "auto reads list, CIDR and single addresses\n",
         false},
        {"list lines in the CIDR format", "x:1.2.3.0-1.2.3.255\n", "--input-format cidr",
         "quillmere-cli: f.txt: 1 line is no entry of the CIDR format (line 1); --input-format "
         "auto reads list, DAT and single addresses\n",
         false},
        {"an HTML page in auto",
         "<html>\n<body>\n<p>Not found: 1.2.3.4 - none</p>\n</body>\n</html>\n",
         "--input-format auto",
         "quillmere-cli: f.txt: 5 lines are no entries of any format that auto reads (first at "
         "line 1)\n",
         false},
        {"a filter that drops everything", hostLines(0) + "a:1.2.3.4-1.2.3.5\n",
         "--filter nothing", ""},
        {"a cut piece is no skipped line",
         std::string(1100, 'C') + ":1.2.3.0-1.2.3.255\n", "", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        m_dir.write("f.txt", c.bytes);
        for (const char* command : {"export", "verify-export"}) {
            SCOPED_TRACE(command);
            // With these inputs verify-export stops at its report and writes nothing, so the
            // expectations below, status 0 among them, hold for export alone.
            if (!c.verifies && std::string(command) == "verify-export") {
                continue;
            }
            // Writing to out.txt rather than to - sends the summary to standard output. That
            // leaves the notice alone on standard error, where it can be compared exactly.
            const testing::ShellRun r =
                shell(std::string("$Q ") + command + " " + c.options + " -o out.txt f.txt");
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, c.notice);
            EXPECT_EQ(r.out.find("quillmere-cli"), std::string::npos) << "nothing on stdout";
        }
    }
}

TEST_F(FormatsCliTest, TheNoticeLeavesStandardOutputAndTheOutputAsTheyWere) {
    m_dir.write("good.txt", "a:1.2.3.0-1.2.3.255\n");
    m_dir.write("bad.txt", hostLines(4) + "b:5.0.0.0-5.0.0.255\n");
    m_dir.write("also.txt", hostLines(2));
    // Several regular list files are read at once; the notices come in input order.
    const testing::ShellRun r = shell("$Q export -o - good.txt bad.txt also.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a:1.2.3.0-1.2.3.255\r\nb:5.0.0.0-5.0.0.255\r\n");
    // Both the summary and the notices are on standard error here, summary first. Its counts cover
    // entries only: 2 come in, from good.txt and bad.txt, and the 6 skipped lines are not counted
    // as invalid.
    EXPECT_EQ(r.err, summary(2, 0, 2) +
                         "quillmere-cli: bad.txt: 4 lines are no entries of the list format "
                         "(first at line 1); --input-format auto reads CIDR, DAT and single "
                         "addresses\n"
                         "quillmere-cli: also.txt: 2 lines are no entries of the list format "
                         "(first at line 1); --input-format auto reads CIDR, DAT and single "
                         "addresses\n");
    // The same entries written to a file: the summary moves to standard output and the file holds
    // the same bytes that -o - printed.
    const testing::ShellRun file = shell("$Q export -o out.txt good.txt bad.txt");
    EXPECT_EQ(file.out, summary(2, 0, 2));
    EXPECT_EQ(m_dir.read("out.txt"), "a:1.2.3.0-1.2.3.255\r\nb:5.0.0.0-5.0.0.255\r\n");
    // Standard input is named as "-"; auto reads the lines and says nothing.
    const testing::ShellRun piped = shell("$Q export -o /dev/null - < also.txt");
    EXPECT_EQ(piped.err,
              "quillmere-cli: -: 2 lines are no entries of the list format (first at line 1); "
              "--input-format auto reads CIDR, DAT and single addresses\n");
    EXPECT_EQ(shell("$Q export --input-format auto -o /dev/null also.txt").err, "");
    // A run that fails tells why it failed, and nothing of skipped lines.
    const testing::ShellRun failed = shell("$Q export -o out.txt also.txt missing.txt");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "missing.txt : failed to read file\n");
    EXPECT_EQ(failed.err, "quillmere-cli: missing.txt: No such file or directory\n");
}

TEST_F(FormatsCliTest, TheMapTellsOfLinesThatGiveNoEntry) {
    m_dir.write("hosts.txt", hostLines(20));
    m_dir.write("good.txt", "a:1.2.3.0-1.2.3.255\n");
    const std::string notice =
        "quillmere-cli: hosts.txt: 20 lines are no entries of the list format (first at line 1); "
        "--input-format auto reads CIDR, DAT and single addresses\n";
    // The exit status stays 0 although hosts.txt adds nothing to the map. The share of the space
    // reads 0.00 % because 256 of 2^32 addresses is about 0.000006 %, far below the two decimals
    // printed.
    testing::ShellRun r = shell("$Q map -o m.png good.txt hosts.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "good.txt: 1 entries, 256 addresses\nhosts.txt: 0 entries, 0 addresses\n"
              "all: 256 addresses, 0.00 % of the IPv4 space\n");
    EXPECT_EQ(r.err, notice);
    // With --diff the two lists play different parts, yet the notice is the same and names only
    // the file with skipped lines.
    r = shell("$Q map --diff hosts.txt good.txt -o m.png");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, notice);
    // The picture on standard output: the notice stays on standard error.
    r = shell("$Q map --size 256 - < hosts.txt");
    EXPECT_EQ(r.status, 0);
    // The eight bytes of the PNG signature. They hold no NUL, so comparing with a plain literal
    // covers all eight, and any text printed before the picture would shift them and fail the
    // test.
    EXPECT_EQ(r.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(r.err,
              "quillmere-cli: -: 20 lines are no entries of the list format (first at line 1); "
              "--input-format auto reads CIDR, DAT and single addresses\n");
}

TEST_F(FormatsCliTest, DiffAndLookupTellOfLinesThatGiveNoEntry) {
    // They read the list format only, so the notice names no other format.
    m_dir.write("hosts.txt", hostLines(20));
    m_dir.write("page.html", "<html>\n<p>1.2.3.4</p>\n</html>\n");
    m_dir.write("good.txt", "a:10.0.0.0-10.0.0.255\n");
    const std::string hosts =
        "quillmere-cli: hosts.txt: 20 lines are no entries of the list format (first at line 1)\n";
    // Neither file yields an entry, so there is no difference to show: the output is empty and the
    // status is 0. Each file still gets its own notice, in argument order.
    testing::ShellRun r = shell("$Q diff hosts.txt page.html");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, hosts +
                         "quillmere-cli: page.html: 3 lines are no entries of the list format "
                         "(first at line 1)\n");
    // Status 1 means that differences were found, not that the run failed. hosts.txt counts as an
    // empty list, so the whole range of good.txt, 256 addresses, becomes free, although the text
    // of hosts.txt names 20 of those addresses.
    r = shell("$Q diff good.txt hosts.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "- a:10.0.0.0-10.0.0.255\nAddresses: 0 newly blocked, 256 newly free\n");
    EXPECT_EQ(r.err, hosts);
    r = shell("$Q lookup 10.0.0.1 -- good.txt hosts.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "10.0.0.1\tgood.txt:1: a:10.0.0.0-10.0.0.255\n");
    EXPECT_EQ(r.err, hosts);
    // stats prints its own counts of skipped lines on standard output.
    r = shell("$Q stats hosts.txt");
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("  skipped: 20\n"), std::string::npos) << r.out;
}

TEST_F(FormatsCliTest, StrictVerifyNamesTheFormOfEachLineTheExportSkips) {
    m_dir.write("f.txt",
                "a:1.2.3.4-1.2.3.5\n"
                "Spammer:1.2.3.4\n"
                "1.2.3.4 , 1.2.3.9 , Org\n"
                "1.2.3.4\n"
                "2001:db8::/32\n"
                "b:1.2.3.4-1.2\n"
                "c:1.2.3.4 5.6.7.8\n");
    const testing::ShellRun r = shell("$Q verify --strict f.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "f.txt : following error was found\n"
              "[ Line 2 ] Syntax error (single address)\n"
              "[ Line 3 ] Syntax error (DAT line)\n"
              "[ Line 4 ] Syntax error (CIDR line)\n"
              "[ Line 5 ] Syntax error (IPv6 line)\n"
              "[ Line 6 ] Syntax error\n"
              "[ Line 7 ] Syntax error\n"
              "\n");
    // Without --strict only the line that no format reads is reported.
    EXPECT_EQ(shell("$Q verify f.txt").out,
              "f.txt : following error was found\n[ Line 7 ] Syntax error\n\n");
}

TEST_F(FormatsCliTest, DatLineWithoutDescriptionIsAnEntryWithAnEmptyCaption) {
    // Under UBSan this once aborted: an empty caption was copied from a null pointer.
    m_dir.write("d.txt", "1.2.3.0 - 1.2.3.255\n");
    const testing::ShellRun r = shell("$Q export --input-format dat -o - d.txt");
    EXPECT_EQ(r.status, 0);
    // The colon is written even when nothing stands before it, so the line keeps the
    // caption:first-last shape.
    EXPECT_EQ(r.out, ":1.2.3.0-1.2.3.255\r\n");
    EXPECT_EQ(r.err, summary(1, 0, 1));
}

TEST_F(FormatsCliTest, DatLevelsSaturate) {
    // A level beyond any integer type is still 128 or more: the range is allowed, never wrapped
    // round to a low level that blocks it.
    struct Case {
        const char* name;
        const char* level;
    };
    // The values are chosen so that wrapping would show. Cut to 32 bits, 2^32 becomes 0 and 2^32 +
    // 1 becomes 1; cut to 64 bits, 2^64 becomes 0. Each of those is a blocking level. The last
    // value is far past 64 bits too.
    const Case kCases[] = {
        {"2^32", "4294967296"},
        {"2^32 + 1", "4294967297"},
        {"2^64", "18446744073709551616"},
        {"forty digits", "1000000000000000000000000000000000000000"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        m_dir.write("f.dat", std::string("10.0.0.0 - 10.0.1.255 , 0 , net\n"
                                         "10.0.0.0 - 10.0.0.255 , ") +
                                 c.level + " , x\n");
        const testing::ShellRun r = shell("$Q export --input-format dat -o - f.dat");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "net:10.0.1.0-10.0.1.255\r\n");
        // The input count is 1 because the allowing line is not counted as an entry to export; its
        // 256 addresses show up under Allowed instead.
        EXPECT_EQ(r.err, summary(1, 0, 1) + " Allowed: 256\n");
    }
}

// Builds one list line per byte value, 254 in all, writes them as DAT, reads that back and
// compares the whole list. Bytes that mean something to a format are included: the colon that ends
// a list caption, the comma that parts DAT fields, and the # that can start a comment.
TEST_F(FormatsCliTest, DatRoundTripKeepsEveryCaptionByteButLineBreaks) {
    // Every byte a list caption can hold (not NUL, not LF) between two letters; CR, FF and VT
    // come back as a space, every other byte as it was.
    std::string list;
    std::string expected;
    for (int byte = 1; byte < 256; ++byte) {
        // A line feed ends the line in the file, so no caption can hold one.
        if (byte == '\n') {
            continue;
        }
        const char c = static_cast<char>(byte);
        // The byte is also the third octet, so every line has a range of its own. Nothing is
        // dropped as a duplicate, the address order is the byte order in which expected is built,
        // and a line that differs can be traced to its byte.
        const std::string address = "10.0." + std::to_string(byte) + ".0-10.0." +
                                    std::to_string(byte) + ".255";
        list += std::string("a") + c + "b:" + address + "\n";
        const char back = c == '\r' || c == '\f' || c == '\v' ? ' ' : c;
        expected += std::string("a") + back + "b:" + address + "\r\n";
    }
    m_dir.write("in.txt", list);
    // The && runs the second export only if the first succeeds, so the one status checked below
    // covers both. --no-sort-caption keeps the address order that expected relies on; sorting by
    // caption could move lines, above all the three whose byte comes back as a space. The first
    // run's summary is discarded so that standard output holds only the final list.
    const testing::ShellRun r = shell(
        "$Q export --no-sort-caption --output-format dat -o out.dat in.txt >/dev/null && "
        "$Q export --no-sort-caption --input-format dat -o - out.dat");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    // Looks at the file between the two runs. The octets 013 and 012 belong to the CR and the FF,
    // and their captions already read "a b" here, so the space is put in when DAT is written and
    // not when it is read back.
    const std::string dat = m_dir.read("out.dat");
    EXPECT_NE(dat.find("010.000.013.000 - 010.000.013.255 , 000 , a b\r\n"), std::string::npos);
    EXPECT_NE(dat.find("010.000.012.000 - 010.000.012.255 , 000 , a b\r\n"), std::string::npos);
}

TEST_F(FormatsCliTest, StatsJsonIsValidUtf8ForAnyCaptionBytes) {
    struct Case {
        const char* name;
        std::string caption;  // the bytes in the file
        std::string json;     // as the JSON writes them
    };
    const Case kCases[] = {
        {"two invalid bytes in a row", "ab\xff\xfe" "cd", "ab\\ufffd\\ufffdcd"},
        {"an invalid byte after a character beyond the BMP", "\xf0\x9f\x98\x80\xfe",
         "\\ud83d\\ude00\\ufffd"},
        {"an encoded surrogate", "x\xed\xb3\xbe", "x\\ufffd\\ufffd\\ufffd"},
        {"a cut character", "\xc3", "\\ufffd"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        m_dir.write("s.txt", c.caption + ":1.2.3.0-1.2.3.255\n");
        const testing::ShellRun r = shell("$Q stats --json s.txt");
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("\"caption\": \"" + c.json + "\""), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("\\udc"), std::string::npos) << "no lone low surrogate";
    }
}

TEST_F(FormatsCliTest, AutoReadsACaptionlessPrefixAsCidr) {
    m_dir.write("in.txt",
                "10.5.6.7/8\n"
                "x:10.5.6.7/8\n"
                "Net 192.168.7.9/16\n"
                "  172.16.9.9/12\n"
                "1.2.3.4/32\n");
    const testing::ShellRun r =
        shell("$Q export --input-format auto --no-sort-caption --no-sort-address -o - in.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "in:10.0.0.0-10.255.255.255\r\n"
              "x:10.5.6.7-10.255.255.255\r\n"
              "Net:192.168.7.9-192.168.255.255\r\n"
              "in:172.16.0.0-172.31.255.255\r\n"
              "in:1.2.3.4-1.2.3.4\r\n");
    // The list format keeps the first address as written.
    const testing::ShellRun list = shell("$Q export -o - in.txt");
    EXPECT_NE(list.out.find(":10.5.6.7-10.255.255.255\r\n"), std::string::npos);
}

// Takes the result of iprange --except as the reference and expects the same ranges from export
// for each input format. After that it checks what iprange cannot show: the captions,
// --allow-format and the map.
TEST_F(FormatsCliTest, AllowListsAreReadByContentAsIprangeExceptReadsThem) {
    testing::requireIprange();
    m_dir.write("in.txt",
                "cf:104.0.0.0-104.255.255.255\n"
                "one:1.1.1.0-1.1.1.255\n"
                "dns:8.8.8.0-8.8.8.255\n");
    // The ranges of in.txt without captions, for iprange and for the dat and cidr runs below.
    m_dir.write("in.ranges", "104.0.0.0-104.255.255.255\n1.1.1.0-1.1.1.255\n8.8.8.0-8.8.8.255\n");
    m_dir.write("allow.txt", "104.16.0.0/13\n1.1.1.1\n8.8.8.8/32\n");
    const std::optional<std::string> except =
        testing::runIprange("-j '" + m_dir.file("in.ranges") + "' --except '" +
                            m_dir.file("allow.txt") + "'");
    // Must come before the first *except, as reading an empty optional is undefined. The literal
    // below then pins the reference itself, so the loop never compares with an unexpected result
    // of the tool.
    ASSERT_TRUE(except.has_value());
    ASSERT_EQ(*except,
              "1.1.1.0-1.1.1.0\n1.1.1.2-1.1.1.255\n8.8.8.0-8.8.8.7\n8.8.8.9-8.8.8.255\n"
              "104.0.0.0-104.15.255.255\n104.24.0.0-104.255.255.255\n");
    // Whatever the inputs' format.
    for (const char* format : {"list", "dat", "cidr", "auto"}) {
        SCOPED_TRACE(format);
        const std::string input = std::string(format) == "list" || std::string(format) == "auto"
                                      ? "in.txt"
                                      : "in.ranges";
        const testing::ShellRun r = shell("$Q export --input-format " + std::string(format) +
                                          " --allow allow.txt --output-format range -o - " +
                                          input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, *except);
        // Each of the 3 inputs is cut in the middle and leaves two pieces, hence 6 in the output.
        // The allowed sum is the /13 plus the two single addresses.
        EXPECT_EQ(r.err, summary(3, 0, 6) + " Allowed: " +
                             std::to_string(524288 + 1 + 1) + "\n");
    }
    // The list output keeps the captions of the pieces.
    const testing::ShellRun list = shell("$Q export --allow allow.txt -o - in.txt");
    EXPECT_EQ(list.out,
              "cf:104.0.0.0-104.15.255.255\r\ncf:104.24.0.0-104.255.255.255\r\n"
              "dns:8.8.8.0-8.8.8.7\r\ndns:8.8.8.9-8.8.8.255\r\n"
              "one:1.1.1.0-1.1.1.0\r\none:1.1.1.2-1.1.1.255\r\n");
    // --allow-format list reads them as the list format does: 1.1.1.1 is no entry there, and a
    // list prefix keeps its first address.
    const testing::ShellRun asList =
        shell("$Q export --allow allow.txt --allow-format list --output-format range -o - in.txt");
    EXPECT_EQ(asList.status, 0);
    EXPECT_EQ(asList.out,
              "1.1.1.0-1.1.1.255\n8.8.8.0-8.8.8.7\n8.8.8.9-8.8.8.255\n"
              "104.0.0.0-104.15.255.255\n104.24.0.0-104.255.255.255\n");
    const testing::ShellRun bad = shell("$Q export --allow-format xml --allow allow.txt -o - in.txt");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "quillmere-cli: unknown allow format: xml\n"
                       "quillmere-cli: valid: list, dat, cidr, auto\n");
    // The map reads its allow lists the same way.
    const testing::ShellRun map = shell("$Q map --allow allow.txt -o m.png in.txt");
    EXPECT_EQ(map.status, 0) << map.err;
    // The entries are counted as read, so 3 and not the 6 pieces, while the addresses are what
    // remains after the cut: 16777216 + 512 - 524290 = 16253438, or 0.38 % of 2^32.
    EXPECT_EQ(map.out,
              "in.txt: 3 entries, " + std::to_string(16777216 + 256 + 256 - 524288 - 2) +
                  " addresses\n"
                  "all: " + std::to_string(16777216 + 256 + 256 - 524288 - 2) +
                  " addresses, 0.38 % of the IPv4 space\n");
}

// Tries every pairing of the four merged formats with the three options, for both commands. Each
// must end as a usage error, status 2, with a message that names the format and the option.
TEST_F(FormatsCliTest, MergedOutputsRefuseTheOptionsTheyIgnore) {
    m_dir.write("in.txt", "a:1.2.3.4-1.2.3.5\n");
    for (const char* format : {"cidr", "range", "nft", "ipset"}) {
        for (const char* option : {"--keep-duplicates", "--no-sort-address", "--no-sort-caption"}) {
            SCOPED_TRACE(std::string(format) + " " + option);
            for (const char* command : {"export", "verify-export"}) {
                const testing::ShellRun r = shell("$Q " + std::string(command) + " " + option +
                                                  " --output-format " + format +
                                                  " -o out.txt in.txt");
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, "quillmere-cli: --output-format " + std::string(format) +
                                     " writes the merged set (addresses in order, no captions, "
                                     "no duplicates): it cannot go with " +
                                     option + "\n");
                // Shows that the refusal comes before the output is opened. It works only while
                // nothing else in this test creates out.txt, as all the runs share one directory;
                // the runs further down write to - for that reason too.
                EXPECT_FALSE(std::filesystem::exists(m_dir.file("out.txt")));
            }
        }
    }
    // The formats that keep records take them.
    for (const char* format : {"list", "dat"}) {
        SCOPED_TRACE(format);
        const testing::ShellRun r = shell("$Q export --keep-duplicates --no-sort-address "
                                          "--no-sort-caption --output-format " +
                                          std::string(format) + " -o - in.txt");
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(FormatsCliTest, NoCommandTakesAnEntryFromACutPiece) {
    // The 1,023-byte limit cuts the first line inside its last address (1.2.3.25 of 1.2.3.255).
    m_dir.write("cut.txt", std::string(1006, 'C') + ":1.2.3.0-1.2.3.255\nb:5.5.5.0-5.5.5.3\n");
    const testing::ShellRun exported = shell("$Q export -o - cut.txt");
    EXPECT_EQ(exported.out, "b:5.5.5.0-5.5.5.3\r\n");
    const testing::ShellRun stats = shell("$Q stats cut.txt");
    EXPECT_NE(stats.out.find("  entries: 1\n"), std::string::npos) << stats.out;
    for (const char* format : {"list", "auto", "cidr"}) {
        SCOPED_TRACE(format);
        const testing::ShellRun map =
            shell("$Q map --input-format " + std::string(format) + " -o m.png cut.txt");
        EXPECT_EQ(map.status, 0);
        // Under list and auto only b counts, with its 4 addresses; taking the cut piece as well
        // would make it 30. The cidr format does not read a range line, so there even b is no
        // entry, but the map still succeeds with an empty set.
        const std::string expected = std::string(format) == "cidr"
                                         ? "cut.txt: 0 entries, 0 addresses\n"
                                           "all: 0 addresses, 0.00 % of the IPv4 space\n"
                                         : "cut.txt: 1 entries, 4 addresses\n"
                                           "all: 4 addresses, 0.00 % of the IPv4 space\n";
        EXPECT_EQ(map.out, expected);
    }
}

TEST_F(FormatsCliTest, DiffLeavesOutTheEntriesThatExportNeverWrites) {
    m_dir.write("old.txt", "a:1.0.0.0-1.0.0.255\nz:0.0.0.0-0.0.0.0\n");
    m_dir.write("new.txt", "a:1.0.0.0-1.0.0.255\ny:0.0.0.0-0.0.0.0\n");
    m_dir.write("plain.txt", "a:1.0.0.0-1.0.0.255\n");
    for (const char* other : {"new.txt", "plain.txt"}) {
        SCOPED_TRACE(other);
        const testing::ShellRun r = shell("$Q diff old.txt " + std::string(other));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        // The exports of both are the same bytes.
        const testing::ShellRun a = shell("$Q export -o - old.txt");
        const testing::ShellRun b = shell("$Q export -o - " + std::string(other));
        EXPECT_EQ(a.out, b.out);
    }
    m_dir.write("changed.txt", "b:2.0.0.0-2.0.0.0\nz:0.0.0.0-0.0.0.0\n");
    const testing::ShellRun r = shell("$Q diff old.txt changed.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "- a:1.0.0.0-1.0.0.255\n"
              "+ b:2.0.0.0-2.0.0.0\n"
              "Addresses: 1 newly blocked, 256 newly free\n");
}

}  // namespace
}  // namespace quillmere
