// The export's output options through the real program (QUILLMERE_CLI is its path): line ends,
// compression checked by the system's own decompressors, and the nft table, family and rule
// checked by the real nft, in a network namespace of the test's own (`unshare -n`, as root;
// skipped where that cannot be made).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ScratchDir.h"
#include "tests/support/ShellRun.h"

namespace quillmere {
namespace {

using testing::ShellRun;

// The tests run the program in a scratch directory and have something else judge what it wrote: a
// plain export of the same list, a system decompressor, nft, ipset or iprange. shell() makes the
// scratch directory the working directory, so commands and expected messages use bare file names.
// Tests that load rules into nft ask haveNamespace() first, and each such command enters a new
// namespace, so no rules carry over from one command to the next.
class OutputsTest : public ::testing::Test {
protected:
    // The entries are out of order and one is a prefix, while exports write them sorted by caption
    // and as ranges; expected texts therefore begin with entry a. The caption "blocked host" has a
    // space in it.
    void SetUp() override {
        m_dir.write("list.txt",
                    "b:5.6.7.8-5.6.7.9\na:1.2.3.4-1.2.3.5\nblocked host:10.77.0.1-10.77.0.1\nnet:10.77.1.0/24\n");
    }

    // Runs `command` with `sh -c` in the scratch directory; $Q is the program.
    ShellRun shell(const std::string& command) {
        return testing::runShell(m_dir, QUILLMERE_CLI, command);
    }

    // Whether this process may make a network namespace and run nft in it.
    bool haveNamespace() { return shell("unshare -n nft list ruleset").status == 0; }

    testing::ScratchDir m_dir;
};

// Drops a CR only where an LF follows, so "a\r\nb\rc" becomes "a\nb\rc". A CR at the very end of
// the text stays, since the bound check comes before the look at the next character.
std::string withoutCarriageReturns(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out.push_back(text[i]);
        }
    }
    return out;
}

TEST_F(OutputsTest, LineEndingLfDropsTheCrOfEachLineAndCrlfIsTheDefault) {
    // The three exports differ in nothing but the line end. They also mix the forms "--option
    // value" and "--option=value", so both spellings are exercised.
    for (const std::string format : {"list", "dat"}) {
        SCOPED_TRACE(format);
        const ShellRun plain = shell("$Q export --output-format " + format + " -o plain list.txt");
        const ShellRun crlf =
            shell("$Q export --output-format=" + format + " --line-ending crlf -o crlf list.txt");
        const ShellRun lf =
            shell("$Q export --output-format " + format + " --line-ending=lf -o lf list.txt");
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(crlf.status, 0);
        EXPECT_EQ(lf.status, 0);
        // The report on standard output must not depend on the line end chosen.
        EXPECT_EQ(lf.out, plain.out);
        EXPECT_EQ(m_dir.read("crlf"), m_dir.read("plain"));
        // Without this the comparison with the LF file would also hold if the default had no CR at
        // all.
        EXPECT_NE(m_dir.read("plain").find("\r\n"), std::string::npos);
        EXPECT_EQ(m_dir.read("lf"), withoutCarriageReturns(m_dir.read("plain")));
        EXPECT_EQ(m_dir.read("lf").find('\r'), std::string::npos);
    }
    // An append to an old list without a last line end starts the new line with LF only.
    m_dir.write("old", "z:9.9.9.9-9.9.9.9");
    EXPECT_EQ(shell("$Q export --append --line-ending lf -o old list.txt").status, 0);
    // The old line has 17 characters, so 19 take in it, the LF added after it and the first letter
    // of the first new entry. A CR before that LF would push the letter out.
    EXPECT_EQ(m_dir.read("old").substr(0, 19), "z:9.9.9.9-9.9.9.9\na");
    // Even lf is refused for cidr, although that output ends its lines with LF anyway: the option
    // belongs to formats that have a choice.
    const ShellRun merged = shell("$Q export --output-format cidr --line-ending lf -o x list.txt");
    EXPECT_EQ(merged.status, 2);
    EXPECT_EQ(merged.err,
              "quillmere-cli: --line-ending goes with the list and dat outputs (the others end "
              "lines with LF)\n");
}

TEST_F(OutputsTest, CompressedOutputsDecompressToThePlainOnes) {
    struct Case {
        const char* compression;
        const char* decompress;
    };
    // Each decompressor writes to standard output and leaves the packed file in place, so its
    // output can be compared directly with the plain export.
    const Case kCases[] = {{"gzip", "gzip -dc"},
                           {"xz", "xz -dc"},
                           {"zstd", "zstd -qdc"},
                           {"bzip2", "bzip2 -dc"}};
    for (const std::string format : {"list", "dat", "cidr", "nft", "ipset"}) {
        const ShellRun plain = shell("$Q export --output-format " + format + " -o plain list.txt");
        ASSERT_EQ(plain.status, 0) << plain.err;
        for (const Case& c : kCases) {
            SCOPED_TRACE(format + " " + c.compression);
            const std::string compressed = std::string("packed.") + c.compression;
            const ShellRun r = shell("$Q export --output-format " + format + " --compress " +
                                     c.compression + " -o " + compressed + " list.txt");
            EXPECT_EQ(r.status, 0) << r.err;
            // The report is that of the plain export; compression changes the file and not what is
            // said about it.
            EXPECT_EQ(r.out, plain.out);
            // Nothing on standard error means in particular no warning about the name of the
            // output.
            EXPECT_EQ(r.err, "");
            const ShellRun unpacked = shell(std::string(c.decompress) + " " + compressed);
            EXPECT_EQ(unpacked.status, 0) << unpacked.err;
            EXPECT_EQ(unpacked.out, m_dir.read("plain"));
            // Standard output is compressed as well.
            EXPECT_EQ(shell("$Q export --output-format " + format + " --compress " +
                            c.compression + " -o - list.txt | " + c.decompress)
                          .out,
                      m_dir.read("plain"));
        }
    }
    // The same list gives the same bytes: gzip has no time stamp.
    EXPECT_EQ(shell("$Q export --compress gzip -o a.gz list.txt && sleep 1 && "
                    "$Q export --compress gzip -o b.gz list.txt && cmp a.gz b.gz")
                  .status,
              0);
    // Line ends and compression together.
    EXPECT_EQ(shell("$Q export --line-ending lf --compress xz -o lf.xz list.txt").status, 0);
    // The text inside has LF ends, so the line ends are settled before the bytes are compressed.
    // The entries come out by caption, and the /24 as a range.
    EXPECT_EQ(shell("xz -dc lf.xz").out,
              "a:1.2.3.4-1.2.3.5\nb:5.6.7.8-5.6.7.9\nblocked host:10.77.0.1-10.77.0.1\n"
              "net:10.77.1.0-10.77.1.255\n");
}

// The warning is advice and no failure: the status stays 0 and the file is written plain under the
// name that was asked for.
TEST_F(OutputsTest, ACompressedNameWithoutCompressionIsWarnedOf) {
    struct Case {
        const char* output;
        const char* warning;  // empty: none
    };
    // The last suffix decides, so out.p2p.gz counts as .gz. A file called just .gz has no name
    // before the suffix and draws no warning, like out.txt.
    const Case kCases[] = {
        {"out.p2p.gz",
         "quillmere-cli: warning: out.p2p.gz ends in .gz but is written uncompressed (--compress "
         "gzip compresses it)\n"},
        {"out.xz",
         "quillmere-cli: warning: out.xz ends in .xz but is written uncompressed (--compress xz "
         "compresses it)\n"},
        {"out.zst",
         "quillmere-cli: warning: out.zst ends in .zst but is written uncompressed (--compress "
         "zstd compresses it)\n"},
        {"out.bz2",
         "quillmere-cli: warning: out.bz2 ends in .bz2 but is written uncompressed (--compress "
         "bzip2 compresses it)\n"},
        {"out.txt", ""},
        {".gz", ""},
    };
    const ShellRun plain = shell("$Q export -o plain list.txt");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.output);
        const ShellRun r = shell(std::string("$Q export -o ") + c.output + " list.txt");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, plain.out);
        EXPECT_EQ(r.err, c.warning);
        EXPECT_EQ(m_dir.read(c.output), m_dir.read("plain"));
    }
    // Here the options contradict each other, so the run ends with status 2 instead of a warning.
    const ShellRun append = shell("$Q export --append --compress gzip -o x.gz list.txt");
    EXPECT_EQ(append.status, 2);
    EXPECT_EQ(append.err,
              "quillmere-cli: --compress cannot go with --append: the old bytes would not be "
              "decompressed\n");
}

TEST_F(OutputsTest, NftNamesThatAreKeywordsAreRefused) {
    const char* const kKeywords[] = {"flush",   "table",    "set",     "add",    "type",
                                     "elements", "counter", "ip",      "inet",   "accept",
                                     "element",  "interval", "define", "include", "delete",
                                     "drop"};
    // Asked once, before the loop. The program's own refusals are checked on any machine; only the
    // cross-check against the real nft depends on this.
    const bool nft = haveNamespace();
    for (const std::string keyword : kKeywords) {
        SCOPED_TRACE(keyword);
        for (const std::string option : {"--set-name", "--table"}) {
            const ShellRun r =
                shell("$Q export --output-format nft " + option + " " + keyword + " -o out.nft list.txt");
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            // The message says which of the two names was bad, so it differs between the options.
            const std::string what = option == "--table" ? "table" : "set";
            EXPECT_EQ(r.err, "quillmere-cli: invalid " + what + " name for nft: " + keyword +
                                 "\nquillmere-cli: nft reads " + keyword +
                                 " as a keyword: a set, table or chain name must be none of its "
                                 "keywords (such as add, drop, flush, inet, ip, set, table)\n");
            // The name is checked before the output is opened. No run in this test is expected to
            // create out.nft, so its presence would mean that a refused export wrote something.
            EXPECT_FALSE(testing::readBytes(m_dir.file("out.nft")));
        }
        // The same name is fine for ipset, which has no such keywords.
        EXPECT_EQ(shell("$Q export --output-format ipset --set-name " + keyword + " -o out.ipset list.txt")
                      .status,
                  0);
        if (nft) {
            // And nft does refuse it: a file written with it by hand does not load.
            m_dir.write("by-hand.nft", "table inet " + keyword + " {\n\tset " + keyword +
                                           " {\n\t\ttype ipv4_addr\n\t}\n}\n");
            // The option -c makes nft check the file without applying it. The keyword stands as
            // both table and set name, and nft has to reject the file for the program's refusal to
            // be justified.
            EXPECT_NE(shell("unshare -n nft -c -f by-hand.nft").status, 0);
        }
    }
}

TEST_F(OutputsTest, NftAcceptsEveryFamilyTableAndRule) {
    if (!haveNamespace()) {
        GTEST_SKIP() << "no network namespace for nft (needs root and unshare -n)";
    }
    const std::string kFamilies[] = {"inet", "ip", "ip6", "bridge", "netdev"};
    for (const std::string& family : kFamilies) {
        for (const std::string rule : {"", "drop", "reject"}) {
            // The rule matches IPv4 source addresses in an input chain, so ip6 and netdev cannot
            // carry it. Without a rule these two families still have to give a file that loads.
            const bool ruleFits = family != "ip6" && family != "netdev";
            SCOPED_TRACE(family + " " + rule);
            // The table name has a hyphen, an underscore and a digit, so those characters are
            // tried against nft as well.
            const std::string options = "--output-format nft --family " + family +
                                        " --table my-table_1 --set-name peers" +
                                        (rule.empty() ? "" : " --nft-rule " + rule);
            const ShellRun r = shell("$Q export " + options + " -o out.nft list.txt");
            // A refused combination leaves no new out.nft, so the checks on the file are skipped
            // for it.
            if (!rule.empty() && !ruleFits) {
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(r.err,
                          "quillmere-cli: --nft-rule matches IPv4 sources in an input chain: it "
                          "goes with the family inet, ip or bridge, not " +
                              family + "\n");
                continue;
            }
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string table = family + " my-table_1";
            // The file has to begin with the table and, in it, the set under the names asked for.
            EXPECT_EQ(m_dir.read("out.nft").rfind("table " + table + " {\n\tset peers {\n", 0),
                      0u);
            // Loading twice in one namespace: the second load replaces the elements and the rule.
            const ShellRun check = shell("unshare -n sh -c 'nft -f out.nft && nft -f out.nft && "
                                         "nft list table " + table + "'");
            // The failure is let pass only for this family and rule and only with this message;
            // the file must then still be free of syntax errors in a check without loading. Other
            // failures reach the expectation below.
            if (family == "bridge" && rule == "reject" && check.status != 0 &&
                check.err.find("No such file or directory") != std::string::npos) {
                // A kernel without the bridge reject expression; the file itself is nft's.
                EXPECT_EQ(shell("unshare -n nft -c -f out.nft").err.find("syntax error"),
                          std::string::npos);
                continue;
            }
            EXPECT_EQ(check.status, 0) << check.err;
            if (!rule.empty()) {
                // The search for a second match starts one character after the first. A load that
                // added its rule without removing the old one would show the rule twice here.
                const std::size_t first = check.out.find("ip saddr @peers counter");
                EXPECT_NE(first, std::string::npos) << check.out;
                EXPECT_EQ(check.out.find("ip saddr @peers", first + 1), std::string::npos)
                    << "one rule after two loads:\n" << check.out;
            }
        }
    }
    // The default table is inet quillmere.
    EXPECT_EQ(shell("$Q export --output-format nft -o out.nft list.txt").status, 0);
    EXPECT_EQ(m_dir.read("out.nft").rfind("table inet quillmere {\n\tset quillmere {\n", 0), 0u);
}

// The example of the manual page: the rule drops what comes from the set's addresses, and only
// that. Inside a namespace of its own, a TCP connection to an address of the set on the
// loopback device (whose packets come from that address) hangs, dropped, and the rule's counter
// rises; one to an address outside the set is refused at once.
TEST_F(OutputsTest, TheNftRuleDropsPacketsFromTheSetsAddresses) {
    if (!haveNamespace()) {
        GTEST_SKIP() << "no network namespace for nft (needs root and unshare -n)";
    }
    ASSERT_EQ(shell("$Q export --output-format nft --family ip --table blocklist --set-name peers "
                    "--nft-rule drop -o blocklist.nft list.txt")
                  .status,
              0);
    // The loopback device of a new namespace is down, so it is brought up first. Both addresses
    // are put on it, which makes them local: a connection to one also comes from it, and the
    // source match can apply. A rule file that does not load ends the script with 90, so the
    // status tells that case apart from a wrong verdict. Each attempt has two seconds, because a
    // dropped connection would otherwise hang much longer.
    m_dir.write("probe.sh",
                "ip link set lo up\n"
                "ip addr add 10.77.1.9/32 dev lo\n"
                "ip addr add 10.78.0.1/32 dev lo\n"
                "nft -f blocklist.nft || exit 90\n"
                "timeout 2 bash -c 'exec 3<>/dev/tcp/10.77.1.9/9' 2>/dev/null\n"
                "echo blocked=$?\n"
                "timeout 2 bash -c 'exec 3<>/dev/tcp/10.78.0.1/9' 2>/dev/null\n"
                "echo free=$?\n"
                "nft list chain ip blocklist input\n");
    const ShellRun r = shell("unshare -n sh probe.sh");
    ASSERT_EQ(r.status, 0) << r.err;
    // 124 is the status that timeout gives when the time has run out. The 1 for the other address
    // is bash failing to open the connection, as nothing listens on the port.
    EXPECT_NE(r.out.find("blocked=124\n"), std::string::npos) << r.out;  // timed out: dropped
    EXPECT_NE(r.out.find("free=1\n"), std::string::npos) << r.out;       // refused: not dropped
    // A timeout alone could have other causes; a counter above zero shows that packets really met
    // the rule.
    EXPECT_EQ(r.out.find("counter packets 0 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ip saddr @peers counter packets "), std::string::npos) << r.out;
}

TEST_F(OutputsTest, VerifyShowPrintsEachFindingsLineAndRepair) {
    m_dir.write("bad.txt", "x:1.2.3.999-1.2.3.4\ny:1.2.3.0 /24\nok:1.1.1.1-1.1.1.1\r\n"
                           "z\x01\\\xC3\xA9:1.2.3.4--1.2.3.9\n" +
                               std::string(200, 'w') + ":1.2.3.4-1.2.3.4.5\n");
    m_dir.write("clean.txt", "a:1.2.3.4-1.2.3.5\n");
    const ShellRun plain = shell("$Q verify bad.txt clean.txt");
    const ShellRun shown = shell("$Q verify --show bad.txt clean.txt");
    // --show adds text and must not change the status: 1 for any file with findings, as in the
    // plain run.
    EXPECT_EQ(shown.status, plain.status);
    EXPECT_EQ(plain.status, 1);
    // The report for bad.txt without --show. It is also the start of the output with it, where the
    // details follow and nothing is replaced.
    const std::string report = "bad.txt : following error was found\n"
                               "[ Line 1 ] Illegal IP address\n"
                               "[ Line 2 ] Syntax error (auto repair possible)\n"
                               "[ Line 4 ] Syntax error (auto repair possible)\n"
                               "[ Line 5 ] Syntax error\n\n";
    EXPECT_EQ(plain.out, report + "clean.txt : no error\n\n");
    EXPECT_EQ(shown.out,
              report +
                  "  line 1: x:1.2.3.999-1.2.3.4\n"
                  "  line 2: y:1.2.3.0 /24\n"
                  "    export writes: y:1.2.3.0-1.2.3.255\n"
                  "  line 4: z\\x01\\\\\\xc3\\xa9:1.2.3.4--1.2.3.9\n"
                  "    export writes: z\\x01\\\\\\xc3\\xa9:1.2.3.4-1.2.3.9\n"
                  "  line 5: " + std::string(160, 'w') + "... (218 bytes)\n"
                  "  bad.txt: 1 syntax errors, 1 illegal IP addresses, 2 repairable\n\n"
                  "clean.txt : no error\n\n"
                  "  clean.txt: 0 syntax errors, 0 illegal IP addresses, 0 repairable\n\n");
    // verify-export shows them too, and the export runs when nothing failed.
    const ShellRun both = shell("$Q verify-export --show -o out.txt clean.txt");
    EXPECT_EQ(both.status, 0);
    // The part before "[Done]" is what the verification printed; the export's own report is not
    // compared here.
    EXPECT_EQ(both.out.substr(0, both.out.find("[Done]")),
              "clean.txt : no error\n\n  clean.txt: 0 syntax errors, 0 illegal IP addresses, 0 "
              "repairable\n\n");
}

TEST_F(OutputsTest, AnOutputThatCannotBeWrittenSaysWhy) {
    std::filesystem::create_directory(m_dir.path() / "sub");
    struct Case {
        std::string output;
        std::string options;
        std::string reason;
    };
    // The cases fail at different moments. A missing directory and a directory in place of the
    // file fail on opening, while /dev/full opens normally and refuses the data, so its error
    // shows up when the bytes are written out. It is tried with plain, compressed and nft output.
    const Case kCases[] = {
        {"missing/out.txt", "", "No such file or directory"},
        {"sub", "", "Is a directory"},
        {"/dev/full", "", "No space left on device"},
        {"/dev/full", "--compress xz", "No space left on device"},
        {"/dev/full", "--output-format nft", "No space left on device"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.output + " " + c.options);
        const ShellRun r = shell("$Q export " + c.options + " -o " + c.output + " list.txt");
        EXPECT_EQ(r.status, 1);
        // The text as ever on stdout, the reason on stderr.
        EXPECT_EQ(r.out, c.output + " : failed to write file\n");
        // The reason is the system's own text for the error and is the only line on standard
        // error.
        EXPECT_EQ(r.err, "quillmere-cli: " + c.output + ": " + c.reason + "\n");
    }
}

TEST_F(OutputsTest, WordMakesTheFilterMatchWholeWords) {
    // AS1333 is a whole word in two captions, and the beginning of a longer number in AS13335 and
    // AS133380.
    m_dir.write("asn.txt",
                "Cloudflare (AS13335):1.0.0.0-1.0.0.255\nAkamai (AS1333):2.0.0.0-2.0.0.255\n"
                "Other (AS133380):3.0.0.0-3.0.0.255\nAS1333-backbone:4.0.0.0-4.0.0.255\n");
    struct Case {
        const char* options;
        const char* output;
    };
    // As plain text AS1333 is found in all four captions. With --word the characters around it
    // must not continue the word: parentheses and the hyphen end it, a further digit does not.
    // Case is still ignored, --or and --exclude work as before, and --word without a filter keeps
    // every entry.
    const Case kCases[] = {
        {"--filter AS1333",
         "Akamai (AS1333):2.0.0.0-2.0.0.255\r\nAS1333-backbone:4.0.0.0-4.0.0.255\r\n"
         "Cloudflare (AS13335):1.0.0.0-1.0.0.255\r\nOther (AS133380):3.0.0.0-3.0.0.255\r\n"},
        {"--filter AS1333 --word",
         "Akamai (AS1333):2.0.0.0-2.0.0.255\r\nAS1333-backbone:4.0.0.0-4.0.0.255\r\n"},
        {"--word --filter=as1333 --exclude",
         "Cloudflare (AS13335):1.0.0.0-1.0.0.255\r\nOther (AS133380):3.0.0.0-3.0.0.255\r\n"},
        {"--filter 'AS13335 backbone' --or --word",
         "AS1333-backbone:4.0.0.0-4.0.0.255\r\nCloudflare (AS13335):1.0.0.0-1.0.0.255\r\n"},
        {"--word", "Akamai (AS1333):2.0.0.0-2.0.0.255\r\nAS1333-backbone:4.0.0.0-4.0.0.255\r\n"
                   "Cloudflare (AS13335):1.0.0.0-1.0.0.255\r\nOther (AS133380):3.0.0.0-3.0.0.255\r\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.options);
        const ShellRun r = shell(std::string("$Q export ") + c.options + " -o out.txt asn.txt");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(m_dir.read("out.txt"), c.output);
    }
    // The map's filter takes it as well.
    const ShellRun map = shell("$Q map --filter AS1333 --word -o m.png asn.txt");
    EXPECT_EQ(map.status, 0) << map.err;
    // The same two entries as in the export, each a /24, so 2 * 256 = 512 addresses.
    EXPECT_NE(map.out.find("2 entries, 512 addresses"), std::string::npos) << map.out;
}

TEST_F(OutputsTest, DiffOfAddressesComparesCoverage) {
    m_dir.write("old.txt", "a:1.0.0.0-1.0.0.255\nb:1.0.1.0-1.0.1.255\nc:5.5.5.5-5.5.5.5\n");
    m_dir.write("joined.txt", "whole:1.0.0.0/23\nrev:5.5.5.5-5.5.5.5\n");
    m_dir.write("new.txt", "m:1.0.0.0-1.0.1.127\nd:7.7.7.0/24\nzero:0.0.0.0-0.0.0.0\n");
    struct Case {
        const char* name;
        const char* args;
        int status;
        std::string out;
    };
    const Case kCases[] = {
        {"same addresses, other entries", "--addresses old.txt joined.txt", 0, ""},
        {"entries still differ", "old.txt joined.txt", 1,
         "- a:1.0.0.0-1.0.0.255\n+ whole:1.0.0.0-1.0.1.255\n- b:1.0.1.0-1.0.1.255\n"
         "- c:5.5.5.5-5.5.5.5\n+ rev:5.5.5.5-5.5.5.5\nAddresses: 0 newly blocked, 0 newly free\n"},
        {"ranges added and removed", "old.txt --addresses new.txt", 1,
         "- 1.0.1.128-1.0.1.255\n- 5.5.5.5-5.5.5.5\n+ 7.7.7.0-7.7.7.255\n"
         "Addresses: 256 newly blocked, 129 newly free\n"},
        {"nft", "--addresses --output-format nft --table t --family ip --set-name s old.txt new.txt",
         1,
         "delete element ip t s {\n\t1.0.0.0-1.0.1.255,\n\t5.5.5.5\n}\n"
         "add element ip t s {\n\t1.0.0.0-1.0.1.127,\n\t7.7.7.0-7.7.7.255\n}\n"},
        {"ipset", "--addresses --output-format=ipset --set-name s old.txt new.txt", 1,
         "del s 1.0.0.0/23\ndel s 5.5.5.5/32\nadd s 1.0.0.0/24\nadd s 1.0.1.0/25\n"
         "add s 7.7.7.0/24\n"},
        {"nft, nothing changed", "--addresses --output-format nft old.txt joined.txt", 0, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const ShellRun r = shell(std::string("$Q diff ") + c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
    struct Error {
        const char* args;
        const char* err;
    };
    // Each of these stops before the lists are compared, with status 2, which keeps an unusable
    // command line apart from the 1 that means a difference.
    const Error kErrors[] = {
        {"--output-format nft old.txt new.txt",
         "quillmere-cli: --output-format goes with --addresses\n"},
        {"--addresses --output-format cidr old.txt new.txt",
         "quillmere-cli: unknown output format for diff: cidr\nquillmere-cli: valid: nft, ipset\n"},
        {"--addresses --output-format ipset --table t old.txt new.txt",
         "quillmere-cli: --table goes with --output-format nft\n"},
        {"--addresses --output-format nft --set-name flush old.txt new.txt",
         "quillmere-cli: invalid set name for nft: flush\nquillmere-cli: nft reads flush as a "
         "keyword: a set, table or chain name must be none of its keywords (such as add, drop, "
         "flush, inet, ip, set, table)\n"},
    };
    for (const Error& e : kErrors) {
        SCOPED_TRACE(e.args);
        const ShellRun r = shell(std::string("$Q diff ") + e.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, e.err);
    }
    // The same exit status as iprange --diff on the covered ranges.
    for (const std::string pair : {"old.txt joined.txt", "old.txt new.txt"}) {
        // Splits the pair at its blank, because the two files are exported one at a time but given
        // to diff together.
        const std::string names[2] = {pair.substr(0, pair.find(' ')), pair.substr(pair.find(' ') + 1)};
        ASSERT_EQ(shell("$Q export --output-format range -o a.range " + names[0] +
                        " && $Q export --output-format range -o b.range " + names[1])
                      .status,
                  0);
        // iprange compares the two range exports, so its status speaks for the covered addresses
        // whatever the entries looked like. One pair is equal and the other is not, so both
        // results are compared.
        EXPECT_EQ(shell("$Q diff --addresses " + pair).status,
                  shell("iprange a.range --diff b.range").status)
            << pair;
    }
}

// The commands of diff --addresses, applied by the real nft and ipset to the set that the
// export of OLD fills, give the set that the export of NEW fills.
TEST_F(OutputsTest, DiffCommandsTurnTheLiveSetOfOldIntoThatOfNew) {
    if (!haveNamespace()) {
        GTEST_SKIP() << "no network namespace for nft (needs root and unshare -n)";
    }
    m_dir.write("old.txt", "a:1.0.0.0-1.0.0.255\nb:1.0.1.0-1.0.1.255\nc:5.5.5.5-5.5.5.5\n"
                           "e:9.0.0.0/8\nf:200.1.2.3-200.1.2.3\n");
    m_dir.write("new.txt", "m:1.0.0.0-1.0.1.127\nd:7.7.7.0/24\ne:9.0.0.0/9\ng:9.200.0.0/16\n"
                           "f:200.1.2.3-200.1.2.4\n");
    // The exports and the diff share these options because the commands of the diff address the
    // set by family, table and name; with another name they would not find the set that old.nft
    // creates.
    const std::string nft = "--table t --family ip --set-name s";
    // diff ends with 1 when it found changes, which is the expected result here; the test at the
    // end turns that 1 into the success the assertion looks for.
    ASSERT_EQ(shell("$Q export --output-format nft " + nft + " -o old.nft old.txt && "
                    "$Q export --output-format nft " + nft + " -o new.nft new.txt && "
                    "$Q diff --addresses --output-format nft " + nft + " old.txt new.txt > "
                    "delta.nft; test $? = 1")
                  .status,
              0);
    // Both loads and the listing run in one namespace, since the set is gone once that shell ends.
    const ShellRun applied = shell("unshare -n sh -c 'nft -f old.nft && nft -f delta.nft && "
                                   "nft list set ip t s'");
    // The reference is built in a namespace of its own, so nothing of the old set can show up in
    // it.
    const ShellRun fresh = shell("unshare -n sh -c 'nft -f new.nft && nft list set ip t s'");
    ASSERT_EQ(applied.status, 0) << applied.err;
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(applied.out, fresh.out);

    // The same steps for ipset, whose commands name the set alone, without table or family.
    ASSERT_EQ(shell("$Q export --output-format ipset --set-name s -o old.ipset old.txt && "
                    "$Q export --output-format ipset --set-name s -o new.ipset new.txt && "
                    "$Q diff --addresses --output-format ipset --set-name s old.txt new.txt > "
                    "delta.ipset; test $? = 1")
                  .status,
              0);
    // The lines are sorted because ipset saves the members of a hash in no fixed order.
    const ShellRun ipsetApplied = shell("unshare -n sh -c 'ipset restore < old.ipset && "
                                        "ipset restore < delta.ipset && ipset save s | sort'");
    const ShellRun ipsetFresh =
        shell("unshare -n sh -c 'ipset restore < new.ipset && ipset save s | sort'");
    // The run that loads only the new export decides whether ipset works here. If it does, a
    // failure of the other run is a real one. The nft half has been checked by the time this
    // skips.
    if (ipsetFresh.status != 0) {
        GTEST_SKIP() << "no ipset in the namespace: " << ipsetFresh.err;
    }
    ASSERT_EQ(ipsetApplied.status, 0) << ipsetApplied.err;
    // maxelem follows the element count of each file; the members are what counts.
    const auto members = [](const std::string& saved) {
        // Collects the lines that begin with "add " and leaves out the line that creates the set,
        // which carries its size settings.
        std::string out;
        std::size_t at = 0;
        while (at < saved.size()) {
            const std::size_t end = saved.find('\n', at);
            const std::string line = saved.substr(at, end - at);
            if (line.rfind("add ", 0) == 0) {
                out += line + "\n";
            }
            // A last line without a line end is still read; moving to the end of the text then
            // finishes the loop.
            at = end == std::string::npos ? saved.size() : end + 1;
        }
        return out;
    };
    EXPECT_EQ(members(ipsetApplied.out), members(ipsetFresh.out));
    // Two empty results would be equal as well, so the reference must have at least one member.
    EXPECT_NE(members(ipsetFresh.out), "");
}

}  // namespace
}  // namespace quillmere
