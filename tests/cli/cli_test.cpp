
/*
 * Runs the command line program with argument lists and checks its exit status, its standard
 * output and error, and the files it writes. Usage errors and help need no files, so those tests
 * call the runner directly; the others use a fixture that puts input lists in a scratch directory
 * and hands their paths to the program. Line endings are part of the compared text: reports use
 * line feeds, exported lists CR LF. Status 0 means success, 1 a failed job (or, for diff,
 * differing lists) and 2 a usage error. Within a test, a later run may depend on the file an
 * earlier one left.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/Version.h"
#include "tests/support/CliRun.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

using testing::CliRun;
using testing::run;

// A file that cannot be read gives the same empty string as an empty file, so a test that nothing
// was created has to ask fs::exists instead.
std::string readFile(const fs::path& path) {
    return testing::readBytes(path.string()).value_or(std::string());
}

// GoogleTest builds a new fixture object for each test, so each starts with its own scratch
// directory and can reuse names such as in.txt and out.txt.
class CliTest : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& bytes) {
        return m_dir.write(name, bytes);
    }
    // Only forms the path and creates nothing, so it serves for output files and for inputs that
    // must be missing.
    std::string path(const std::string& name) const { return m_dir.file(name); }

    testing::ScratchDir m_dir;
};

TEST(CliUsage, ErrorsExitTwoWithMessageOnStderr) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;  // expected start of stderr
    };
    // The rows also fix which error is reported first: export with neither files nor output asks
    // for the input, and an option without its value is named even when the input is missing too.
    // The test creates none of the named files, so these errors must come from the arguments
    // alone. An empty -o value counts as no output, and an option that takes a file refuses
    // another option in its place.
    const Case kCases[] = {
        {"no arguments", {}, "Usage:"},
        {"unknown command", {"merge", "a"}, "quillmere-cli: unknown command: merge\n"},
        {"verify without files", {"verify"}, "quillmere-cli: Select Input file\n"},
        {"verify after --", {"verify", "--"}, "quillmere-cli: Select Input file\n"},
        {"export without files or output", {"export"}, "quillmere-cli: Select Input file\n"},
        {"export without output", {"export", "a.txt"}, "quillmere-cli: Select Output file\n"},
        {"export with empty output",
         {"export", "-o", "", "a.txt"},
         "quillmere-cli: Select Output file\n"},
        {"verify-export without output",
         {"verify-export", "a.txt"},
         "quillmere-cli: Select Output file\n"},
        {"missing value after a file",
         {"export", "a.txt", "-o"},
         "quillmere-cli: option -o needs a value\n"},
        {"dangling -o", {"export", "-o"}, "quillmere-cli: option -o needs a value\n"},
        {"dangling --filter",
         {"export", "-o", "x", "--filter"},
         "quillmere-cli: option --filter needs a value\n"},
        {"unknown option",
         {"export", "-o", "x", "--fast", "a"},
         "quillmere-cli: unknown option for export: --fast\n"},
        {"export option on verify",
         {"verify", "--append", "a"},
         "quillmere-cli: unknown option for verify: --append\n"},
        {"an option as the allow list",
         {"export", "--allow", "-o", "out.txt", "a"},
         "quillmere-cli: option --allow needs a file, not the option -o\n"},
        {"an option as the output",
         {"export", "-o", "--merge", "a"},
         "quillmere-cli: option -o needs a file, not the option --merge\n"},
        {"-h as the output", {"verify-export", "-o", "-h", "a"},
         "quillmere-cli: option -o needs a file, not the option -h\n"},
        {"map: an option as the allow list",
         {"map", "--allow", "--legend", "a"},
         "quillmere-cli: option --allow needs a file, not the option --legend\n"},
        {"diff: unknown option", {"diff", "--bogus", "a"},
         "quillmere-cli: unknown option for diff: --bogus\n"},
        {"diff: unknown option second", {"diff", "a", "-x"},
         "quillmere-cli: unknown option for diff: -x\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Only the start of standard error is compared, because an unknown option is followed by a
        // further line of advice. If the text is shorter than expected, substr returns what there
        // is and the comparison fails.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    }
}

TEST(CliUsage, HelpAndVersionGoToStdout) {
    const CliRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("quillmere-cli verify [OPTION]... [--] FILE..."), std::string::npos);
    EXPECT_EQ(help.err, "");
    const CliRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // Built from the project's own constant, so a new version number needs no change here.
    EXPECT_EQ(version.out, "quillmere-cli " + std::string(kProjectVersion) + "\n");
}

TEST_F(CliTest, VerifyPrintsReportWithLineFeedsAndKeepsArgumentOrder) {
    // The CR LF in this input must not reach the report. The names are passed in the reverse of
    // their sorted order and the good file twice, so sorting the files or merging repeats would
    // fail the test.
    const std::string good = file("b-good.txt", "x:1.2.3.4-5.6.7.8\r\n");
    const std::string bad =
        file("a-bad.txt", "ok:1.1.1.1-1.1.1.2\nx:5.6.7.8-1.2.3.4\n1.2.3.4-5.6.7.8\n");
    const CliRun r = run({"verify", good, bad, good});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, good + " : no error\n\n" + bad +
                         " : following error was found\n"
                         "[ Line 2 ] Illegal IP address\n"
                         "[ Line 3 ] Syntax error (auto repair possible)\n\n" +
                         good + " : no error\n\n");
    EXPECT_EQ(r.err, "");
}

// --threads on every command, and the variable when no option is given: the same bytes for
// every count; a bad count is a usage error.
TEST_F(CliTest, ThreadsOptionAndVariable) {
    std::string list;
    // Captions repeat every 7 lines and addresses every 50, so the 3000 lines hold 7 * 50 = 350
    // different entries and many duplicates. Another 30 lines, one at each 100th step, run
    // backwards, so the report has line numbers that must stay right however the work is split.
    for (int k = 0; k < 3000; ++k) {
        list += "c" + std::to_string(k % 7) + ":1.2." + std::to_string(k % 50) + ".0-1.2." +
                std::to_string(k % 50) + ".9\n";
        if (k % 100 == 0) {
            list += "bad:5.6.7.8-1.2.3.4\n";
        }
    }
    const std::string input = file("in.txt", list);
    const CliRun verifyOne = run({"verify", "--threads", "1", input});
    EXPECT_EQ(verifyOne.status, 1);
    for (const char* n : {"2", "3", "8"}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(run({"verify", "--threads", n, "--", input}).out, verifyOne.out);
        const std::string out = path(std::string("out-") + n + ".txt");
        const CliRun exported = run({"export", "--threads", n, "-o", out, input});
        // The backwards ranges that make verify exit with 1 do not make export fail.
        EXPECT_EQ(exported.status, 0);
        const std::string one = path(std::string("one-") + n + ".txt");
        // The two runs write to different paths, yet their standard output can be compared because
        // the success text does not name the output file.
        EXPECT_EQ(run({"export", "-o", one, "--threads", "1", input}).out, exported.out);
        EXPECT_EQ(readFile(out), readFile(one));
    }
    // The range commands and the map take the option too, anywhere before a "--".
    const std::string other = file("other.txt", "c1:1.2.1.0-1.2.1.9\nnew:9.9.9.0-9.9.9.255\n");
    // N and PICTURE are placeholders: withThreads replaces an argument that equals one of them
    // exactly, so each command is written once and run with several counts.
    const std::vector<std::vector<std::string>> rangeRuns = {
        {"stats", "--json", "--threads", "N", input, other},
        {"diff", "--threads", "N", input, other},
        {"lookup", "1.2.3.4", "--threads", "N", "1.2.7.9", "--", input},
        {"map", "--threads", "N", "--size", "256", "-o", "PICTURE", input},
    };
    for (const auto& args : rangeRuns) {
        SCOPED_TRACE(args[0]);
        const auto withThreads = [&](const std::string& n) {
            std::vector<std::string> concrete = args;
            // The count is part of the name, so a run that wrote no picture cannot be compared
            // with the one left by an earlier count.
            const std::string picture = path("map-" + n + ".png");
            for (std::string& arg : concrete) {
                arg = arg == "N" ? n : arg == "PICTURE" ? picture : arg;
            }
            const CliRun r = run(concrete);
            // Only 2 is ruled out, since diff rightly exits with 1 for these two differing lists.
            EXPECT_NE(r.status, 2) << r.err;
            return args[0] == "map" ? readFile(picture) : r.out;
        };
        const std::string one = withThreads("1");
        // Two empty results would compare equal, and readFile gives an empty string for a missing
        // picture, so the baseline must hold something.
        EXPECT_FALSE(one.empty());
        EXPECT_EQ(withThreads("3"), one);
        EXPECT_EQ(withThreads("8"), one);
    }
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case kCases[] = {
        {{"stats", "--threads", "0", input},
         "quillmere-cli: --threads needs a number from 1 to 1024: 0\n"},
        {{"map", "-o", path("m.png"), "--threads"}, "quillmere-cli: option --threads needs a value\n"},
        {{"verify", "--threads", "0", input},
         "quillmere-cli: --threads needs a number from 1 to 1024: 0\n"},
        {{"export", "-o", path("x.txt"), "--threads", "many", input},
         "quillmere-cli: --threads needs a number from 1 to 1024: many\n"},
        {{"verify", "--threads"}, "quillmere-cli: option --threads needs a value\n"},
    };
    for (const Case& c : kCases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
    }
    ::setenv("QUILLMERE_THREADS", "3", 1);
    // The variable is set in the test's own process, whose environment the run sees. It has to be
    // unset at the end of the test, or later tests in the same process would run with it.
    EXPECT_EQ(run({"verify", input}).out, verifyOne.out);
    ::setenv("QUILLMERE_THREADS", "three", 1);
    const CliRun bad = run({"verify", input});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "quillmere-cli: QUILLMERE_THREADS needs a number from 1 to 1024: three\n");
    // With a valid variable diff would exit with 1 for these lists, so 2 shows that the bad value
    // is refused here as well.
    EXPECT_EQ(run({"diff", input, other}).status, 2);
    // The option wins over the variable.
    EXPECT_EQ(run({"verify", "--threads", "2", input}).out, verifyOne.out);
    ::unsetenv("QUILLMERE_THREADS");
}

TEST_F(CliTest, VerifyExitStatusFollowsFailures) {
    struct Case {
        const char* name;
        std::string content;
        int status;
    };
    // Commas in place of dots can be repaired, so that list still passes; a range without its dash
    // cannot, and gives 1.
    const Case kCases[] = {
        {"clean", "a:1.2.3.4-1.2.3.5\n", 0},
        {"repairable only", "a:1,2,3,4-1,2,3,5\n", 0},
        {"syntax error", "a:1.2.3.4 1.2.3.5\n", 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run({"verify", file("list.txt", c.content)}).status, c.status);
    }
    const CliRun missing = run({"verify", path("missing.txt")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, path("missing.txt") + " : failed to read file\n\n");
}

TEST_F(CliTest, OptionValuesMayStartWithDashAndDashDashEndsOptions) {
    const std::string input = file("-in.txt", "spam:1.0.0.0-1.0.0.255\nham:2.0.0.0-2.0.0.255\n");
    const std::string output = path("-out.txt");
    // --filter accepts any text, even one spelled like an option, whereas -o and --allow refuse
    // that because they need a file name.
    const CliRun r = run({"export", "--filter", "--or", "-o", output, "--", input});
    EXPECT_EQ(r.status, 0) << r.err;
    // "--or" was the filter text, so no caption matched and nothing was kept.
    EXPECT_EQ(r.out, "[Done] \n\nInput: 0,\n Invalid: 0,\n Output: 0\n");
    EXPECT_EQ(readFile(output), "");
}

TEST_F(CliTest, ExportOptionsReachTheJob) {
    // The third line repeats the first and the captions are out of order, so sorting and the
    // removal of duplicates both show in the output.
    const std::string input =
        file("in.txt", "b:2.0.0.0-2.0.0.9\nA:1.0.0.0-1.0.0.9\nb:2.0.0.0-2.0.0.9\n");
    const std::string output = path("out.txt");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string expected;
    };
    // Matching ignores case: the filter "a" finds caption A, --exclude turns the choice round, and
    // the two equal b lines left over become one. With --or, "a b" keeps a caption that has either
    // word.
    const Case kCases[] = {
        {"defaults", {}, "A:1.0.0.0-1.0.0.9\r\nb:2.0.0.0-2.0.0.9\r\n"},
        {"keep duplicates, load order",
         {"--keep-duplicates", "--no-sort-caption", "--no-sort-address"},
         "b:2.0.0.0-2.0.0.9\r\nA:1.0.0.0-1.0.0.9\r\nb:2.0.0.0-2.0.0.9\r\n"},
        {"filter and exclude", {"--filter", "a", "--exclude"}, "b:2.0.0.0-2.0.0.9\r\n"},
        {"filter any word",
         {"--filter", "a b", "--or"},
         "A:1.0.0.0-1.0.0.9\r\nb:2.0.0.0-2.0.0.9\r\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"export", "-o", output};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(input);
        const CliRun r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(output), c.expected);
    }
    // Depends on the loop above: out.txt still holds the two lines of its last case. The new run
    // adds its own two, and duplicates are not removed across the old and new content.
    const CliRun append = run({"export", "--append", "-o", output, input});
    EXPECT_EQ(append.status, 0);
    EXPECT_EQ(readFile(output),
              "A:1.0.0.0-1.0.0.9\r\nb:2.0.0.0-2.0.0.9\r\n"
              "A:1.0.0.0-1.0.0.9\r\nb:2.0.0.0-2.0.0.9\r\n");
}

TEST_F(CliTest, ExportFailureMessageGetsALineFeed) {
    const std::string input = file("in.txt", "a:1.2.3.4-1.2.3.5\n");
    const CliRun r = run({"export", "-o", path("no-such-dir/out.txt"), input});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, path("no-such-dir/out.txt") + " : failed to write file\n");
}

TEST_F(CliTest, VerifyExportExportsOnlyAfterAPassingVerification) {
    // The commas in the second line are reported but do not fail the verification, and the export
    // writes that entry with dots.
    const std::string good = file("good.txt", "a:1.2.3.4-1.2.3.5\nb:1,2,3,6-1,2,3,7\n");
    const std::string bad = file("bad.txt", "c:1.2.3.4-1.2.3.999\n");
    const std::string output = path("out.txt");

    const CliRun passed = run({"verify-export", "-o", output, good});
    EXPECT_EQ(passed.status, 0);
    EXPECT_EQ(passed.out, good +
                              " : following error was found\n"
                              "[ Line 2 ] Syntax error (auto repair possible)\n\n"
                              "[Done] \n\nInput: 2,\n Invalid: 0,\n Output: 2\n");
    EXPECT_EQ(readFile(output), "a:1.2.3.4-1.2.3.5\r\nb:1.2.3.6-1.2.3.7\r\n");

    const std::string other = path("other.txt");
    // One bad file, here with 999 in an address, stops the export of the good one too. The output
    // has a new name because out.txt already exists from the run that passed.
    const CliRun failed = run({"verify-export", "-o", other, good, bad});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find("[ Line 1 ] Illegal IP address\n\n"), std::string::npos);
    EXPECT_EQ(failed.out.find("[Done]"), std::string::npos);
    EXPECT_FALSE(fs::exists(other));
}

TEST_F(CliTest, FileNamesThatAreNotUtf8RoundTrip) {
    // The bytes FF and FE cannot occur in UTF-8, and the C3 in the output name below lacks its
    // second byte, so any conversion of the names would change them.
    const std::string name = file("list-\xFF\xFE.txt", "a:1.2.3.4-1.2.3.5\n");
    const CliRun r = run({"verify", name});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, name + " : no error\n\n");

    const std::string output = path("out-\xC3.txt");
    EXPECT_EQ(run({"export", "-o", output, name}).status, 0);
    EXPECT_EQ(readFile(output), "a:1.2.3.4-1.2.3.5\r\n");
}

}  // namespace
}  // namespace quillmere
