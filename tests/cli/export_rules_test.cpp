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
            EXPECT_TRUE(m_dir.read("from-pipe.txt") == m_dir.read("from-file.txt"));
        } else {
            EXPECT_EQ(piped.out.substr(fifo.size()), direct.out.substr(file.size()));
            EXPECT_NE(piped.out.find("[ Line 1004 ] Syntax error"), std::string::npos) << piped.out;
        }
    }
}

}  // namespace
}  // namespace quillmere
