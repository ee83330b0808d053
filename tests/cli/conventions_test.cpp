// The command line's option conventions through the real program (QUILLMERE_CLI is its path):
// each new way of writing a run gives the bytes of the way it was written before (stdout,
// stderr, the output file and the exit status), and each usage error names the program, the
// valid options or values and exits 2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "tests/support/CliRun.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

// What one run left behind. The fields are compared one by one, so two spellings count as equal
// only if status, both streams and the written file agree.
struct ShellRun {
    // The exit status, or -1 if the shell did not exit normally.
    int status;
    std::string out;
    std::string err;
    std::string output;  // the file out.txt or m.png afterwards, removed before the next run
};

class ConventionsTest : public ::testing::Test {
protected:
    // The program runs inside the scratch directory, so tests use these bare names and -x.txt
    // really reaches it with a leading dash. list.txt is unsorted and has a duplicate, other.txt
    // shares one entry with it, and bad.txt fails verification because of its 999.
    void SetUp() override {
        m_dir.write("list.txt", "b:5.6.7.8-5.6.7.9\na:1.2.3.4-1.2.3.5\nb:5.6.7.8-5.6.7.9\n");
        m_dir.write("other.txt", "a:1.2.3.4-1.2.3.5\nc:9.9.9.0/24\n");
        m_dir.write("bad.txt", "x:1.2.3.999-1.2.3.4\n");
        m_dir.write("-x.txt", "dash:7.7.7.7-7.7.7.8\n");
    }

    // Runs `arguments` after the program in the scratch directory, with `sh -c`.
    ShellRun shell(const std::string& arguments) {
        // Old results are removed first, so a file found afterwards was written by this run. The
        // two streams go to hidden files in the scratch directory, from where they are read back.
        const std::string script = "cd '" + m_dir.path().string() + "' && rm -f out.txt m.png && '" +
                                   QUILLMERE_CLI + "' " + arguments + " >.stdout 2>.stderr";
        // The script passes through two shells, the one std::system starts and the sh named here,
        // and sits in double quotes for the first. The arguments must therefore hold no double
        // quotes, and a dollar sign would be expanded by the outer shell; spaces separate
        // arguments as usual.
        const int status = std::system(("sh -c \"" + script + "\"").c_str());
        // The text "(none)" stands for no output file, which keeps that case apart from an empty
        // one. If both files existed, out.txt would be the one reported.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, m_dir.read(".stdout"),
                m_dir.read(".stderr"),
                testing::readBytes(m_dir.file("out.txt"))
                    .value_or(testing::readBytes(m_dir.file("m.png")).value_or("(none)"))};
    }

    testing::ScratchDir m_dir;
};

TEST_F(ConventionsTest, EachSpellingGivesTheBytesOfTheOldOne) {
    struct Case {
        const char* name;
        const char* given;
        const char* before;  // the same run as it was written before
        int status;
    };
    // Beyond spelling, some rows fix a meaning. --diff is a switch and takes no value, so in
    // "list.txt --diff other.txt" both names remain files, in that order. --threads=1 must give
    // the bytes of a run without the option. diff expects 1 because the two lists differ.
    const Case kCases[] = {
        {"long option with =", "export --output=out.txt list.txt", "export -o out.txt list.txt",
         0},
        {"long -o", "export --output out.txt list.txt", "export -o out.txt list.txt", 0},
        {"short option joined", "export -oout.txt list.txt", "export -o out.txt list.txt", 0},
        {"options after the files", "export list.txt other.txt -o out.txt --merge",
         "export -o out.txt --merge list.txt other.txt", 0},
        {"options between the files", "export list.txt --no-sort-caption other.txt -o out.txt",
         "export --no-sort-caption -o out.txt list.txt other.txt", 0},
        {"value with =", "export --output-format=cidr -o out.txt list.txt",
         "export --output-format cidr -o out.txt list.txt", 0},
        {"filter with =", "export --filter=a --exclude -o out.txt list.txt",
         "export --filter a --exclude -o out.txt list.txt", 0},
        {"-- ends the options", "export -o out.txt -- -x.txt", "export -o out.txt ./-x.txt", 0},
        {"verify option after the file", "verify bad.txt --strict", "verify --strict bad.txt", 1},
        {"verify-export mixed", "verify-export list.txt -o out.txt",
         "verify-export -o out.txt list.txt", 0},
        {"verify-export failing", "verify-export bad.txt -o out.txt",
         "verify-export -o out.txt bad.txt", 1},
        {"threads with =", "export --threads=1 -o out.txt list.txt", "export -o out.txt list.txt",
         0},
        {"-V", "-V", "--version", 0},
        {"stats option after the file", "stats list.txt --json", "stats --json list.txt", 0},
        {"diff with an option", "diff --threads=2 list.txt other.txt", "diff list.txt other.txt",
         1},
        {"lookup with an option", "lookup --threads=1 1.2.3.4 -- list.txt",
         "lookup 1.2.3.4 -- list.txt", 0},
        {"map mixed", "map list.txt -o m.png --size=256", "map --size 256 -o m.png list.txt", 0},
        {"map --diff anywhere", "map list.txt --diff other.txt -o m.png",
         "map -o m.png --diff list.txt other.txt", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The order of the two runs does not matter, as shell() clears the output files before
        // each. The expected status is checked on both, so two runs that fail in the same way do
        // not pass as a match.
        const ShellRun before = shell(c.before);
        const ShellRun given = shell(c.given);
        EXPECT_EQ(before.status, c.status) << before.err;
        EXPECT_EQ(given.status, c.status) << given.err;
        EXPECT_EQ(given.out, before.out);
        EXPECT_EQ(given.err, before.err);
        EXPECT_EQ(given.output, before.output);
    }
}

TEST_F(ConventionsTest, AfterTheSeparatorEveryArgumentIsAFile) {
    const ShellRun dash = shell("verify -- -x.txt");
    EXPECT_EQ(dash.status, 0) << dash.err;
    EXPECT_EQ(dash.out, "-x.txt : no error\n\n");
    // Before the separator --strict would be an option; here it is the name of a file that does
    // not exist, which alone makes the status 1, since list.txt passes.
    const ShellRun option = shell("verify list.txt -- --strict");
    EXPECT_EQ(option.status, 1);
    EXPECT_EQ(option.out, "list.txt : no error\n\n--strict : failed to read file\n\n");
}

TEST_F(ConventionsTest, QuietPrintsNothingOnSuccessAndTheTextOnStderrOnFailure) {
    struct Case {
        const char* name;
        const char* given;
        const char* loud;  // the same run without -q
        int status;
    };
    // In "-qo out.txt" the letters are read one after the other: q is a switch, and o, the last,
    // takes the next argument as its value.
    const Case kCases[] = {
        {"export", "export -q -o out.txt list.txt", "export -o out.txt list.txt", 0},
        {"export, switches run together", "export -qo out.txt list.txt",
         "export -o out.txt list.txt", 0},
        {"verify", "verify --quiet list.txt", "verify list.txt", 0},
        {"verify failing", "verify -q bad.txt list.txt", "verify bad.txt list.txt", 1},
        {"verify-export failing", "verify-export -q -o out.txt bad.txt",
         "verify-export -o out.txt bad.txt", 1},
        {"export of a missing file", "export -q -o out.txt nosuch.txt",
         "export -o out.txt nosuch.txt", 1},
        {"map", "map -q -o m.png list.txt", "map -o m.png list.txt", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The loud run supplies the expected text, so no message is repeated here. On failure its
        // standard output is expected first, followed by its standard error; on success only what
        // it wrote to standard error remains.
        const ShellRun loud = shell(c.loud);
        const ShellRun quiet = shell(c.given);
        EXPECT_EQ(loud.status, c.status) << loud.err;
        EXPECT_EQ(quiet.status, c.status) << quiet.err;
        EXPECT_EQ(quiet.out, "");
        EXPECT_EQ(quiet.output, loud.output);
        // A failure's text goes to standard error instead.
        EXPECT_EQ(quiet.err, c.status == 0 ? loud.err : loud.out + loud.err);
    }
}

TEST_F(ConventionsTest, UsageErrorsNameTheProgramAndTheValidChoices) {
    struct Case {
        const char* name;
        const char* given;
        const char* err;
    };
    // A suggestion appears only for a near miss: NFT differs from nft in case, cdir from cidr by
    // two swapped letters, while json gets just the list of valid values. For --outptu=out.txt the
    // message repeats the whole argument, but the suggestion is found from the part before the
    // equals sign.
    const Case kCases[] = {
        {"near output format", "export -o out.txt --output-format NFT list.txt",
         "quillmere-cli: unknown output format: NFT\n"
         "quillmere-cli: did you mean nft? valid: list, dat, cidr, range, nft, ipset\n"},
        {"far output format", "export -o out.txt --output-format=json list.txt",
         "quillmere-cli: unknown output format: json\n"
         "quillmere-cli: valid: list, dat, cidr, range, nft, ipset\n"},
        {"near input format", "verify --input-format=cdir list.txt",
         "quillmere-cli: unknown input format: cdir\n"
         "quillmere-cli: did you mean cidr? valid: list, dat, cidr, auto\n"},
        {"near option", "export -o out.txt --mereg list.txt",
         "quillmere-cli: unknown option for export: --mereg\n"
         "quillmere-cli: did you mean --merge? (quillmere-cli export --help lists every "
         "option)\n"},
        {"near option with a value", "export --outptu=out.txt list.txt",
         "quillmere-cli: unknown option for export: --outptu=out.txt\n"
         "quillmere-cli: did you mean --output? (quillmere-cli export --help lists every "
         "option)\n"},
        {"unknown short option", "stats -x list.txt",
         "quillmere-cli: unknown option for stats: -x\n"
         "quillmere-cli: stats takes --help, --family, --json, --threads\n"},
        {"value for a switch", "export --quiet=yes -o out.txt list.txt",
         "quillmere-cli: option --quiet takes no value\n"},
        {"missing value at the end", "export list.txt --output",
         "quillmere-cli: option --output needs a value\n"},
        {"missing short value", "export list.txt -qo",
         "quillmere-cli: option -o needs a value\n"},
        {"no input", "export -o out.txt", "quillmere-cli: Select Input file\n"},
        {"no output", "export list.txt", "quillmere-cli: Select Output file\n"},
        {"bad thread count", "lookup --threads=0 1.2.3.4 -- list.txt",
         "quillmere-cli: --threads needs a number from 1 to 1024: 0\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const ShellRun r = shell(c.given);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        // A usage error must stop the run before any output is created, even in the rows that give
        // a valid -o out.txt.
        EXPECT_EQ(r.output, "(none)");
    }
}

TEST_F(ConventionsTest, EachCommandsHelpListsEveryOptionItTakes) {
    // This list is kept by hand, so a new command has to be added to be tested. The options are
    // not: they come from optionTable(), and a new row there is checked without a change here.
    const CliCommand kCommands[] = {CliCommand::Verify, CliCommand::Export,
                                    CliCommand::VerifyExport, CliCommand::Stats,
                                    CliCommand::Lookup,  CliCommand::Diff,
                                    CliCommand::Map};
    for (const CliCommand command : kCommands) {
        const std::string name(commandName(command));
        SCOPED_TRACE(name);
        const ShellRun help = shell(name + " --help");
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        // rfind with position 0 tests for a prefix. The space after the name keeps the usage line
        // of verify-export from passing for that of verify.
        EXPECT_EQ(help.out.rfind("Usage: quillmere-cli " + name + " ", 0), 0u) << help.out;
        for (const OptionRow& row : optionTable()) {
            // Each row holds a bit mask of the commands that take the option, so options of other
            // commands are skipped.
            if ((row.commands & commandBit(command)) != 0) {
                // The trailing space makes the name match whole: without it, a help text with only
                // --output-format would also satisfy the search for --output.
                EXPECT_NE(help.out.find("--" + std::string(row.longName) + " "),
                          std::string::npos)
                    << row.longName;
            }
        }
        // -h, and --help after operands and other options, print the same.
        EXPECT_EQ(shell(name + " -h").out, help.out);
        // Help wins over errors that the same arguments would otherwise cause; export, for one,
        // has no output file here.
        EXPECT_EQ(shell(name + " list.txt --threads 2 --help").out, help.out);
    }
}

// An input that cannot be opened, or that fails part-way (damaged gzip data), exits 1 in every
// command, but 2 in lookup and diff, whose 1 is an answer (nothing found, the lists differ), as in
// grep(1) and diff(1); the output is never touched and the message is the same everywhere.
TEST_F(ConventionsTest, AnUnreadableInputExitsAlikeInEveryCommand) {
    // The length must be given, because the text contains zero bytes and would otherwise end after
    // the first three. It is 10 bytes of gzip header, 7 of "garbage" and the literal's own closing
    // zero, 18 in all. The header makes the program treat the file as gzip, and the data behind it
    // cannot be decoded.
    m_dir.write("damaged.txt.gz",
                std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03garbage", 18));
    struct Case {
        const char* arguments;  // FILE stands for the unreadable input
        int status;
    };
    // The allow list counts as an input too: that row fails although list.txt itself can be read.
    // In the diff rows the unreadable file stands once second and once first.
    const Case kCases[] = {
        {"verify FILE", 1},
        {"export -o out.txt FILE", 1},
        {"export --output-format range -o out.txt FILE", 1},
        {"export --input-format dat -o out.txt FILE", 1},
        {"export -o out.txt --allow FILE list.txt", 1},
        {"verify-export -o out.txt FILE", 1},
        {"stats FILE", 1},
        {"map -o m.png FILE", 1},
        {"lookup 1.2.3.4 -- FILE", 2},
        {"lookup --input-format cidr 1.2.3.4 -- FILE", 2},
        {"diff list.txt FILE", 2},
        {"diff --addresses FILE list.txt", 2},
    };
    for (const char* file : {"missing.txt", "damaged.txt.gz"}) {
        for (const Case& c : kCases) {
            std::string arguments = c.arguments;
            // Each row must contain FILE: if it were not found, replace() would get an invalid
            // position and throw. Only the first one is replaced.
            arguments.replace(arguments.find("FILE"), 4, file);
            SCOPED_TRACE(arguments);
            const ShellRun run = shell(arguments);
            EXPECT_EQ(run.status, c.status) << run.err;
            // Commands differ in the stream they use for this message, so the two are joined
            // before the search.
            EXPECT_NE((run.out + run.err).find(std::string(file) + " : failed to read file\n"),
                      std::string::npos)
                << run.out << run.err;
            // shell() removed any earlier output, so "(none)" means that this run created no file,
            // though several rows name one with -o.
            EXPECT_EQ(run.output, "(none)");
        }
    }
}

}  // namespace
}  // namespace quillmere
