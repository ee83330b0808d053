#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/OutputFile.h"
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

class OutputFileTest : public ::testing::Test {
protected:
    ScratchDir m_dir;
};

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
    writeBytes(m_dir.file(planted), "someone else's");

    OutputFile file = OutputFile::open(target.c_str(), OutputFile::Mode::Replace, saltsFrom({7}));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(readBytes(target), "old");
    EXPECT_EQ(readBytes(m_dir.file(planted)), "someone else's");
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

TEST_F(OutputFileTest, DevicesAreWrittenInPlace) {
    for (const OutputFile::Mode mode : {OutputFile::Mode::Replace, OutputFile::Mode::Append}) {
        OutputFile null = OutputFile::open("/dev/null", mode);
        ASSERT_TRUE(null.isOpen());
        EXPECT_TRUE(null.write("x", 1));
        EXPECT_TRUE(null.commit());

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

TEST_F(OutputFileTest, ReadOnlyFileIsNotReplacedBehindItsBack) {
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

}  // namespace
}  // namespace quillmere
