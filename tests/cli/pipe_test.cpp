// The command line with standard input and output: "-" as an input, "-o -", "./-", and the
// formats end to end, through the real program in a shell (QUILLMERE_CLI is its path).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/CliRun.h"
#include "tests/support/Compressed.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ShellRun.h"

namespace quillmere {
namespace {

using testing::ShellRun;

class PipeTest : public ::testing::Test {
protected:
    // Runs `command` with `sh -c` in the scratch directory; $Q is the program.
    ShellRun shell(const std::string& command) {
        return testing::runShell(m_dir, QUILLMERE_CLI, command);
    }

    testing::ScratchDir m_dir;
};

// Out of address order and with bare line feeds, while kExported is sorted and ends its lines with
// CR LF: a list passed through untouched would not match.
constexpr const char* kList = "b:5.6.7.8-5.6.7.9\na:1.2.3.4-1.2.3.5\n";
constexpr const char* kExported = "a:1.2.3.4-1.2.3.5\r\nb:5.6.7.8-5.6.7.9\r\n";
constexpr const char* kSummary2 = "[Done] \n\nInput: 2,\n Invalid: 0,\n Output: 2\n";

TEST_F(PipeTest, DashReadsStandardInput) {
    m_dir.write("list.txt", kList);
    const ShellRun r = shell("$Q export -o out.txt - < list.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kSummary2);
    EXPECT_EQ(m_dir.read("out.txt"), kExported);
}

TEST_F(PipeTest, DashOutputWritesTheListToStandardOutputAndThePaneToStandardError) {
    m_dir.write("list.txt", kList);
    const ShellRun r = shell("$Q export -o - list.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kExported);
    EXPECT_EQ(r.err, kSummary2);
}

TEST_F(PipeTest, StandardInputIsReadOnceForEveryReader) {
    m_dir.write("list.txt", kList);
    // verify-export verifies and exports the same text.
    const ShellRun both = shell("cat list.txt | $Q verify-export -o - -");
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out, kExported);
    EXPECT_EQ(both.err, std::string("- : no error\n\n") + kSummary2);
    // "-" twice: the same records twice, the second ones duplicates.
    const ShellRun twice = shell("cat list.txt | $Q export -o - - -");
    EXPECT_EQ(twice.out, kExported);
    EXPECT_EQ(twice.err, "[Done] \n\nInput: 4,\n Invalid: 2,\n Output: 2\n");
    // Compressed standard input.
    m_dir.write("list.xz", testing::compress(testing::Compression::Xz, kList));
    EXPECT_EQ(shell("$Q export -o - - < list.xz").out, kExported);
    const ShellRun broken = shell("head -c 20 list.xz | $Q export -o - -");
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "");
    EXPECT_EQ(broken.err, "- : failed to read file\nquillmere-cli: -: truncated xz stream\n");
}

// Standard input is read a block at a time, never whole: 120 MB of it under an address-space
// limit of 100 MB (the program needs less than 50 MB of its own). The verification and the export
// of verify-export both read it; the second reads back what the first kept in a temporary file.
TEST_F(PipeTest, StandardInputIsReadAsAStream) {
#ifdef QUILLMERE_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any useful RLIMIT_AS";
#endif
    const std::string lines =
        "{ yes \"# $(printf '%0900d' 0)\" | head -c 120000000; echo; echo 'a:1.2.3.4-1.2.3.5'; }";
    const ShellRun verified = shell(lines + " | (ulimit -v 100000; $Q verify -)");
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(verified.out, "- : no error\n\n");
    const ShellRun both = shell(lines + " | (ulimit -v 100000; $Q verify-export -o out.txt -)");
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, "- : no error\n\n[Done] \n\nInput: 1,\n Invalid: 0,\n Output: 1\n");
    EXPECT_EQ(m_dir.read("out.txt"), "a:1.2.3.4-1.2.3.5\r\n");
}

// A verification of standard input reports what one of the same bytes in a file reports: the
// findings, their line numbers, and pieces cut by the 1,023-byte limit across blocks.
TEST_F(PipeTest, VerifyingStandardInputReportsAsAFile) {
    std::string text;
    for (int i = 0; i < 30000; ++i) {
        text += i % 997 == 0   ? "x:5.6.7.8-1.2.3.4\n"
                : i % 991 == 0 ? std::string(1500, 'C') + ":10.20.30.0/24\n"
                : i % 983 == 0 ? "Loose:1.2.3.4--1.2.3.9\n"
                               : "a:1.2.3.4-1.2.3.5\n";
    }
    m_dir.write("list.txt", text);
    const ShellRun file = shell("$Q verify list.txt");
    const ShellRun piped = shell("cat list.txt | $Q verify -");
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(piped.status, 1);
    ASSERT_EQ(file.out.rfind("list.txt : following error was found\n", 0), 0u) << file.out;
    EXPECT_EQ("list.txt" + piped.out.substr(1), file.out);
}

TEST_F(PipeTest, AllowListFromStandardInput) {
    m_dir.write("list.txt", kList);
    const ShellRun r = shell("echo 'ok:5.6.7.9-5.6.7.9' | $Q export --allow - -o - list.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a:1.2.3.4-1.2.3.5\r\nb:5.6.7.8-5.6.7.8\r\n");
    EXPECT_EQ(r.err, "[Done] \n\nInput: 2,\n Invalid: 0,\n Output: 2\n Allowed: 1\n");
}

TEST_F(PipeTest, DiffAndStatsReadStandardInput) {
    m_dir.write("old.txt", kList);
    m_dir.write("new.gz", testing::compress(testing::Compression::Gzip,
                                            "a:1.2.3.4-1.2.3.5\nc:9.9.9.9-9.9.9.9\n"));
    const ShellRun diff = shell("$Q diff old.txt - < new.gz");
    // Status 1 means that the lists differ, not that the command failed.
    EXPECT_EQ(diff.status, 1) << diff.err;
    EXPECT_EQ(diff.out,
              "- b:5.6.7.8-5.6.7.9\n+ c:9.9.9.9-9.9.9.9\nAddresses: 1 newly blocked, 2 newly free\n");
    const ShellRun stats = shell("$Q stats --json - < new.gz");
    EXPECT_EQ(stats.status, 0) << stats.err;
    // rfind from position 0 tests for a prefix, leaving the rest of the JSON open.
    EXPECT_EQ(stats.out.rfind("{\"files\": [{\"path\": \"-\", \"lines\": 2, \"entries\": 2,", 0),
              0u)
        << stats.out;
}

TEST_F(PipeTest, DotSlashDashIsAFile) {
    m_dir.write("-", kList);
    // With /dev/null as standard input, a "./-" taken for "-" would read no records. The same file
    // is input and output, so it has to be read in full before it is replaced.
    const ShellRun r = shell("$Q export -o ./- ./- < /dev/null");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kSummary2);
    EXPECT_EQ(m_dir.read("-"), kExported);
}

TEST_F(PipeTest, GzippedListToNftables) {
    m_dir.write("list.gz", testing::compress(testing::Compression::Gzip,
                                             "# header\nSpammer:1.2.3.4\nNet:10.0.0.0/8\n"
                                             "001.009.096.105 - 001.009.096.110 , 000 , Org\n"
                                             "10.1.0.0/16 # inside\n"));
    // Loading an empty ruleset first tells a machine without nft or namespaces from a faulty
    // export.
    ASSERT_EQ(shell("unshare -rn nft -c -f /dev/null").status, 0)
        << "nft -c in a private network namespace is not available: run scripts/install-deps";
    const ShellRun r = shell(
        "zcat list.gz | $Q export --input-format auto --output-format nft -o - - | "
        "unshare -rn nft -c -f -");
    // This status is nft's verdict on the generated ruleset, as nft ends the pipeline.
    EXPECT_EQ(r.status, 0) << r.err;
    const ShellRun text =
        shell("zcat list.gz | $Q export --input-format auto --output-format nft -o - -");
    EXPECT_NE(text.out.find("\t1.2.3.4,\n\t1.9.96.105-1.9.96.110,\n\t10.0.0.0-10.255.255.255\n}"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(text.err, "[Done] \n\nInput: 4,\n Invalid: 0,\n Output: 3\n");
}

TEST(FormatOptions, UsageErrors) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    const Case kCases[] = {
        {"unknown input format",
         {"verify", "--input-format", "csv", "a"},
         "quillmere-cli: unknown input format: csv\n"
         "quillmere-cli: valid: list, dat, cidr, auto\n"},
        {"unknown output format",
         {"export", "-o", "x", "--output-format", "json", "a"},
         "quillmere-cli: unknown output format: json\n"
         "quillmere-cli: valid: list, dat, cidr, range, nft, ipset\n"},
        {"bad set name",
         {"export", "-o", "x", "--set-name", "a b", "a"},
         "quillmere-cli: invalid set name: a b\n"},
        {"dangling input format",
         {"verify", "--input-format"},
         "quillmere-cli: option --input-format needs a value\n"},
        {"strict is a verify option",
         {"export", "-o", "x", "--strict", "a"},
         "quillmere-cli: unknown option for export: --strict\n"
         "quillmere-cli: export takes --help, --output, --quiet, --input-format, "},
        {"output format on verify",
         {"verify", "--output-format", "nft", "a"},
         "quillmere-cli: unknown option for verify: --output-format\n"
         "quillmere-cli: verify takes --help, --quiet, --input-format, --strict, "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const testing::CliRun r = testing::run(c.args);
        EXPECT_EQ(r.status, 2);
        // The list of a command's options goes on as options are added.
        const bool listsOptions = c.err.find(" takes --help") != std::string::npos;
        EXPECT_EQ(listsOptions ? r.err.substr(0, c.err.size()) : r.err, c.err);
    }
}

}  // namespace
}  // namespace quillmere
