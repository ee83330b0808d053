// The command line as a real process in a hostile world: killed at random moments of a large
// export, two runs on one output at once, an output pipe whose reader goes away, a stdout that
// cannot be written. Every case checks the files afterwards (contents and leftover names), not
// only the messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/BytesCompare.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

using testing::readBytes;
using testing::ScratchDir;

constexpr const char* kCli = QUILLMERE_CLI;

// Where a child's standard descriptors go: a path to open, or closed.
struct Redirect {
    std::optional<std::string> path;  // nothing: the descriptor is closed
};

// Starts quillmere-cli with `args`; stdin is /dev/null (tests/support/ChildProcess.h).
pid_t spawnCli(const std::vector<std::string>& args, const Redirect& out, const Redirect& err) {
    testing::ChildStdio stdio;
    stdio.out = out.path;
    stdio.err = err.path;
    return testing::spawnChild(kCli, args, stdio);
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A list of `count` distinct entries in no order, different for each `seed`.
std::string generatedList(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes;
    bytes.reserve(count * 48);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t a = random();
        const std::uint32_t b = a + (random() & 0xFFFF);
        bytes += "Entry " + std::to_string(seed) + "-" + std::to_string(i) + ":";
        for (const std::uint32_t address : {a, b}) {
            bytes += std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 255) +
                     "." + std::to_string(address >> 8 & 255) + "." + std::to_string(address & 255);
            bytes += address == a ? "-" : "\n";
        }
    }
    return bytes;
}

// The names in `dir`, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : testing::fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The temporary file's name beside out.txt: ".out.txt.", 16 lower-case hex digits, ".tmp".
bool isTemporaryName(const std::string& name) {
    const std::string front = ".out.txt.";
    const std::string back = ".tmp";
    if (name.size() != front.size() + 16 + back.size() || name.rfind(front, 0) != 0 ||
        name.compare(name.size() - back.size(), back.size(), back) != 0) {
        return false;
    }
    const std::string digits = name.substr(front.size(), 16);
    return digits.find_first_not_of("0123456789abcdef") == std::string::npos;
}

class ProcessTest : public ::testing::Test {
protected:
    // Runs to the end; the exit status as waitpid gives it.
    int run(const std::vector<std::string>& args, const Redirect& out, const Redirect& err) {
        return waitFor(spawnCli(args, out, err));
    }
    int run(const std::vector<std::string>& args) {
        return run(args, {m_dir.file("stdout.txt")}, {m_dir.file("stderr.txt")});
    }

    ScratchDir m_dir;
};

// Kills an export at random moments, with SIGINT, SIGTERM and SIGHUP in turn: each time the
// process ends by that signal (or finished first) and the output is the old file or the complete
// new one, with nothing else left in the directory. Then the same with SIGKILL, which may leave
// the temporary file, under its name pattern.
TEST_F(ProcessTest, KilledExportLeavesTheOldFileOrTheCompleteNewOne) {
    const std::string input = m_dir.write("in.txt", generatedList(80'000, 1));
    // The output alone in a directory of its own, so that anything left beside it shows.
    const std::string dir = m_dir.file("out");
    testing::fs::create_directory(dir);
    const std::string output = dir + "/out.txt";
    const std::string oldBytes = "Old entry:9.9.9.0-9.9.9.255";  // no line end: append adds one
    std::mt19937 random(20261222);
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "replace");
        std::vector<std::string> args{"export", "-o", output};
        if (append) {
            args.push_back("--append");
        }
        args.push_back(input);
        // The complete new file, and how long a run takes.
        testing::writeBytes(output, oldBytes);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(run(args), 0) << m_dir.read("stdout.txt") << m_dir.read("stderr.txt");
        const auto duration = std::chrono::steady_clock::now() - start;
        const std::string newBytes = readBytes(output).value_or("");
        ASSERT_NE(newBytes, oldBytes);
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();

        int interrupted = 0;
        constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGKILL};
        for (int round = 0; round < 24; ++round) {
            const int signal = kSignals[round % 4];
            SCOPED_TRACE(::testing::Message() << "round " << round << ", signal " << signal);
            testing::writeBytes(output, oldBytes);
            const pid_t child = spawnCli(args, {m_dir.file("stdout.txt")}, {"/dev/null"});
            ASSERT_GT(child, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % (micros + 1)));
            ::kill(child, signal);
            const int status = waitFor(child);
            const std::string bytes = readBytes(output).value_or("");
            const std::string report = m_dir.read("stdout.txt");
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
                EXPECT_PRED_FORMAT2(testing::bytesEqual, bytes, newBytes)
                    << "finished, but the output is not the new list";
            } else {
                ASSERT_TRUE(WIFSIGNALED(status));
                EXPECT_EQ(WTERMSIG(status), signal);
                ++interrupted;
                EXPECT_PRED_FORMAT3(testing::bytesOneOf, bytes, oldBytes, newBytes)
                    << "output of " << bytes.size() << " bytes is neither file";
                // A stop signal that comes after the commit ends a finished run.
                if (signal != SIGKILL && report.rfind("[Done]", 0) != 0) {
                    EXPECT_EQ(bytes, oldBytes) << "a stopped run changes nothing: " << report;
                }
            }
            for (const std::string& name : namesIn(dir)) {
                if (name == "out.txt") {
                    continue;
                }
                EXPECT_EQ(signal, SIGKILL) << "left behind: " << name;
                EXPECT_TRUE(isTemporaryName(name)) << name;
                testing::fs::remove(dir + "/" + name);
            }
        }
        EXPECT_GT(interrupted, 0);
    }
}

// Two runs on one output take turns: two appends give both sets of lines, and an append racing
// an overwrite gives one of the two serial results.
TEST_F(ProcessTest, TwoRunsOnOneOutputTakeTurns) {
    const std::string a = m_dir.write("a.txt", generatedList(40'000, 2));
    const std::string b = m_dir.write("b.txt", generatedList(40'000, 3));
    const std::string output = m_dir.file("out.txt");
    const std::string old = "old:1.1.1.1-1.1.1.1\r\n";
    // The serial results, run one after the other.
    const auto serial = [&](const std::vector<std::vector<std::string>>& runs) {
        m_dir.write("out.txt", old);
        for (const auto& args : runs) {
            EXPECT_EQ(run(args, {"/dev/null"}, {"/dev/null"}), 0);
        }
        return m_dir.read("out.txt");
    };
    const std::vector<std::string> appendA{"export", "--append", "-o", output, a};
    const std::vector<std::string> appendB{"export", "--append", "-o", output, b};
    const std::vector<std::string> replaceB{"export", "-o", output, b};
    const std::string aThenB = serial({appendA, appendB});
    const std::string bThenA = serial({appendB, appendA});
    const std::string appendFirst = serial({appendA, replaceB});
    const std::string replaceFirst = serial({replaceB, appendA});
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        for (const bool racingOverwrite : {false, true}) {
            m_dir.write("out.txt", old);
            const pid_t first = spawnCli(appendA, {"/dev/null"}, {"/dev/null"});
            const pid_t second =
                spawnCli(racingOverwrite ? replaceB : appendB, {"/dev/null"}, {"/dev/null"});
            EXPECT_EQ(waitFor(first), 0);
            EXPECT_EQ(waitFor(second), 0);
            const std::string bytes = m_dir.read("out.txt");
            if (racingOverwrite) {
                EXPECT_PRED_FORMAT3(testing::bytesOneOf, bytes, appendFirst, replaceFirst);
            } else {
                EXPECT_PRED_FORMAT3(testing::bytesOneOf, bytes, aThenB, bThenA);
            }
            EXPECT_EQ(m_dir.names(), (std::vector<std::string>{"a.txt", "b.txt", "out.txt"}));
        }
    }
}

// A pipe as output whose reader goes away: the write fails with EPIPE, reported as a failed
// write with exit status 1, not an end by SIGPIPE.
TEST_F(ProcessTest, OutputPipeWithoutReaderIsAWriteFailure) {
    const std::string input = m_dir.write("in.txt", generatedList(100'000, 4));
    const std::string fifo = m_dir.file("out.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        received.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
        ::close(fd);
    });
    const int status = run({"export", "-o", fifo, input});
    reader.join();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(m_dir.read("stdout.txt"), fifo + " : failed to write file\n");
    EXPECT_FALSE(received.empty());
}

// Waits (at most two seconds) until the process `pid` sleeps in the kernel (state S).
void waitUntilAsleep(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 2000; ++i) {
        std::ifstream in(path);
        const std::string stat{std::istreambuf_iterator<char>(in), {}};
        const std::size_t end = stat.rfind(')');
        if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S') {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A stop signal ends a run that waits for a pipe (to open it, or to read or write it) at once:
// the process ends by the signal and the output file is as it was.
TEST_F(ProcessTest, StopSignalEndsAWaitForAPipe) {
    const std::string fifo = m_dir.file("pipe.fifo");
    const std::string output = m_dir.write("out.txt", "kept\r\n");
    const std::string input = m_dir.write("in.txt", generatedList(100'000, 5));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int peerFlags;  // how the test opens the pipe's other end
    };
    const Case cases[] = {
        {"input pipe without writer", {"export", "-o", output, fifo}, -1},
        {"input pipe whose writer sends nothing", {"export", "-o", output, fifo}, O_WRONLY},
        {"verify of a silent input pipe", {"verify", fifo}, O_WRONLY},
        {"output pipe without reader", {"export", "-o", fifo, input}, -1},
        {"output pipe whose reader reads nothing", {"export", "-o", fifo, input}, O_RDONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // The other end, opened without waiting where it can be (a writer waits for a reader).
        int peer = -1;
        std::thread opener;
        if (c.peerFlags == O_RDONLY) {
            peer = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        } else if (c.peerFlags == O_WRONLY) {
            opener = std::thread([&] { peer = ::open(fifo.c_str(), O_WRONLY); });
        }
        const pid_t child = spawnCli(c.args, {m_dir.file("stdout.txt")}, {"/dev/null"});
        ASSERT_GT(child, 0);
        if (opener.joinable()) {
            opener.join();
        }
        waitUntilAsleep(child);
        ::kill(child, SIGTERM);
        const int status = waitFor(child);
        if (peer >= 0) {
            ::close(peer);
        }
        ::unlink(fifo.c_str());
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_EQ(readBytes(output), "kept\r\n");
        EXPECT_EQ(m_dir.names(), (std::vector<std::string>{"in.txt", "out.txt", "stdout.txt"}));
    }
}

// stdout that cannot be written (a full device, or closed): an error with its reason on stderr
// and exit 1 (2 for diff and lookup, whose 1 is an answer), for every command; the export's
// output file is written all the same.
TEST_F(ProcessTest, StdoutThatCannotBeWrittenIsAnError) {
    const std::string input = m_dir.write("in.txt", "a:1.2.3.4-1.2.3.5\n");
    const std::string other = m_dir.write("other.txt", "b:5.6.7.8-5.6.7.9\n");
    const std::string output = m_dir.file("out.txt");
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> commands = {{{"--help"}, 1},
                                        {{"--version"}, 1},
                                        {{"verify", input}, 1},
                                        {{"export", "-o", output, input}, 1},
                                        {{"verify-export", "-o", output, input}, 1},
                                        {{"stats", input}, 1},
                                        {{"stats", "--help"}, 1},
                                        {{"lookup", "1.2.3.4", "--", input}, 2},
                                        {{"diff", input, other}, 2},
                                        {{"diff", "--help"}, 2},
                                        {{"map", "--help"}, 1},
                                        {{"map", "-o", m_dir.file("out.png"), input}, 1}};
    for (const bool closed : {false, true}) {
        for (const auto& [args, expected] : commands) {
            SCOPED_TRACE(args.front() + " " + (args.size() > 1 ? args[1] : "") +
                         (closed ? ", stdout closed" : ", stdout /dev/full"));
            ::unlink(output.c_str());
            const Redirect out = closed ? Redirect{} : Redirect{"/dev/full"};
            const int status = run(args, out, {m_dir.file("stderr.txt")});
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), expected);
            const std::string err = m_dir.read("stderr.txt");
            EXPECT_EQ(err, closed ? "quillmere-cli: write error: Bad file descriptor\n"
                                  : "quillmere-cli: write error: No space left on device\n");
            if ((args.front() == "export" || args.front() == "verify-export")) {
                EXPECT_EQ(readBytes(output), "a:1.2.3.4-1.2.3.5\r\n");
            }
        }
    }
    // A stdout that works gives 0 and nothing on stderr.
    EXPECT_EQ(run({"--version"}), 0);
    EXPECT_EQ(m_dir.read("stderr.txt"), "");
}

// More threads than the process has cores (--threads 3 under a mask of two, as taskset sets
// it): the run takes them and says nothing on stderr.
TEST_F(ProcessTest, MoreThreadsThanCoresSayNothing) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
        }
    }
    if (CPU_COUNT(&two) < 2) {
        GTEST_SKIP() << "needs two cores";
    }
    const std::string input = m_dir.write("in.txt", generatedList(20'000, 6));
    const std::string output = m_dir.file("out.txt");
    const std::vector<std::vector<std::string>> commands = {
        {"verify", input},
        {"export", "-o", output, input},
        {"export", "--output-format", "cidr", "-o", output, input},
        {"stats", input},
        {"lookup", "1.2.3.4", "--", input},
        {"diff", input, input},
        {"map", "-o", m_dir.file("out.png"), input}};
    // The children inherit the mask of the thread that starts them.
    ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
    for (const char* threads : {"3", "64"}) {
        for (const auto& args : commands) {
            SCOPED_TRACE(args.front() + " --threads " + threads);
            std::vector<std::string> withThreads = {args.front(), "--threads", threads};
            withThreads.insert(withThreads.end(), args.begin() + 1, args.end());
            const int status = run(withThreads, {"/dev/null"}, {m_dir.file("stderr.txt")});
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1);
            EXPECT_EQ(m_dir.read("stderr.txt"), "");
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
}  // namespace quillmere
