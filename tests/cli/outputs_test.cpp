// The export's output options through the real program (QUILLMERE_CLI is its path): line ends,
// compression checked by the system's own decompressors, and the nft table, family and rule
// checked by the real nft, in a network namespace of the test's own (`unshare -n`, as root;
// skipped where that cannot be made).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

struct ShellRun {
    int status;
    std::string out;
    std::string err;
};

class OutputsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.write("list.txt",
                    "b:5.6.7.8-5.6.7.9\na:1.2.3.4-1.2.3.5\nblocked host:10.77.0.1-10.77.0.1\nnet:10.77.1.0/24\n");
    }

    // Runs `command` with `sh -c` in the scratch directory; $Q is the program.
    ShellRun shell(const std::string& command) {
        const std::string script = "cd '" + m_dir.path().string() + "' && Q='" QUILLMERE_CLI
                                   "' && { " + command + " ; } >.stdout 2>.stderr";
        const int status = std::system(("sh -c \"" + escape(script) + "\"").c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, m_dir.read(".stdout"),
                m_dir.read(".stderr")};
    }

    static std::string escape(const std::string& text) {
        std::string out;
        for (const char c : text) {
            if (c == '"' || c == '\\' || c == '$' || c == '`') {
                out.push_back('\\');
            }
            out.push_back(c);
        }
        return out;
    }

    // Whether this process may make a network namespace and run nft in it.
    bool haveNamespace() { return shell("unshare -n nft list ruleset").status == 0; }

    testing::ScratchDir m_dir;
};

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
        EXPECT_EQ(lf.out, plain.out);
        EXPECT_EQ(m_dir.read("crlf"), m_dir.read("plain"));
        EXPECT_NE(m_dir.read("plain").find("\r\n"), std::string::npos);
        EXPECT_EQ(m_dir.read("lf"), withoutCarriageReturns(m_dir.read("plain")));
        EXPECT_EQ(m_dir.read("lf").find('\r'), std::string::npos);
    }
    // An append to an old list without a last line end starts the new line with LF only.
    m_dir.write("old", "z:9.9.9.9-9.9.9.9");
    EXPECT_EQ(shell("$Q export --append --line-ending lf -o old list.txt").status, 0);
    EXPECT_EQ(m_dir.read("old").substr(0, 19), "z:9.9.9.9-9.9.9.9\na");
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
            EXPECT_EQ(r.out, plain.out);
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
    EXPECT_EQ(shell("xz -dc lf.xz").out,
              "a:1.2.3.4-1.2.3.5\nb:5.6.7.8-5.6.7.9\nblocked host:10.77.0.1-10.77.0.1\n"
              "net:10.77.1.0-10.77.1.255\n");
}

TEST_F(OutputsTest, ACompressedNameWithoutCompressionIsWarnedOf) {
    struct Case {
        const char* output;
        const char* warning;  // empty: none
    };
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
    const bool nft = haveNamespace();
    for (const std::string keyword : kKeywords) {
        SCOPED_TRACE(keyword);
        for (const std::string option : {"--set-name", "--table"}) {
            const ShellRun r =
                shell("$Q export --output-format nft " + option + " " + keyword + " -o out.nft list.txt");
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            const std::string what = option == "--table" ? "table" : "set";
            EXPECT_EQ(r.err, "quillmere-cli: invalid " + what + " name for nft: " + keyword +
                                 "\nquillmere-cli: nft reads " + keyword +
                                 " as a keyword: a set, table or chain name must be none of its "
                                 "keywords (such as add, drop, flush, inet, ip, set, table)\n");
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
            const bool ruleFits = family != "ip6" && family != "netdev";
            SCOPED_TRACE(family + " " + rule);
            const std::string options = "--output-format nft --family " + family +
                                        " --table my-table_1 --set-name peers" +
                                        (rule.empty() ? "" : " --nft-rule " + rule);
            const ShellRun r = shell("$Q export " + options + " -o out.nft list.txt");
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
            EXPECT_EQ(m_dir.read("out.nft").rfind("table " + table + " {\n\tset peers {\n", 0),
                      0u);
            // Loading twice in one namespace: the second load replaces the elements and the rule.
            const ShellRun check = shell("unshare -n sh -c 'nft -f out.nft && nft -f out.nft && "
                                         "nft list table " + table + "'");
            if (family == "bridge" && rule == "reject" && check.status != 0 &&
                check.err.find("No such file or directory") != std::string::npos) {
                // A kernel without the bridge reject expression; the file itself is nft's.
                EXPECT_EQ(shell("unshare -n nft -c -f out.nft").err.find("syntax error"),
                          std::string::npos);
                continue;
            }
            EXPECT_EQ(check.status, 0) << check.err;
            if (!rule.empty()) {
                const std::size_t first = check.out.find("ip saddr @peers counter");
                EXPECT_NE(first, std::string::npos) << check.out;
                EXPECT_EQ(check.out.find("ip saddr @peers", first + 1), std::string::npos)
                    << "one rule after two loads:\n" << check.out;
            }
        }
    }
    // The default is today's table.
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
    EXPECT_NE(r.out.find("blocked=124\n"), std::string::npos) << r.out;  // timed out: dropped
    EXPECT_NE(r.out.find("free=1\n"), std::string::npos) << r.out;       // refused: not dropped
    EXPECT_EQ(r.out.find("counter packets 0 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ip saddr @peers counter packets "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace quillmere
