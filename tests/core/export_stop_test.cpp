// Stopping an export: wherever the stop lands (before the run, while an input is read, before
// the output is made final), the output is exactly as it was, no temporary file stays, and the
// pane says that the run stopped. A run that is not stopped counts its bytes and gives the bytes
// it gives without a control.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/Narrow.h"
#include "common/RunControl.h"
#include "common/Texts.h"
#include "core/ExportJob.h"
#include "core/store/ListLoader.h"
#include "core/output/ListWriter.h"
#include "io_test_files.h"
#include "tests/support/StringSink.h"

namespace quillmere {
namespace {

using testing::addRecord;
using testing::readBytes;
using testing::ScratchDir;
using testing::StringSink;

// An input of many records: several blocks of the reader and of the writer.
std::string manyRecords(std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes += "Caption " + std::to_string(i) + ":10." + std::to_string(i % 250) + ".0.0-10." +
                 std::to_string(i % 250) + ".0.255\n";
    }
    return bytes;
}

class ExportStopTest : public ::testing::Test {
protected:
    ExportJobInput input(const std::vector<std::string>& inputs, const std::string& output,
                         bool append) {
        ExportJobInput in;
        in.options.appendOutput = append;
        for (const std::string& path : inputs) {
            in.inputPaths.push_back(fromNarrowBytes(path));
        }
        in.outputPath = fromNarrowBytes(output);
        return in;
    }

    ScratchDir m_dir;
};

TEST_F(ExportStopTest, StopBeforeTheRunChangesNoOutput) {
    const std::string in = m_dir.write("in.txt", manyRecords(100));
    struct Case {
        const char* name;
        bool append;
        std::optional<std::string> before;  // nothing: there is no output file yet
    };
    const Case cases[] = {
        {"replace an existing file", false, "kept\r\n"},
        {"append to an existing file", true, "kept\r\n"},
        {"replace a missing file", false, std::nullopt},
        {"append to a missing file", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one directory, so the output of the case before is removed first;
        // otherwise the first missing-file case would start with the "kept" file of the append
        // case.
        const std::string out = m_dir.file("out.txt");
        ::unlink(out.c_str());
        if (c.before) {
            m_dir.write("out.txt", *c.before);
        }
        // Taken after the input and any old output are in place, so the later comparison shows a
        // leftover temporary file as well as an output that should not exist.
        const std::vector<std::string> namesBefore = m_dir.names();
        RunControl control;
        control.stopRequested = true;
        StringSink sink;
        EXPECT_FALSE(runExportJob(input({in}, out, c.append), sink, &control));
        EXPECT_EQ(sink.calls, std::vector<std::u16string>{u"<show>"}) << "one showResult alone";
        EXPECT_EQ(sink.text, u"[Stopped] the output file was not changed");
        EXPECT_TRUE(control.stopped.load());
        // In the missing-file cases c.before holds nothing, which is not equal to an empty string,
        // so even creating a file of zero bytes fails the case.
        EXPECT_EQ(readBytes(out), c.before);
        EXPECT_EQ(m_dir.names(), namesBefore) << "no temporary file stays";
    }
}

TEST_F(ExportStopTest, StopWhileAnInputIsReadChangesNoOutput) {
    // The input is a pipe fed in two parts; the stop comes once the first part has been read.
    const std::string bytes = manyRecords(3000);
    // The 3000 records make 107,250 bytes: 40,960 go first and 66,290 are left for the second
    // write. The cut takes no notice of line ends.
    const std::string first = bytes.substr(0, 40 * 1024);
    const std::string second = bytes.substr(first.size());
    const std::string fifo = m_dir.file("in.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string out = m_dir.write("out.txt", "kept\r\n");
    RunControl control;
    // A second thread has to feed the pipe, because opening a FIFO for writing waits until
    // runExportJob opens it for reading on the test's own thread.
    std::thread feeder([&] {
        // A stopped run may close the pipe while the second part is being written. With SIGPIPE
        // blocked in this thread that write fails with EPIPE instead of ending the test process.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
        // Waiting for the write alone would not do: it returns once the bytes are in the pipe,
        // while bytesDone shows that the run has taken them.
        while (control.bytesDone.load() < first.size()) {
            std::this_thread::yield();
        }
        // The flag is set before more bytes are sent, so a reader waiting on the pipe wakes up
        // with the stop already requested.
        control.stopRequested = true;
        [[maybe_unused]] const ssize_t ignored = ::write(fd, second.data(), second.size());
        ::close(fd);
    });
    StringSink sink;
    EXPECT_FALSE(runExportJob(input({fifo}, out, false), sink, &control));
    feeder.join();
    EXPECT_EQ(sink.text, u"[Stopped] the output file was not changed");
    EXPECT_TRUE(control.stopped.load());
    EXPECT_EQ(readBytes(out), "kept\r\n");
    EXPECT_EQ(m_dir.names(), (std::vector<std::string>{"in.fifo", "out.txt"}));
}

TEST_F(ExportStopTest, WriterStoppedBeforeCommitLeavesTheOutput) {
    RangeStore store;
    for (int i = 0; i < 20000; ++i) {  // several blocks of the writer
        addRecord(store, "A caption of some length " + std::to_string(i),
                  makeRange(0x0A000000u + static_cast<Address>(i), 0x0A000000u + 300000u));
    }
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "replace");
        const std::string out = m_dir.write("out.txt", "kept\r\n");
        RunControl control;
        control.stopRequested = true;
        EXPECT_FALSE(writeListFile(store, out.c_str(), append, &control));
        EXPECT_EQ(readBytes(out), "kept\r\n");
        EXPECT_EQ(m_dir.names(), std::vector<std::string>{"out.txt"});
        EXPECT_FALSE(control.stopped.load()) << "the job, not the writer, reports the stop";
    }
}

TEST_F(ExportStopTest, LoaderStopsAtTheNextBlock) {
    const std::string in = m_dir.write("in.txt", manyRecords(100));
    RunControl control;
    control.stopRequested = true;
    RangeStore store;
    // The test asks only that the status is not Done; the empty store then shows that not even the
    // first of the 100 records was taken.
    EXPECT_NE(loadListFile(in.c_str(), store, &control), ReadStatus::Done);
    EXPECT_EQ(store.recordCount(), 0);
}

TEST_F(ExportStopTest, FinishedRunCountsItsBytesAndWritesTheSameOutput) {
    const std::string a = m_dir.write("a.txt", manyRecords(5000));
    const std::string b = m_dir.write("b.txt", "x:1.2.3.4-1.2.3.9\n");
    StringSink plainSink;
    // The run without a control gives the reference text and bytes, so it must succeed before the
    // watched run can be compared with it.
    ASSERT_TRUE(runExportJob(input({a, b}, m_dir.file("plain.txt"), false), plainSink));
    RunControl control;
    StringSink sink;
    ASSERT_TRUE(runExportJob(input({a, b}, m_dir.file("watched.txt"), false), sink, &control));
    EXPECT_EQ(sink.text, plainSink.text);
    EXPECT_EQ(readBytes(m_dir.file("watched.txt")), readBytes(m_dir.file("plain.txt")));
    // With two inputs the expected count is a sum, so a counter that starts again for the second
    // file would give 18 and fail.
    const std::uint64_t size = readBytes(a)->size() + readBytes(b)->size();
    EXPECT_EQ(control.bytesTotal.load(), size);
    EXPECT_EQ(control.bytesDone.load(), size);
    EXPECT_FALSE(control.stopped.load());
}

}  // namespace
}  // namespace quillmere
