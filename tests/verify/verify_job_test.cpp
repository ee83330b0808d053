// runVerifyJob: the report byte for byte, the order and cut of the sink calls, and the result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "common/ChunkReader.h"
#include "common/ResultSink.h"
#include "common/RunControl.h"
#include "common/Threads.h"
#include "tests/support/StringSink.h"
#include "tests/verify/verify_test_files.h"
#include "verify/VerifyJob.h"

namespace quillmere {
namespace {

using testing::StringSink;

std::u16string utf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

class VerifyJobTest : public testing::ScratchFolderTest {
protected:
    // Runs the job on `paths`; returns its result, the sink keeps the report.
    bool run(const std::vector<std::string>& paths) {
        std::vector<std::u16string> wide;
        for (const std::string& path : paths) {
            wide.push_back(utf16(path));
        }
        return runVerifyJob(wide, sink);
    }

    StringSink sink;
};

TEST_F(VerifyJobTest, ReportOfErrorsNoErrorAndMissingFile) {
    const std::string first = write("first.txt",
                                    "a:1.2.3.4-1.2.3.5\n"
                                    "b:1.2.3.4-1.2.3.5\n"
                                    "c:1.2.3.4 1.2.3.5\n"
                                    "d:1.2.3.4-1.2.3.5\n"
                                    "e:1.2.3.0/24\n"
                                    "# comment\n"
                                    "g:9.9.9.9-1.2.3.4\n");
    const std::string second = write("second.txt", "Some range:1.2.3.4-1.2.3.255\n");
    const std::string third = folder() + "/missing.txt";
    EXPECT_FALSE(run({first, second, third}));
    const std::u16string expected = utf16(first) + u" : following error was found\r\n" +
                                    u"[ Line 3 ] Syntax error\r\n"
                                    u"[ Line 5 ] Syntax error (auto repair possible)\r\n"
                                    u"[ Line 7 ] Illegal IP address\r\n"
                                    u"\r\n" +
                                    utf16(second) + u" : no error\r\n\r\n" + utf16(third) +
                                    u" : failed to read file\r\n\r\n";
    EXPECT_EQ(sink.text, expected);
    // One clear, then the path, the status, each finding line with its CR LF in front, and the
    // blank line, each its own append.
    const std::vector<std::u16string> calls = {
        u"<clear>",
        utf16(first),
        u" : following error was found",
        u"\r\n[ Line 3 ] Syntax error",
        u"\r\n[ Line 5 ] Syntax error (auto repair possible)",
        u"\r\n[ Line 7 ] Illegal IP address",
        u"\r\n\r\n",
        utf16(second),
        u" : no error",
        u"\r\n\r\n",
        utf16(third),
        u" : failed to read file",
        u"\r\n\r\n",
    };
    EXPECT_EQ(sink.calls, calls);
}

TEST_F(VerifyJobTest, EmptyListClearsThePaneAndPasses) {
    sink.text = u"old text";
    EXPECT_TRUE(run({}));
    EXPECT_EQ(sink.calls, std::vector<std::u16string>{u"<clear>"});
    EXPECT_EQ(sink.text, u"");
}

struct ResultCase {
    const char* name;
    std::string bytes;
    bool passes;
    std::u16string report;  // after the path
};

TEST_F(VerifyJobTest, ResultAndReportPerFile) {
    std::string forty;
    std::u16string fortyLines;
    for (int line = 1; line <= 40; ++line) {
        forty += "1.2.3.4 5.6.7.8\n";
        fortyLines += u"\r\n[ Line " + utf16(std::to_string(line)) + u" ] Syntax error";
    }
    const ResultCase cases[] = {
        {"valid file", "Some range:1.2.3.4-1.2.3.255\n", true, u" : no error\r\n\r\n"},
        {"empty file", "", true, u" : no error\r\n\r\n"},
        {"repairable findings only pass", "1.2.3.4-5.6.7.8\nx:1.2.3.0/24\n", true,
         u" : following error was found\r\n[ Line 1 ] Syntax error (auto repair possible)\r\n"
         u"[ Line 2 ] Syntax error (auto repair possible)\r\n\r\n"},
        {"one illegal address fails", "x:1.2.3.4-5.6.7.256\n", false,
         u" : following error was found\r\n[ Line 1 ] Illegal IP address\r\n\r\n"},
        {"40 bad lines", forty, false, u" : following error was found" + fortyLines + u"\r\n\r\n"},
        {"line numbers count reads after a long line",
         std::string(1500, '#') + "\n1.2.3.4 5.6.7.8\n", false,
         u" : following error was found\r\n[ Line 3 ] Syntax error\r\n\r\n"},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("list.txt", c.bytes);
        sink = StringSink{};
        EXPECT_EQ(run({path}), c.passes);
        EXPECT_EQ(sink.text, utf16(path) + c.report);
    }
}

// Each of these is reported as unreadable and counts as a failure; the next file is still
// checked, and its findings start from line 1 of their own.
TEST_F(VerifyJobTest, UnreadableFilesFailAndTheJobGoesOn) {
    const std::string good = write("good.txt", "x:1.2.3.4 5.6.7.8\n");
    const std::u16string goodReport =
        utf16(good) + u" : following error was found\r\n[ Line 1 ] Syntax error\r\n\r\n";
    struct Case {
        const char* name;
        std::u16string path;
    };
    const Case cases[] = {
        {"missing file", utf16(folder() + "/missing.txt")},
        {"directory", utf16(folder())},
        {"empty path", u""},
        {"read error", u"/proc/self/mem"},
        // A lone surrogate has no narrow form: the path cannot be converted.
        {"path that cannot be converted", u"list\xD800.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink = StringSink{};
        const std::vector<std::u16string> paths = {c.path, utf16(good)};
        EXPECT_FALSE(runVerifyJob(paths, sink));
        EXPECT_EQ(sink.text, c.path + u" : failed to read file\r\n\r\n" + goodReport);
    }
}

TEST_F(VerifyJobTest, FindingsDoNotCarryOverToTheNextFile) {
    const std::string bad = write("bad.txt", "1.2.3.4/24\n1.2.3.4/24\n");
    const std::string good = write("good.txt", "x:1.2.3.4-5.6.7.8\n");
    EXPECT_TRUE(run({bad, good, bad}));
    const std::u16string badReport =
        utf16(bad) +
        u" : following error was found\r\n[ Line 1 ] Syntax error (auto repair possible)\r\n"
        u"[ Line 2 ] Syntax error (auto repair possible)\r\n\r\n";
    EXPECT_EQ(sink.text, badReport + utf16(good) + u" : no error\r\n\r\n" + badReport);
}

TEST_F(VerifyJobTest, PathsAreReportedAsGivenInTheirOrder) {
    write("l\xC3\xA9st.txt", "x:1.2.3.4-5.6.7.8\n");
    const std::u16string wide = utf16(folder()) + u"/l\u00E9st.txt";
    const std::vector<std::u16string> paths = {wide, wide};
    EXPECT_TRUE(runVerifyJob(paths, sink));
    EXPECT_EQ(sink.text, wide + u" : no error\r\n\r\n" + wide + u" : no error\r\n\r\n");
}

// A stop asked for while the report grows: the sink requests it when it is handed the text
// `trigger`, as a window's Stop would arrive between two pane writes.
class StoppingSink : public StringSink {
public:
    StoppingSink(RunControl& control, std::u16string trigger)
        : m_control(control), m_trigger(std::move(trigger)) {}
    void appendResult(std::u16string_view more) override {
        StringSink::appendResult(more);
        if (more.find(m_trigger) != std::u16string_view::npos) {
            m_control.stopRequested = true;
        }
    }

private:
    RunControl& m_control;
    std::u16string m_trigger;
};

TEST_F(VerifyJobTest, StopBeforeTheStartReportsOnlyTheStop) {
    const std::string good = write("good.txt", "x:1.2.3.4-5.6.7.8\n");
    RunControl control;
    control.stopRequested = true;
    const std::vector<std::u16string> paths = {utf16(good)};
    EXPECT_FALSE(runVerifyJob(paths, sink, &control));
    EXPECT_EQ(sink.text, u"[Stopped] the report above is incomplete\r\n");
    EXPECT_TRUE(control.stopped.load());
}

TEST_F(VerifyJobTest, StopBetweenFilesKeepsTheFilesBefore) {
    const std::string a = write("a.txt", "1.2.3.4/24\n");
    const std::string b = write("b.txt", "x:1.2.3.4-5.6.7.8\n");
    RunControl control;
    StoppingSink stopping(control, u" : following error was found");
    const std::vector<std::u16string> paths = {utf16(a), utf16(b)};
    EXPECT_FALSE(runVerifyJob(paths, stopping, &control)) << "a repairable line alone, but stopped";
    EXPECT_EQ(stopping.text,
              utf16(a) +
                  u" : following error was found\r\n[ Line 1 ] Syntax error (auto repair possible)"
                  u"\r\n\r\n[Stopped] the report above is incomplete\r\n");
    EXPECT_TRUE(control.stopped.load());
    EXPECT_EQ(control.bytesTotal.load(), 11u + 18u) << "both inputs were counted at the start";
}

TEST_F(VerifyJobTest, StopInsideAFileShowsItsFindingsSoFar) {
    // The file is a pipe fed in two parts, and the stop comes between them: once the job has read
    // the first part, so that it stops inside the file, with the first part's findings in hand.
    const std::string line = "Loose:1,2,3,4-1,2,3,9\n";
    std::string first;
    while (first.size() + line.size() <= 48 * 1024) {
        first += line;
    }
    const std::string second = line + line + line;
    const std::string fifo = folder() + "/loose.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string after = write("after.txt", "x:1.2.3.4-5.6.7.8\n");
    RunControl control;
    std::thread feeder([&] {
        // The job may stop and close its end before the second part: a failed write, not a signal.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // The first part goes in two writes, and the stop only once the job has read the second:
        // a read that a stop overtakes is not judged, but the one before it has been by then.
        std::size_t begin = 0;
        for (const std::size_t end : {first.size() - 3 * line.size(), first.size()}) {
            EXPECT_EQ(::write(fd, first.data() + begin, end - begin),
                      static_cast<ssize_t>(end - begin));
            while (control.bytesDone.load() < end) {
                std::this_thread::yield();
            }
            begin = end;
        }
        control.stopRequested = true;
        [[maybe_unused]] const ssize_t ignored = ::write(fd, second.data(), second.size());
        ::close(fd);
    });
    const std::vector<std::u16string> paths = {utf16(fifo), utf16(after)};
    EXPECT_FALSE(runVerifyJob(paths, sink, &control));
    feeder.join();
    EXPECT_TRUE(control.stopped.load());

    // The report of the whole file, from a regular file with the same bytes.
    const std::string whole = write("whole.txt", first + second);
    StringSink wholeSink;
    const std::vector<std::u16string> alone = {utf16(whole)};
    ASSERT_TRUE(runVerifyJob(alone, wholeSink)) << "repairable findings only";
    const std::u16string wholeReport = utf16(fifo) + wholeSink.text.substr(utf16(whole).size());

    const std::u16string stopLine = u"\r\n[Stopped] the report above is incomplete\r\n";
    const std::u16string& got = sink.text;
    ASSERT_GT(got.size(), stopLine.size());
    ASSERT_EQ(got.substr(got.size() - stopLine.size()), stopLine) << "the stop ends the report";
    const std::u16string shown = got.substr(0, got.size() - stopLine.size());
    EXPECT_EQ(wholeReport.substr(0, shown.size()), shown) << "a cut of the whole report";
    EXPECT_TRUE(wholeReport.substr(shown.size()).starts_with(u"\r\n[ Line "))
        << "cut at the end of a finding, before the findings of the part not read";
    EXPECT_NE(shown.find(u"[ Line 1 ] Syntax error (auto repair possible)"), std::u16string::npos)
        << "the findings so far are shown";
    EXPECT_EQ(got.find(utf16(after)), std::u16string::npos) << "the next file is not read";
}

// Several regular files are checked at once on many threads: the report and its sink calls are
// those of one thread checking them one after another, across chunk ends too.
TEST_F(VerifyJobTest, FilesCheckedAtOnceReportAsOneAfterAnother) {
    std::string many;
    for (int line = 0; line < 3000; ++line) {
        many += line % 7 == 0 ? "1.2.3.4 5.6.7.8\n" : "x:1.2.3.4-5.6.7." + std::to_string(line % 300) + "\n";
    }
    const std::vector<std::u16string> paths = {
        utf16(write("many.txt", many)), utf16(write("empty.txt", "")),
        utf16(write("long.txt", std::string(5000, '#') + "\n1.2.3.4/24\n")),
        utf16(write("good.txt", "x:1.2.3.4-5.6.7.8\n")), utf16(write("many.txt", many))};
    const ChunkBytesForTests chunks(512);
    StringSink alone;
    const bool passedAlone = RunThreads(1).run([&] { return runVerifyJob(paths, alone); });
    EXPECT_FALSE(passedAlone);
    EXPECT_EQ(RunThreads(4).run([&] { return runVerifyJob(paths, sink); }), passedAlone);
    EXPECT_EQ(sink.calls, alone.calls);
}

// A stop while several files are checked at once: the report is the whole report cut after the
// files that were done, or inside the first that was not, at the end of its path or of a finding,
// and then the stop line.
TEST_F(VerifyJobTest, StopWhileFilesAreCheckedAtOnceCutsTheReport) {
    std::string many;
    for (int line = 0; line < 20000; ++line) {
        many += line % 5 == 0 ? "1.2.3.4 5.6.7.8\n" : "x:1.2.3.4-5.6.7.8\n";
    }
    std::vector<std::u16string> paths;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        paths.push_back(utf16(write(name, many)));
    }
    const ChunkBytesForTests chunks(1024);
    StringSink whole;
    ASSERT_FALSE(RunThreads(4).run([&] { return runVerifyJob(paths, whole); }));
    RunControl control;
    std::thread stopper([&] {
        while (control.bytesDone.load() < 2 * many.size() && !control.stopped.load()) {
            std::this_thread::yield();
        }
        control.stopRequested = true;
    });
    const bool passed = RunThreads(4).run([&] { return runVerifyJob(paths, sink, &control); });
    stopper.join();
    EXPECT_FALSE(passed);
    const std::u16string& got = sink.text;
    if (got == whole.text) {
        return;  // every check was done before the stop was seen
    }
    EXPECT_TRUE(control.stopped.load());
    const std::u16string stopLine = u"[Stopped] the report above is incomplete\r\n";
    ASSERT_GT(got.size(), stopLine.size());
    ASSERT_EQ(got.substr(got.size() - stopLine.size()), stopLine) << "the stop ends the report";
    std::u16string shown = got.substr(0, got.size() - stopLine.size());
    if (!shown.empty() && !shown.ends_with(u"\r\n\r\n")) {
        ASSERT_TRUE(shown.ends_with(u"\r\n"));
        shown.resize(shown.size() - 2);  // the line break before the stop line, inside a file
        // A file that was stopped before its first chunk shows its path alone.
        const std::u16string rest = whole.text.substr(shown.size());
        EXPECT_TRUE(rest.starts_with(u"\r\n") || rest.starts_with(u" : following error was found"))
            << "cut at the end of a finding or of a path";
    }
    EXPECT_EQ(whole.text.substr(0, shown.size()), shown) << "a cut of the whole report";
}

TEST_F(VerifyJobTest, ControlCountsTheBytesOfAFinishedRun) {
    const std::string a = write("a.txt", "x:1.2.3.4-5.6.7.8\n");
    const std::string b = write("b.txt", "bad\nbad\n");
    RunControl control;
    const std::vector<std::u16string> paths = {utf16(a), utf16(b), u"/no/such/file"};
    StringSink plain;
    EXPECT_FALSE(runVerifyJob(paths, plain));
    EXPECT_FALSE(runVerifyJob(paths, sink, &control));
    EXPECT_EQ(sink.text, plain.text) << "the same report with a control";
    EXPECT_EQ(control.bytesTotal.load(), 26u);
    EXPECT_EQ(control.bytesDone.load(), 26u);
    EXPECT_FALSE(control.stopped.load());
}

}  // namespace
}  // namespace quillmere
