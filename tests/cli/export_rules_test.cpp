// The export's rules end to end through runCli, on the inputs that once broke them: an append to a
// file without a final line end, the summary's counts, each sort switch on its own, and a pipe
// that delivers a line in two writes with pauses between.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/BytesCompare.h"
#include "tests/support/CliRun.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

using testing::CliRun;
using testing::run;

std::string summary(int input, int invalid, int output) {
    return "[Done] \n\nInput: " + std::to_string(input) +
           ",\n Invalid: " + std::to_string(invalid) + ",\n Output: " + std::to_string(output) +
           "\n";
}

class ExportRulesTest : public ::testing::Test {
protected:
    testing::ScratchDir m_dir;
};

// The first new line starts a line of its own, so the old last entry stays whole.
TEST_F(ExportRulesTest, AppendStartsANewLine) {
    const std::string output = m_dir.write("a.txt", "Old entry:9.9.9.0-9.9.9.255");
    const std::string input = m_dir.write("in.txt", "New:1.2.3.0/24\n");
    const CliRun appended = run({"export", "--append", "-o", output, input});
    EXPECT_EQ(appended.status, 0);
    EXPECT_EQ(m_dir.read("a.txt"), "Old entry:9.9.9.0-9.9.9.255\r\nNew:1.2.3.0-1.2.3.255\r\n");
    const CliRun verified = run({"verify", output});
    EXPECT_EQ(verified.out, output + " : no error\n\n");

    // An append of nothing leaves the bytes as they were, line end or not.
    const std::string empty = m_dir.write("empty.txt", "# nothing here\n");
    m_dir.write("a.txt", "Old entry:9.9.9.0-9.9.9.255");
    EXPECT_EQ(run({"export", "--append", "-o", output, empty}).out, summary(0, 0, 0));
    EXPECT_EQ(m_dir.read("a.txt"), "Old entry:9.9.9.0-9.9.9.255");
}

// Output is the number of lines written, Invalid is Input - Output.
TEST_F(ExportRulesTest, OutputCountsTheLinesWritten) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> options;
        std::string summary;
        std::string output;
    };
    const Case kCases[] = {
        {"only a zero entry", "z:0.0.0.0-0.0.0.0\n", {}, summary(1, 1, 0), ""},
        {"a zero entry with duplicates kept",
         "r:1.2.3.4-1.2.3.5\nz:0.0.0.0-0.0.0.0\n",
         {"--keep-duplicates"},
         summary(2, 1, 1),
         "r:1.2.3.4-1.2.3.5\r\n"},
        // Formats that merge, and the merge itself, count the zero entry as Invalid too.
        {"a zero entry, CIDR output",
         "r:1.2.3.4-1.2.3.5\nz:0.0.0.0-0.0.0.0\n",
         {"--output-format", "cidr"},
         summary(2, 1, 1),
         "1.2.3.4/31\n"},
        {"only a zero entry, CIDR output",
         "z:0.0.0.0-0.0.0.0\n",
         {"--output-format", "cidr"},
         summary(1, 1, 0),
         ""},
        {"a zero entry with duplicates kept, merged",
         "r:1.2.3.4-1.2.3.5\nz:0.0.0.0-0.0.0.0\n",
         {"--keep-duplicates", "--merge"},
         summary(2, 1, 1) + " Merged: 0\n",
         "r:1.2.3.4-1.2.3.5\r\n"},
        {"duplicates removed",
         "r:1.2.3.4-1.2.3.5\ns:1.2.3.4-1.2.3.5\n",
         {},
         summary(2, 1, 1),
         "s:1.2.3.4-1.2.3.5\r\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string input = m_dir.write("in.txt", c.bytes);
        const std::string output = m_dir.file("out.txt");
        std::vector<std::string> args{"export", "-o", output};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(input);
        const CliRun exported = run(args);
        EXPECT_EQ(exported.status, 0);
        EXPECT_EQ(exported.out, c.summary);
        EXPECT_EQ(m_dir.read("out.txt"), c.output);
    }
}

// Caption order, address order and file order all differ, and two captions are equal: each switch
// alone gives an order that no other combination gives.
TEST_F(ExportRulesTest, EachSortSwitchAlone) {
    const std::string input = m_dir.write("in.txt",
                                          "b:1.0.0.0-1.0.0.1\n"
                                          "a:2.0.0.0-2.0.0.1\n"
                                          "c:0.0.0.1-0.0.0.2\n"
                                          "a:0.0.0.5-0.0.0.6\n");
    const std::string b = "b:1.0.0.0-1.0.0.1\r\n";
    const std::string a2 = "a:2.0.0.0-2.0.0.1\r\n";
    const std::string c = "c:0.0.0.1-0.0.0.2\r\n";
    const std::string a0 = "a:0.0.0.5-0.0.0.6\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string output;
    };
    const Case kCases[] = {
        // By address, then stably by caption.
        {"both sorts", {}, a0 + a2 + b + c},
        {"no caption sort: address order", {"--no-sort-caption"}, c + a0 + b + a2},
        {"no address sort: caption order, file order within a caption",
         {"--no-sort-address"},
         a2 + a0 + b + c},
        {"neither: file order", {"--no-sort-caption", "--no-sort-address"}, b + a2 + c + a0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        const std::string output = m_dir.file("out.txt");
        std::vector<std::string> args{"export", "-o", output};
        args.insert(args.end(), k.options.begin(), k.options.end());
        args.push_back(input);
        EXPECT_EQ(run(args).status, 0);
        EXPECT_EQ(m_dir.read("out.txt"), k.output);
    }
}

// A pipe whose writer pauses, one line split across two writes: read as the same list from a
// regular file, in both jobs.
TEST_F(ExportRulesTest, PausingPipeGivesTheSameListAsAFile) {
    std::string bytes;
    for (int i = 0; i < 2000; ++i) {
        bytes += "Entry " + std::to_string(i) + ":10.0." + std::to_string(i / 256) + "." +
                 std::to_string(i % 256) + "-10.0." + std::to_string(i / 256) + "." +
                 std::to_string(i % 256) + "\n";
        if (i % 500 == 0) {
            bytes += "bad " + std::to_string(i) + ":1.2.3.4 5.6.7.8\n";
        }
    }
    const std::size_t split = bytes.find("Entry 1000:") + 9;  // inside the line's address part
    const std::string file = m_dir.write("list.txt", bytes);
    const std::string fifo = m_dir.file("list.fifo");
    const std::vector<std::string> parts = {bytes.substr(0, 700), bytes.substr(700, split - 700),
                                            bytes.substr(split)};
    for (const bool exporting : {false, true}) {
        SCOPED_TRACE(exporting ? "export" : "verify");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            for (const std::string& part : parts) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                EXPECT_EQ(::write(fd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
            }
            ::close(fd);
        });
        const std::string fromPipe = m_dir.file("from-pipe.txt");
        const std::string fromFile = m_dir.file("from-file.txt");
        const CliRun piped =
            exporting ? run({"export", "-o", fromPipe, fifo}) : run({"verify", fifo});
        writer.join();
        ::unlink(fifo.c_str());
        const CliRun direct =
            exporting ? run({"export", "-o", fromFile, file}) : run({"verify", file});
        if (exporting) {
            EXPECT_EQ(piped.out, summary(2000, 0, 2000));
            EXPECT_EQ(piped.out, direct.out);
            EXPECT_PRED_FORMAT2(testing::bytesEqual, m_dir.read("from-pipe.txt"),
                                m_dir.read("from-file.txt"));
        } else {
            EXPECT_EQ(piped.out.substr(fifo.size()), direct.out.substr(file.size()));
            EXPECT_NE(piped.out.find("[ Line 1004 ] Syntax error"), std::string::npos) << piped.out;
        }
    }
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

// An nft or ipset output that would hold no element is refused and the old one kept, on both
// export paths (ranges alone, and records with --allow); --allow-empty writes it, and the other
// formats write an empty file.
TEST_F(ExportRulesTest, EmptyFirewallSetIsRefused) {
    testing::ScratchDir& dir = m_dir;
    const std::string empty = dir.write("empty.txt", "<html><body>Not found</body></html>\n");
    const std::string some = dir.write("some.txt", "a:1.2.3.0-1.2.3.255\n");
    struct Case {
        std::vector<std::string> options;
        bool refused;
    };
    const Case kCases[] = {
        {{"--output-format", "nft"}, true},
        {{"--output-format", "ipset"}, true},
        {{"--output-format", "nft", "--input-format", "auto"}, true},
        {{"--output-format", "nft", "--allow", some, some}, true},  // everything allowed
        {{"--output-format", "ipset", "--merge"}, true},
        {{"--output-format", "nft", "--allow-empty"}, false},
        {{"--output-format", "ipset", "--allow-empty"}, false},
        {{"--output-format", "cidr"}, false},
        {{}, false},
    };
    for (const Case& c : kCases) {
        std::string joined;
        for (const std::string& o : c.options) {
            joined += o + " ";
        }
        SCOPED_TRACE(joined);
        const std::string output = dir.write("out", "old bytes\n");
        std::vector<std::string> args = {"export", "-o", output};
        args.insert(args.end(), c.options.begin(), c.options.end());
        if (c.options.size() < 4 || c.options[2] != "--allow") {
            args.push_back(empty);
        }
        const CliRun result = run(args);
        if (c.refused) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "quillmere-cli: " + output +
                                      " : the set would hold no element; the output file was not "
                                      "changed (--allow-empty writes it)\n");
            EXPECT_EQ(dir.read("out"), "old bytes\n");
        } else {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_NE(dir.read("out"), "old bytes\n");
        }
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"empty.txt", "out", "some.txt"}));
    }
}

// Each nft or ipset file replaces the whole set, so two in one file are a usage error.
TEST_F(ExportRulesTest, AppendToAFirewallSetIsAUsageError) {
    const std::string input = m_dir.write("in.txt", "a:1.2.3.4-1.2.3.4\n");
    for (const char* format : {"nft", "ipset"}) {
        const std::string output = m_dir.write("out", "old\n");
        const CliRun result =
            run({"export", "--append", "--output-format", format, "-o", output, input});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, std::string("quillmere-cli: --append cannot go with --output-format ") +
                                  format + ": each such file replaces the whole set\n");
        EXPECT_EQ(m_dir.read("out"), "old\n");
    }
}

}  // namespace
}  // namespace quillmere
