#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/RunControl.h"

#include "core/output/OutputFile.h"
#include "io_test_files.h"

namespace quillmere {
namespace {

using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

// Salts handed out in order, the last one for ever after.
TempSaltSource saltsFrom(std::vector<std::uint64_t> salts) {
    return [salts = std::move(salts), next = std::size_t{0}]() mutable {
        const std::uint64_t salt = salts[next];
        if (next + 1 < salts.size()) {
            ++next;
        }
        return salt;
    };
}

ino_t inodeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// A handler installed without SA_RESTART, so that the signal interrupts a blocked call (EINTR),
// as the command line's stop handler does; it does nothing else.
void installInterruptingHandler() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(::sigaction(SIGUSR1, &action, nullptr), 0);
}

// Waits until the thread `tid` sleeps in the kernel (state S in its stat line).
void waitUntilBlocked(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    for (;;) {
        // A /proc file has no size: read it as a stream.
        std::ifstream in(path);
        const std::string stat{std::istreambuf_iterator<char>(in), {}};
        const std::size_t end = stat.rfind(')');
        if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S') {
            return;
        }
        std::this_thread::yield();
    }
}

// Once `thread` (whose id is `tid`) is blocked, sets the stop request and interrupts the thread
// until `done`: the blocked call must end by the stop, wherever the signal lands.
void stopAndInterrupt(RunControl& control, std::thread& thread, const std::atomic<pid_t>& tid,
                      const std::atomic<bool>& done) {
    while (tid.load() == 0) {
        std::this_thread::yield();
    }
    waitUntilBlocked(tid.load());
    control.stopRequested = true;
    while (!done.load()) {
        ::pthread_kill(thread.native_handle(), SIGUSR1);
        std::this_thread::yield();
    }
    thread.join();
}

class OutputFileTest : public ::testing::Test {
protected:
    // Takes the name `name` in the scratch folder with a folder holding mine.txt: something at a
    // temporary name that no run removes, as it removes a killed run's temporary files.
    void plantFolder(const std::string& name) {
        testing::fs::create_directory(m_dir.file(name));
        writeBytes(m_dir.file(name + "/mine.txt"), "someone else's");
    }

    ScratchDir m_dir;
};

// The temporary files that killed runs left beside the target go when a run holds the lock, in
// both modes, before the run's own is made: only regular files under the target's own pattern.
TEST_F(OutputFileTest, StaleTemporaryFilesGoWhenARunHoldsTheLock) {
    const std::string longBase(230, 'n');
    for (const std::string& base : {std::string("out.txt"), longBase}) {
        for (const OutputFile::Mode mode : {OutputFile::Mode::Replace, OutputFile::Mode::Append}) {
            SCOPED_TRACE(base.size());
            const std::string target = m_dir.file(base);
            writeBytes(target, "old\r\n");
            const std::string victim = m_dir.file("victim.txt");
            writeBytes(victim, "precious");
            // Left by killed runs: removed.
            for (const std::uint64_t salt : {std::uint64_t{1}, std::uint64_t{0xfedcba9876543210}}) {
                writeBytes(m_dir.file(tempNameFor(base, salt)), "stale");
            }
            // Not this target's temporary files, or no regular file: kept.
            const std::string link = tempNameFor(base, 5);
            testing::fs::create_symlink(victim, m_dir.path() / link);
            const std::string folder = tempNameFor(base, 6);
            plantFolder(folder);
            std::string upper = tempNameFor(base, 0xab);
            upper[upper.size() - 5] = 'B';
            const std::vector<std::string> kept = {tempNameFor("other.txt", 3), upper,
                                                   "." + base + ".123.tmp", "." + base + ".tmp"};
            for (const std::string& name : kept) {
                writeBytes(m_dir.file(name), "kept");
            }
            OutputFile file = OutputFile::open(target.c_str(), mode, saltsFrom({9}));
            ASSERT_TRUE(file.isOpen());
            ASSERT_TRUE(file.write("new\r\n", 5));
            ASSERT_TRUE(file.commit());

            EXPECT_EQ(readBytes(target), mode == OutputFile::Mode::Append ? "old\r\nnew\r\n"
                                                                          : "new\r\n");
            std::vector<std::string> expected = kept;
            expected.insert(expected.end(), {base, "victim.txt", link, folder});
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(m_dir.names(), expected);
            EXPECT_EQ(readBytes(victim), "precious");
            for (const std::string& name : kept) {
                EXPECT_EQ(readBytes(m_dir.file(name)), "kept") << name;
            }
            for (const std::string& name : m_dir.names()) {
                testing::fs::remove_all(m_dir.file(name));
            }
        }
    }
}

TEST_F(OutputFileTest, LinkPlantedAtTheTemporaryNameIsNotFollowed) {
    const std::string target = m_dir.file("out.txt");
    const std::string victim = m_dir.file("victim.txt");
    writeBytes(target, "old");
    writeBytes(victim, "precious");
    const std::string planted = tempNameFor("out.txt", 1);
    testing::fs::create_symlink(victim, m_dir.path() / planted);

    OutputFile file =
        OutputFile::open(target.c_str(), OutputFile::Mode::Replace, saltsFrom({1, 2}));
    ASSERT_TRUE(file.isOpen());
    ASSERT_TRUE(file.write("new", 3));
    ASSERT_TRUE(file.commit());

    EXPECT_EQ(readBytes(target), "new");
    EXPECT_EQ(readBytes(victim), "precious");
    EXPECT_TRUE(testing::fs::is_symlink(m_dir.path() / planted));
    EXPECT_EQ(m_dir.names(), (std::vector<std::string>{planted, "out.txt", "victim.txt"}));
}

TEST_F(OutputFileTest, EveryTemporaryNameTakenMeansNoOutput) {
    const std::string target = m_dir.file("out.txt");
    writeBytes(target, "old");
    const std::string planted = tempNameFor("out.txt", 7);
    plantFolder(planted);

    OutputFile file = OutputFile::open(target.c_str(), OutputFile::Mode::Replace, saltsFrom({7}));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(readBytes(target), "old");
    EXPECT_EQ(readBytes(m_dir.file(planted + "/mine.txt")), "someone else's");
    EXPECT_EQ(m_dir.names(), (std::vector<std::string>{planted, "out.txt"}));
}

TEST_F(OutputFileTest, TemporaryNameStaysWithinTheNameLimit) {
    const std::string longBase(255, 'n');
    EXPECT_LE(tempNameFor(longBase, ~std::uint64_t{0}).size(), 255u);
    EXPECT_NE(tempNameFor("a", 1), tempNameFor("a", 2));
    EXPECT_EQ(tempNameFor("a", 1).front(), '.');
    const std::string target = m_dir.file(longBase);
    OutputFile file = OutputFile::open(target.c_str(), OutputFile::Mode::Replace);
    ASSERT_TRUE(file.isOpen());
    ASSERT_TRUE(file.write("x", 1));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(readBytes(target), "x");
}

// Leaving without commit, or after a failed write, is the undo path of every failure.
TEST_F(OutputFileTest, UncommittedOutputLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        OutputFile::Mode mode;
        std::optional<std::string> before;
    };
    const Case cases[] = {
        {"replace existing", OutputFile::Mode::Replace, "old\r\n"},
        {"replace missing", OutputFile::Mode::Replace, std::nullopt},
        {"append existing", OutputFile::Mode::Append, "old\r\n"},
        {"append existing without line end", OutputFile::Mode::Append, "old"},
        {"append missing", OutputFile::Mode::Append, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = m_dir.file("out.txt");
        testing::fs::remove(target);
        if (c.before) {
            writeBytes(target, *c.before);
        }
        {
            OutputFile file = OutputFile::open(target.c_str(), c.mode);
            ASSERT_TRUE(file.isOpen());
            ASSERT_TRUE(file.write("partial", 7));
            OutputFile moved = std::move(file);
            EXPECT_FALSE(file.isOpen());
            EXPECT_TRUE(moved.isOpen());
        }
        EXPECT_EQ(readBytes(target), c.before);
        EXPECT_EQ(m_dir.names().size(), c.before ? 1u : 0u);
    }
}

// Flushes on a thread of their own while the bytes are written (more than two stretches' worth
// here) change neither the bytes of a commit nor the undo, in every mode, also with the object
// moved while its thread runs.
TEST_F(OutputFileTest, FlushingWhileWritingKeepsTheBytesAndTheUndo) {
    struct Case {
        const char* name;
        OutputFile::Mode mode;
        bool planted;  // a file at the temporary name: the append goes in place
        bool commit;
    };
    const Case cases[] = {
        {"replace, committed", OutputFile::Mode::Replace, false, true},
        {"replace, undone", OutputFile::Mode::Replace, false, false},
        {"append, committed", OutputFile::Mode::Append, false, true},
        {"append, undone", OutputFile::Mode::Append, false, false},
        {"append in place, committed", OutputFile::Mode::Append, true, true},
        {"append in place, undone", OutputFile::Mode::Append, true, false},
    };
    std::string piece(1024 * 1024, '\0');
    for (std::size_t k = 0; k < piece.size(); ++k) {
        piece[k] = static_cast<char>('a' + k % 23);
    }
    constexpr int kPieces = 20;
    const std::string planted = tempNameFor("out.txt", 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = m_dir.file("out.txt");
        writeBytes(target, "old\r\n");
        testing::fs::remove_all(m_dir.file(planted));
        if (c.planted) {
            plantFolder(planted);
        }
        std::string expected = c.mode == OutputFile::Mode::Append ? "old\r\n" : "";
        {
            OutputFile file = OutputFile::open(target.c_str(), c.mode, saltsFrom({7, 8}));
            ASSERT_TRUE(file.isOpen());
            file.flushWhileWriting();
            for (int k = 0; k < kPieces; ++k) {
                piece[0] = static_cast<char>('A' + k);
                ASSERT_TRUE(file.write(piece.data(), piece.size()));
                expected += piece;
            }
            OutputFile moved = std::move(file);
            if (c.commit) {
                ASSERT_TRUE(moved.commit());
            }
        }
        EXPECT_EQ(readBytes(target), c.commit ? expected : "old\r\n");
        EXPECT_EQ(m_dir.names().size(), c.planted ? 2u : 1u);
    }
}

TEST_F(OutputFileTest, DevicesAreWrittenInPlace) {
    for (const OutputFile::Mode mode : {OutputFile::Mode::Replace, OutputFile::Mode::Append}) {
        OutputFile null = OutputFile::open("/dev/null", mode);
        ASSERT_TRUE(null.isOpen());
        EXPECT_TRUE(null.write("x", 1));
        EXPECT_TRUE(null.commit());

        // No early flushes there: a device may not take them.
        OutputFile flushed = OutputFile::open("/dev/null", mode);
        ASSERT_TRUE(flushed.isOpen());
        flushed.flushWhileWriting();
        const std::string stretch(9 * 1024 * 1024, 'x');
        EXPECT_TRUE(flushed.write(stretch.data(), stretch.size()));
        EXPECT_TRUE(flushed.write(stretch.data(), stretch.size()));
        EXPECT_TRUE(flushed.commit());

        OutputFile full = OutputFile::open("/dev/full", mode);
        ASSERT_TRUE(full.isOpen());
        EXPECT_FALSE(full.write("x", 1));
        EXPECT_FALSE(full.write("x", 1));
        EXPECT_FALSE(full.commit());
    }
}

// As /dev/stdout into a pipe: the kernel's link names "pipe:[...]", which is no path.
TEST_F(OutputFileTest, PipeReachedThroughTheKernelsLinkIsWrittenInPlace) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string path = "/proc/self/fd/" + std::to_string(ends[1]);
    for (const OutputFile::Mode mode : {OutputFile::Mode::Replace, OutputFile::Mode::Append}) {
        OutputFile file = OutputFile::open(path.c_str(), mode);
        ASSERT_TRUE(file.isOpen());
        ASSERT_TRUE(file.write("piped", 5));
        ASSERT_TRUE(file.commit());
    }
    ::close(ends[1]);
    char buffer[32];
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    ::close(ends[0]);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "pipedpiped");
}

TEST_F(OutputFileTest, LinkLoopCannotBeOpened) {
    const std::string a = m_dir.file("a");
    const std::string b = m_dir.file("b");
    testing::fs::create_symlink(b, a);
    testing::fs::create_symlink(a, b);
    for (const OutputFile::Mode mode : {OutputFile::Mode::Replace, OutputFile::Mode::Append}) {
        EXPECT_FALSE(OutputFile::open(a.c_str(), mode).isOpen());
    }
    EXPECT_EQ(m_dir.names(), (std::vector<std::string>{"a", "b"}));
}

// Appending builds the new file beside the old one and renames it over it: a new inode, the old
// permission bits, the old content in front. A kill at any moment leaves one file or the other.
TEST_F(OutputFileTest, AppendReplacesTheFileWithOldContentInFront) {
    const std::string target = m_dir.file("out.txt");
    writeBytes(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const ino_t before = inodeOf(target);
    OutputFile file = OutputFile::open(target.c_str(), OutputFile::Mode::Append);
    ASSERT_TRUE(file.isOpen());
    ASSERT_TRUE(file.write("new\r\n", 5));
    EXPECT_EQ(readBytes(target), "old") << "nothing changes before the commit";
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(readBytes(target), "old\r\nnew\r\n");
    EXPECT_NE(inodeOf(target), before);
    EXPECT_EQ(testing::permissionBits(target), 0640u);
    EXPECT_EQ(m_dir.names(), std::vector<std::string>{"out.txt"});
}

// Root may give a file away: the new file takes the old one's owner and group, in both modes.
TEST_F(OutputFileTest, ReplacedFileKeepsItsOwnerWhereAllowed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may give a file away";
    }
    const std::string target = m_dir.file("out.txt");
    for (const OutputFile::Mode mode : {OutputFile::Mode::Replace, OutputFile::Mode::Append}) {
        SCOPED_TRACE(mode == OutputFile::Mode::Append ? "append" : "replace");
        writeBytes(target, "old\n");
        ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
        OutputFile file = OutputFile::open(target.c_str(), mode);
        ASSERT_TRUE(file.isOpen());
        ASSERT_TRUE(file.write("new\r\n", 5));
        ASSERT_TRUE(file.commit());
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
        EXPECT_EQ(readBytes(target), mode == OutputFile::Mode::Append ? "old\nnew\r\n" : "new\r\n");
    }
}

// With no temporary name to be had, an append goes in place (same inode) and is undone by
// cutting the file back.
TEST_F(OutputFileTest, AppendWithoutTemporaryFileGoesInPlace) {
    const std::string target = m_dir.file("out.txt");
    const std::string planted = tempNameFor("out.txt", 7);
    plantFolder(planted);
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "undone");
        writeBytes(target, "old");
        const ino_t before = inodeOf(target);
        {
            OutputFile file =
                OutputFile::open(target.c_str(), OutputFile::Mode::Append, saltsFrom({7}));
            ASSERT_TRUE(file.isOpen());
            ASSERT_TRUE(file.write("new\r\n", 5));
            if (commit) {
                ASSERT_TRUE(file.commit());
            }
        }
        EXPECT_EQ(readBytes(target), commit ? "old\r\nnew\r\n" : "old");
        EXPECT_EQ(inodeOf(target), before);
        EXPECT_EQ(readBytes(m_dir.file(planted + "/mine.txt")), "someone else's");
        EXPECT_EQ(m_dir.names(), (std::vector<std::string>{planted, "out.txt"}));
    }
}

// A rename that fails at commit is a failure: swapped for a non-empty directory just before the
// commit, the target stays that directory with its content, and the temporary file goes.
TEST_F(OutputFileTest, FailedRenameAtCommitIsAFailure) {
    for (const OutputFile::Mode mode : {OutputFile::Mode::Replace, OutputFile::Mode::Append}) {
        SCOPED_TRACE(mode == OutputFile::Mode::Replace ? "replace" : "append");
        const std::string target = m_dir.file("out.txt");
        testing::fs::remove_all(target);
        writeBytes(target, "old");
        OutputFile file = OutputFile::open(target.c_str(), mode);
        ASSERT_TRUE(file.isOpen());
        ASSERT_TRUE(file.write("new\r\n", 5));
        ASSERT_TRUE(testing::fs::remove(target));
        ASSERT_TRUE(testing::fs::create_directory(target));
        writeBytes(target + "/inside.txt", "inside");
        EXPECT_FALSE(file.commit());
        EXPECT_TRUE(testing::fs::is_directory(target));
        EXPECT_EQ(readBytes(target + "/inside.txt"), "inside");
        EXPECT_EQ(m_dir.names(), std::vector<std::string>{"out.txt"});
    }
}

// From open to commit the output's directory is locked: another run cannot take the lock, and
// the lock leaves no file behind.
TEST_F(OutputFileTest, OutputIsLockedForTheWholeWrite) {
    const std::string target = m_dir.file("out.txt");
    writeBytes(target, "old");
    const int dir = ::open(m_dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (const OutputFile::Mode mode : {OutputFile::Mode::Replace, OutputFile::Mode::Append}) {
        OutputFile file = OutputFile::open(target.c_str(), mode);
        ASSERT_TRUE(file.isOpen());
        EXPECT_NE(::flock(dir, LOCK_EX | LOCK_NB), 0);
        ASSERT_TRUE(file.write("x", 1));
        EXPECT_NE(::flock(dir, LOCK_EX | LOCK_NB), 0);
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(::flock(dir, LOCK_EX | LOCK_NB), 0) << "released by the commit";
        ASSERT_EQ(::flock(dir, LOCK_UN), 0);
    }
    {
        OutputFile file = OutputFile::open(target.c_str(), OutputFile::Mode::Replace);
        ASSERT_TRUE(file.isOpen());
    }
    EXPECT_EQ(::flock(dir, LOCK_EX | LOCK_NB), 0) << "released by the undo";
    ::close(dir);
    EXPECT_EQ(readBytes(target), "x\r\nx");
    EXPECT_EQ(m_dir.names(), std::vector<std::string>{"out.txt"});
}

// A run waiting for the lock ends at a stop request once a signal interrupts the wait.
TEST_F(OutputFileTest, StopEndsTheWaitForTheLock) {
    installInterruptingHandler();
    const std::string target = m_dir.write("out.txt", "old");
    const int dir = ::open(m_dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    ASSERT_EQ(::flock(dir, LOCK_EX), 0);
    RunControl control;
    std::atomic<bool> done{false};
    std::atomic<pid_t> tid{0};
    bool opened = true;
    std::thread waiter([&] {
        tid = ::gettid();
        opened = OutputFile::open(target.c_str(), OutputFile::Mode::Append, randomTempSalt,
                                  &control)
                     .isOpen();
        done = true;
    });
    stopAndInterrupt(control, waiter, tid, done);
    ::close(dir);
    EXPECT_FALSE(opened);
    EXPECT_EQ(readBytes(target), "old");
    EXPECT_EQ(m_dir.names(), std::vector<std::string>{"out.txt"});
}

// A write blocked on a pipe that nobody reads ends at a stop request once a signal interrupts it.
TEST_F(OutputFileTest, StopEndsABlockedWrite) {
    installInterruptingHandler();
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string path = "/proc/self/fd/" + std::to_string(ends[1]);
    RunControl control;
    std::atomic<bool> done{false};
    std::atomic<pid_t> tid{0};
    bool written = true;
    std::thread writer([&] {
        tid = ::gettid();
        OutputFile file = OutputFile::open(path.c_str(), OutputFile::Mode::Replace,
                                           randomTempSalt, &control);
        const std::string block(1 << 20, 'x');  // more than the pipe holds
        written = file.isOpen() && file.write(block.data(), block.size());
        done = true;
    });
    stopAndInterrupt(control, writer, tid, done);
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_FALSE(written);
}

// A pipe whose reader is gone fails the write (EPIPE) instead of ending the process by SIGPIPE.
TEST_F(OutputFileTest, PipeWithoutReaderIsAWriteFailure) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const std::string path = "/proc/self/fd/" + std::to_string(ends[1]);
    OutputFile file = OutputFile::open(path.c_str(), OutputFile::Mode::Replace);
    ASSERT_TRUE(file.isOpen());
    EXPECT_FALSE(file.write("x", 1));
    EXPECT_FALSE(file.commit());
    ::close(ends[1]);
    sigset_t pending;
    ASSERT_EQ(::sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "the signal was taken off";
}

TEST_F(OutputFileTest, ReadOnlyFileIsNotReplacedBehindItsBack) {
    // Skipped for root; the suite runs it once more as nobody (see the next test).
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write any file";
    }
    const std::string target = m_dir.file("out.txt");
    writeBytes(target, "old");
    testing::fs::permissions(target, testing::fs::perms::owner_read);
    OutputFile file = OutputFile::open(target.c_str(), OutputFile::Mode::Replace);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(readBytes(target), "old");
}

// Permission tests: root may write any file and any directory, so these skip for root; the
// suite runs them once more as the user nobody (tests/support/as-nobody, from CTest).
TEST_F(OutputFileTest, ReadOnlyDirectoryAppendsInPlace) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write any directory";
    }
    const std::string dir = m_dir.file("locked");
    testing::fs::create_directory(dir);
    const std::string target = dir + "/out.txt";
    writeBytes(target, "old");
    const ino_t before = inodeOf(target);
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    {
        OutputFile undone = OutputFile::open(target.c_str(), OutputFile::Mode::Append);
        ASSERT_TRUE(undone.isOpen());
        ASSERT_TRUE(undone.write("new\r\n", 5));
    }
    EXPECT_EQ(readBytes(target), "old");
    {
        // A stop request (a stop signal) after some bytes went in place: cut back at commit.
        RunControl control;
        OutputFile stopped =
            OutputFile::open(target.c_str(), OutputFile::Mode::Append, randomTempSalt, &control);
        ASSERT_TRUE(stopped.isOpen());
        ASSERT_TRUE(stopped.write("new\r\n", 5));
        control.stopRequested.store(true);
        EXPECT_FALSE(stopped.write("more\r\n", 6));
        EXPECT_FALSE(stopped.commit());
        EXPECT_EQ(readBytes(target), "old");
    }
    OutputFile file = OutputFile::open(target.c_str(), OutputFile::Mode::Append);
    ASSERT_TRUE(file.isOpen());
    ASSERT_TRUE(file.write("new\r\n", 5));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(readBytes(target), "old\r\nnew\r\n");
    EXPECT_EQ(inodeOf(target), before);
    EXPECT_FALSE(OutputFile::open(target.c_str(), OutputFile::Mode::Replace).isOpen())
        << "replacing needs a writable directory";
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(testing::fs::directory_iterator(dir)->path().filename(), "out.txt");
}

}  // namespace
}  // namespace quillmere
