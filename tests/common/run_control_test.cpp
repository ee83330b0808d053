// RunControl as the readers use it: the input sizes of a run's total, the bytes a LineReader
// counts, and where a stop request ends a read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/LineReader.h"
#include "common/Narrow.h"
#include "common/RunControl.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

class RunControlTest : public ::testing::Test {
protected:
    testing::ScratchDir m_dir;
};

// `lines` lines of 26 bytes each.
std::string linesOf(std::size_t lines) {
    std::string bytes;
    for (std::size_t i = 0; i < lines; ++i) {
        bytes += "Caption:10.0.0.0-10.0.0.9\n";
    }
    return bytes;
}

TEST_F(RunControlTest, TotalCountsRegularFilesOnly) {
    const std::string a = m_dir.write("a.txt", std::string(1000, 'a'));
    const std::string b = m_dir.write("b\xFF.txt", std::string(234, 'b'));
    const std::vector<std::u16string> paths = {
        fromNarrowBytes(a),
        fromNarrowBytes(b),                             // a name that is not UTF-8
        fromNarrowBytes(m_dir.file("missing.txt")),     // adds 0
        fromNarrowBytes(m_dir.path().string()),         // a directory adds 0
        u"/dev/null",                                   // a device adds 0
        std::u16string(u"bad\xD800name"),               // cannot be converted: 0
    };
    EXPECT_EQ(inputSizeTotal(paths), 1234u);

    RunControl control;
    control.bytesTotal = 10;
    addInputSizes(&control, paths);
    EXPECT_EQ(control.bytesTotal.load(), 1244u) << "added to what is there";
    addInputSizes(nullptr, paths);  // nobody watches: nothing happens
}

TEST_F(RunControlTest, ReaderCountsEveryByteItReads) {
    // More than one block of the reader, and a last line without a line feed.
    const std::string bytes = linesOf(30000) + "tail";
    const std::string path = m_dir.write("big.txt", bytes);
    RunControl control;
    const InputFile file = InputFile::open(path.c_str());
    ASSERT_TRUE(file.isOpen());
    LineReader reader(file, &control);
    std::string_view text;
    std::size_t pieces = 0;
    LineReader::Status status;
    while ((status = reader.next(text)) == LineReader::Status::Piece) {
        ++pieces;
    }
    EXPECT_EQ(status, LineReader::Status::End);
    EXPECT_EQ(pieces, 30001u);
    EXPECT_EQ(control.bytesDone.load(), bytes.size());
    EXPECT_FALSE(control.stopped.load()) << "only the jobs say that they stopped";
}

TEST_F(RunControlTest, StopBeforeTheFirstBlockReadsNothing) {
    const std::string path = m_dir.write("small.txt", linesOf(3));
    RunControl control;
    control.stopRequested = true;
    const InputFile file = InputFile::open(path.c_str());
    LineReader reader(file, &control);
    std::string_view text;
    EXPECT_EQ(reader.next(text), LineReader::Status::Stopped);
    EXPECT_EQ(reader.next(text), LineReader::Status::Stopped) << "and stays stopped";
    EXPECT_EQ(control.bytesDone.load(), 0u);
}

TEST_F(RunControlTest, StopTakesEffectAtTheNextBlock) {
    const std::string bytes = linesOf(40000);  // about four blocks
    const std::string path = m_dir.write("big.txt", bytes);
    RunControl control;
    const InputFile file = InputFile::open(path.c_str());
    LineReader reader(file, &control);
    std::string_view text;
    ASSERT_EQ(reader.next(text), LineReader::Status::Piece);
    const std::uint64_t firstBlock = control.bytesDone.load();
    ASSERT_GT(firstBlock, 0u);
    ASSERT_LT(firstBlock, bytes.size());
    control.stopRequested = true;
    // The pieces of the block in hand still come; the next block is never read.
    std::size_t more = 0;
    LineReader::Status status;
    while ((status = reader.next(text)) == LineReader::Status::Piece) {
        ++more;
    }
    EXPECT_EQ(status, LineReader::Status::Stopped);
    EXPECT_GT(more, 0u);
    EXPECT_LT(more + 1, 40000u);
    EXPECT_EQ(control.bytesDone.load(), firstBlock) << "no read after the request";
}

TEST(RunControl, NullControlIsNeverStopped) {
    EXPECT_FALSE(stopRequested(nullptr));
    addBytesDone(nullptr, 5);
    markStopped(nullptr);
    RunControl control;
    EXPECT_FALSE(stopRequested(&control));
    control.stopRequested = true;
    EXPECT_TRUE(stopRequested(&control));
}

}  // namespace
}  // namespace quillmere
