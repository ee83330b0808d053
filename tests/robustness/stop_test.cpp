// Every command of the command line as a real process that a stop signal ends: while it waits to
// open a pipe, while it waits for data on a pipe or on standard input, while it reads without end,
// and at a random moment of a large run. Then the faults around the signals and the output file:
// a second signal during the clean-up, a signal that a worker thread takes, a temporary file that
// SIGKILL leaves, the flush of the new file before its rename, and memory that runs out. Each case
// checks how the process ended, the output files' bytes and every name left beside them; none
// checks a time (bench/stop_latency measures it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/BytesCompare.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUILLMERE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMERE_UNDER_ASAN 1
#endif
#endif

namespace quillmere {
namespace {

using testing::ChildStdio;
using testing::readBytes;
using testing::ScratchDir;

const std::string kCli = QUILLMERE_CLI;

constexpr const char* kKeptList = "kept:9.9.9.0-9.9.9.255\r\n";
constexpr const char* kKeptPicture = "kept picture";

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

// Each command with INPUT where the input under test goes; out.txt and out.png are the output
// files, list.txt a small list.
struct Command {
    const char* name;
    std::vector<std::string> args;
};

const std::vector<Command>& commands() {
    static const std::vector<Command> all = {
        {"stats", {"stats", "INPUT"}},
        {"stats --json", {"stats", "--json", "list.txt", "INPUT"}},
        {"lookup", {"lookup", "10.0.0.1", "--", "INPUT"}},
        {"lookup of two files", {"lookup", "10.0.0.1", "--", "list.txt", "INPUT"}},
        {"diff, old", {"diff", "INPUT", "list.txt"}},
        {"diff, new", {"diff", "list.txt", "INPUT"}},
        {"map to stdout", {"map", "INPUT"}},
        {"map", {"map", "-o", "out.png", "INPUT"}},
        {"map --diff", {"map", "-o", "out.png", "--diff", "list.txt", "INPUT"}},
        {"map --allow", {"map", "-o", "out.png", "--allow", "INPUT", "list.txt"}},
        {"verify", {"verify", "INPUT"}},
        {"verify-export", {"verify-export", "-o", "out.txt", "INPUT"}},
        {"export", {"export", "-o", "out.txt", "INPUT"}},
        {"export --append", {"export", "--append", "-o", "out.txt", "INPUT"}},
        {"export dat", {"export", "--output-format", "dat", "-o", "out.txt", "INPUT"}},
        {"export cidr", {"export", "--output-format", "cidr", "-o", "out.txt", "INPUT"}},
        {"export range", {"export", "--output-format", "range", "-o", "out.txt", "INPUT"}},
        {"export nft", {"export", "--output-format", "nft", "-o", "out.txt", "INPUT"}},
        {"export ipset", {"export", "--output-format", "ipset", "-o", "out.txt", "INPUT"}},
        {"export cidr of two files",
         {"export", "--output-format", "cidr", "-o", "out.txt", "list.txt", "INPUT"}},
        {"export --merge", {"export", "--merge", "-o", "out.txt", "INPUT"}},
        {"export --allow", {"export", "--allow", "INPUT", "-o", "out.txt", "list.txt"}},
        {"export auto", {"export", "--input-format", "auto", "-o", "out.txt", "INPUT"}},
    };
    return all;
}

// The arguments of `command` in `dir` with INPUT replaced by `input`.
std::vector<std::string> argsFor(const Command& command, const ScratchDir& dir,
                                 const std::string& input) {
    std::vector<std::string> args;
    for (const std::string& arg : command.args) {
        if (arg == "INPUT") {
            args.push_back(input);
        } else if (arg == "out.txt" || arg == "out.png" || arg == "list.txt") {
            args.push_back(dir.file(arg));
        } else {
            args.push_back(arg);
        }
    }
    return args;
}

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::string describe(const std::optional<int>& status) {
    if (!status) {
        return "still running a minute after the signal";
    }
    if (WIFSIGNALED(*status)) {
        return "ended by signal " + std::to_string(WTERMSIG(*status));
    }
    return "exited with " + std::to_string(WEXITSTATUS(*status));
}

class StopTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.write("list.txt", "small:10.0.0.0-10.0.0.255\n");
        resetOutputs();
    }

    void resetOutputs() {
        m_dir.write("out.txt", kKeptList);
        m_dir.write("out.png", kKeptPicture);
    }

    // The outputs are as they were and nothing else stands beside them but `extra`.
    void expectUntouched(const std::vector<std::string>& extra = {}) {
        EXPECT_EQ(readBytes(m_dir.file("out.txt")), kKeptList);
        EXPECT_EQ(readBytes(m_dir.file("out.png")), kKeptPicture);
        std::vector<std::string> expected = {"list.txt", "out.png", "out.txt", "stderr.txt"};
        expected.insert(expected.end(), extra.begin(), extra.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(m_dir.names(), expected);
    }

    ChildStdio stdio(int inFd = -1) const {
        ChildStdio s;
        s.inFd = inFd;
        s.err = m_dir.file("stderr.txt");
        return s;
    }

    ScratchDir m_dir;
};

// How the input under test waits or runs.
enum class Input { PipeWithoutWriter, SilentPipe, SilentStandardInput, Endless };

// Every command, on each kind of input that never ends by itself, ends by the stop signal sent to
// it, with its output files as they were and no file left beside them.
TEST_F(StopTest, EveryCommandEndsByTheStopSignalInEveryWait) {
    const std::string fifo = m_dir.file("input.fifo");
    struct Kind {
        const char* name;
        Input input;
    };
    const Kind kinds[] = {{"pipe without writer", Input::PipeWithoutWriter},
                          {"pipe whose writer sends nothing", Input::SilentPipe},
                          {"standard input that sends nothing", Input::SilentStandardInput},
                          {"/dev/zero", Input::Endless}};
    int round = 0;
    for (const Kind& kind : kinds) {
        for (const Command& command : commands()) {
            const int signal = kStopSignals[round++ % 3];
            SCOPED_TRACE(::testing::Message() << kind.name << ", " << command.name << ", signal "
                                              << signal);
            std::string input = kind.input == Input::Endless ? "/dev/zero" : fifo;
            int peer = -1;     // the test's end of the pipe, kept open
            int childIn = -1;  // the child's standard input
            if (kind.input == Input::PipeWithoutWriter || kind.input == Input::SilentPipe) {
                ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            }
            if (kind.input == Input::SilentPipe) {
                // Read and write: the open does not wait, and the pipe never ends.
                peer = ::open(fifo.c_str(), O_RDWR);
                ASSERT_GE(peer, 0);
            }
            if (kind.input == Input::SilentStandardInput) {
                int ends[2];
                ASSERT_EQ(::pipe(ends), 0);
                childIn = ends[0];
                peer = ends[1];
                input = "-";
            }
            const pid_t child = testing::spawnChild(kCli, argsFor(command, m_dir, input),
                                                    stdio(childIn));
            ASSERT_GT(child, 0);
            if (childIn >= 0) {
                ::close(childIn);
            }
            if (kind.input == Input::Endless) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            } else {
                testing::waitUntilAsleep(child);
            }
            ::kill(child, signal);
            const std::optional<int> status = testing::waitForChild(child);
            if (peer >= 0) {
                ::close(peer);
            }
            ::unlink(fifo.c_str());
            ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal)
                << describe(status) << "; stderr: " << m_dir.read("stderr.txt");
            expectUntouched();
        }
    }
    // lookup's addresses on a standard input that sends nothing.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = testing::spawnChild(kCli, {"lookup", "-", "--", m_dir.file("list.txt")},
                                            stdio(ends[0]));
    ::close(ends[0]);
    testing::waitUntilAsleep(child);
    ::kill(child, SIGTERM);
    const std::optional<int> status = testing::waitForChild(child);
    ::close(ends[1]);
    EXPECT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM)
        << describe(status);
}

// A signal at a random moment of a large run, in every phase: the process ended by it with the
// outputs as they were, or it finished first; no temporary file is left either way.
TEST_F(StopTest, EveryCommandStopsAtAnyMomentOfALargeRun) {
    const std::string big = m_dir.write("big.txt", generatedList(60'000, 7));
    std::mt19937 random(20261231);
    int round = 0;
    for (const Command& command : commands()) {
        SCOPED_TRACE(command.name);
        const std::vector<std::string> args = argsFor(command, m_dir, big);
        // How long a whole run takes.
        const auto start = std::chrono::steady_clock::now();
        const std::optional<int> finished =
            testing::waitForChild(testing::spawnChild(kCli, args, stdio()));
        ASSERT_TRUE(finished && WIFEXITED(*finished)) << describe(finished);
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int signal = kStopSignals[round++ % 3];
            SCOPED_TRACE(::testing::Message() << "signal " << signal);
            resetOutputs();
            const pid_t child = testing::spawnChild(kCli, args, stdio());
            ASSERT_GT(child, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % (micros + 1)));
            ::kill(child, signal);
            const std::optional<int> status = testing::waitForChild(child);
            ASSERT_TRUE(status) << describe(status);
            if (WIFSIGNALED(*status)) {
                EXPECT_EQ(WTERMSIG(*status), signal);
                // A signal after the rename ends a finished run, whose output is complete.
                if (readBytes(m_dir.file("out.txt")) == kKeptList &&
                    readBytes(m_dir.file("out.png")) == kKeptPicture) {
                    expectUntouched({"big.txt"});
                }
            }
            for (const std::string& name : m_dir.names()) {
                EXPECT_FALSE(name.ends_with(".tmp")) << "left behind: " << name;
            }
        }
    }
}

// Waits (at most a minute) until a temporary file of out.txt stands in the scratch folder.
bool waitForTemporaryFile(const ScratchDir& dir, pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string& name : dir.names()) {
            if (name.starts_with(".out.txt.") && name.ends_with(".tmp")) {
                return true;
            }
        }
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// Two stop signals back to back while the new file is written: the second finds the handler
// still in place, so the clean-up that the first started is not cut short.
TEST_F(StopTest, SecondStopSignalDuringTheCleanUpLeavesNothing) {
    const std::string big = m_dir.write("big.txt", generatedList(1'000'000, 8));
    for (const char* format : {"list", "cidr"}) {
        const std::vector<std::string> args = {"export", "--output-format", format, "-o",
                                               m_dir.file("out.txt"), big};
        // The complete new output, which a signal just after the rename leaves.
        const std::optional<int> whole = testing::waitForChild(testing::spawnChild(kCli, args, stdio()));
        ASSERT_TRUE(whole && WIFEXITED(*whole) && WEXITSTATUS(*whole) == 0) << describe(whole);
        const std::string newBytes = readBytes(m_dir.file("out.txt")).value_or("");
        // Three rounds that caught the temporary file; a run that ended before it was seen is
        // tried again, a few times.
        int caught = 0;
        for (int round = 0; round < 12 && caught < 3; ++round) {
            SCOPED_TRACE(::testing::Message() << format << ", round " << round);
            resetOutputs();
            const pid_t child = testing::spawnChild(kCli, args, stdio());
            ASSERT_GT(child, 0);
            if (!waitForTemporaryFile(m_dir, child)) {
                ::kill(child, SIGKILL);
                testing::waitForChild(child);
                continue;
            }
            ++caught;
            ::kill(child, SIGTERM);
            ::kill(child, SIGTERM);
            const std::optional<int> status = testing::waitForChild(child);
            ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM)
                << describe(status);
            const std::string bytes = readBytes(m_dir.file("out.txt")).value_or("");
            EXPECT_PRED_FORMAT3(testing::bytesOneOf, bytes, kKeptList, newBytes)
                << "an output of " << bytes.size() << " bytes is neither file";
            m_dir.write("out.txt", kKeptList);
            expectUntouched({"big.txt"});
        }
        if (caught == 0) {
            GTEST_SKIP() << "the " << format << " export always ended before its temporary file "
                         << "was seen";
        }
    }
}

// A stop signal that a worker thread takes (tgkill) while the main thread waits to open a pipe
// with no writer: the handler passes it on, and the wait ends.
TEST_F(StopTest, StopSignalOnAWorkerThreadEndsTheWaitForAPipe) {
    // Large enough that reading it wakes the workers before the pipe is opened.
    const std::string big = m_dir.write("big.txt", generatedList(200'000, 9));
    const std::string fifo = m_dir.file("input.fifo");
    const std::vector<std::vector<std::string>> runs = {
        {"export", "-o", m_dir.file("out.txt"), big, fifo},
        {"verify", big, fifo},
        {"stats", big, fifo},
        {"lookup", "10.0.0.1", "--", big, fifo},
        {"diff", big, fifo},
        {"map", "-o", m_dir.file("out.png"), big, fifo},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args.front());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::vector<std::string> threaded = {args.front(), "--threads", "4"};
        threaded.insert(threaded.end(), args.begin() + 1, args.end());
        const pid_t child = testing::spawnChild(kCli, threaded, stdio());
        ASSERT_GT(child, 0);
        // Asleep in the open of the pipe, with the workers of the read of big.txt about.
        std::vector<pid_t> workers;
        for (int i = 0; i < 100 && workers.empty(); ++i) {
            testing::waitUntilAsleep(child);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            workers = testing::otherThreads(child);
        }
        if (workers.empty()) {
            ::kill(child, SIGKILL);
            testing::waitForChild(child);
            ::unlink(fifo.c_str());
            GTEST_SKIP() << "no worker thread to send the signal to";
        }
        ASSERT_EQ(::syscall(SYS_tgkill, child, workers.front(), SIGTERM), 0);
        const std::optional<int> status = testing::waitForChild(child);
        ::unlink(fifo.c_str());
        ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM)
            << describe(status);
        expectUntouched({"big.txt"});
    }
}

// SIGKILL while the new file is written leaves the temporary file; the next run to that output
// removes it, and leaves another output's temporary file alone.
TEST_F(StopTest, NextRunRemovesTheTemporaryFileThatSigkillLeft) {
    const std::string big = m_dir.write("big.txt", generatedList(1'000'000, 10));
    const std::string other = ".other.txt.0123456789abcdef.tmp";
    m_dir.write(other, "another output's");
    const pid_t child =
        testing::spawnChild(kCli, {"export", "-o", m_dir.file("out.txt"), big}, stdio());
    ASSERT_GT(child, 0);
    if (!waitForTemporaryFile(m_dir, child)) {
        ::kill(child, SIGKILL);
        testing::waitForChild(child);
        GTEST_SKIP() << "the export ended before its temporary file was seen";
    }
    ::kill(child, SIGKILL);
    const std::optional<int> status = testing::waitForChild(child);
    ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    std::vector<std::string> left;
    for (const std::string& name : m_dir.names()) {
        if (name.starts_with(".out.txt.")) {
            left.push_back(name);
        }
    }
    ASSERT_EQ(left.size(), 1u) << "SIGKILL leaves the temporary file";
    EXPECT_EQ(readBytes(m_dir.file("out.txt")), kKeptList);

    for (const bool append : {true, false}) {
        SCOPED_TRACE(append ? "append" : "replace");
        m_dir.write(left.front(), "left by a killed run");
        std::vector<std::string> args = {"export", "-o", m_dir.file("out.txt"),
                                         m_dir.file("list.txt")};
        if (append) {
            args.insert(args.begin() + 1, "--append");
        }
        const std::optional<int> next = testing::waitForChild(testing::spawnChild(kCli, args, stdio()));
        ASSERT_TRUE(next && WIFEXITED(*next) && WEXITSTATUS(*next) == 0) << describe(next);
        EXPECT_EQ(readBytes(m_dir.file("out.txt")),
                  append ? std::string(kKeptList) + "small:10.0.0.0-10.0.0.255\r\n"
                         : std::string("small:10.0.0.0-10.0.0.255\r\n"));
        EXPECT_EQ(m_dir.names(), (std::vector<std::string>{other, "big.txt", "list.txt",
                                                           "out.png", "out.txt", "stderr.txt"}));
        EXPECT_EQ(readBytes(m_dir.file(other)), "another output's");
    }
}

// The new file is flushed to disk before it is renamed over the output, in every way of writing
// one: a preloaded shim (fsync_order_shim) logs each fsync with its file's path and each rename.
TEST_F(StopTest, NewFileIsFlushedBeforeItsRename) {
    const std::string log = m_dir.file("calls.log");
    const std::string list = m_dir.file("list.txt");
    const std::vector<std::vector<std::string>> runs = {
        {"export", "-o", m_dir.file("out.txt"), list},
        {"export", "--append", "-o", m_dir.file("out.txt"), list},
        {"export", "--output-format", "cidr", "-o", m_dir.file("out.txt"), list},
        {"export", "--merge", "-o", m_dir.file("out.txt"), list},
        {"map", "-o", m_dir.file("out.png"), list},
    };
    // Under AddressSanitizer its runtime must come first among the libraries, unless told.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string sanitizerOptions =
        std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? std::string(sanitizer) + ":" : "") +
        "verify_asan_link_order=0";
    for (const auto& args : runs) {
        SCOPED_TRACE(args[1]);
        ::unlink(log.c_str());
        const std::optional<int> status = testing::waitForChild(testing::spawnChild(
            kCli, args, stdio(),
            {std::string("LD_PRELOAD=") + QUILLMERE_FSYNC_SHIM, "QUILLMERE_SHIM_LOG=" + log,
             sanitizerOptions}));
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << describe(status) << m_dir.read("stderr.txt");
        const std::string calls = readBytes(log).value_or("");
        // "rename NAME TARGET": the temporary file's name, renamed over the output's.
        const std::size_t rename = calls.find("rename .out.");
        ASSERT_NE(rename, std::string::npos) << calls;
        const std::size_t nameEnd = calls.find(' ', rename + 7);
        const std::string temporary = calls.substr(rename + 7, nameEnd - rename - 7);
        const std::size_t flush = calls.find("fsync " + m_dir.file(temporary) + "\n");
        EXPECT_LT(flush, rename) << "no fsync of " << temporary << " before its rename:\n"
                                 << calls;
        ::unlink(log.c_str());
        resetOutputs();
    }
}

// Memory that runs out (an address-space limit, through the shell's ulimit -v) ends every command
// with "out of memory" and 1, the output file as it was.
TEST_F(StopTest, EveryCommandReportsMemoryThatRunsOut) {
#ifdef QUILLMERE_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any useful limit";
#endif
    // About 80 MB of entries that verify: far more than the limit leaves, far less than the
    // machine has.
    std::string entries;
    for (std::uint32_t i = 0; i < 2'000'000; ++i) {
        const std::string address = std::to_string(i >> 16 & 255) + "." +
                                    std::to_string(i >> 8 & 255) + "." + std::to_string(i & 255);
        entries += "Entry " + std::to_string(i) + ":10." + address + "-10." + address + "\n";
    }
    const std::string big = m_dir.write("big.txt", entries);
    const std::vector<Command> runs = {
        {"stats", {"stats", "INPUT"}},
        {"lookup", {"lookup", "10.0.0.1", "--", "INPUT"}},
        {"diff", {"diff", "INPUT", "list.txt"}},
        {"map", {"map", "-o", "out.png", "INPUT"}},
        {"export", {"export", "-o", "out.txt", "INPUT"}},
        {"verify-export", {"verify-export", "-o", "out.txt", "INPUT"}},
    };
    for (const Command& command : runs) {
        SCOPED_TRACE(command.name);
        std::string line = "ulimit -v 100000 && exec '" + kCli + "'";
        for (const std::string& arg : argsFor(command, m_dir, big)) {
            line += " '" + arg + "'";
        }
        ChildStdio s = stdio();
        s.out = m_dir.file("stdout.txt");
        const std::optional<int> status =
            testing::waitForChild(testing::spawnChild("/bin/sh", {"-c", line}, s));
        ASSERT_TRUE(status && WIFEXITED(*status)) << describe(status);
        EXPECT_EQ(WEXITSTATUS(*status), 1);
        const std::string err = m_dir.read("stderr.txt");
        EXPECT_TRUE(err.ends_with("out of memory\n")) << err << m_dir.read("stdout.txt");
        EXPECT_EQ(err.find("bad_alloc"), std::string::npos) << err;
        ::unlink(m_dir.file("stdout.txt").c_str());
        expectUntouched({"big.txt"});
    }
}

}  // namespace
}  // namespace quillmere
