// The command line's progress bar: when it shows, what its line says, and that a run with
// --progress draws it on stderr and erases it, while the default and --no-progress leave stderr
// alone when it is not a terminal; stdout is the same in every case.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/Progress.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;

// Always and Never settle the answer alone. Auto needs a terminal, enough elapsed time and no
// report on that terminal, so each Auto row that expects false fails just one of the three.
TEST(ProgressShows, TerminalAndDurationOrForced) {
    struct Case {
        const char* name;
        ProgressMode mode;
        bool terminal;
        std::chrono::milliseconds elapsed;
        bool shows;
        // The default lets rows leave the field out; only the last two set it.
        bool reportOnTerminal = false;
    };
    // The time limit is inclusive: exactly 1000 ms shows the bar, 300 ms does not. The last two
    // rows differ in outcome because a streamed report hides an Auto bar but not a forced one.
    const Case cases[] = {
        {"terminal, short run", ProgressMode::Auto, true, 300ms, false},
        {"terminal, over a second", ProgressMode::Auto, true, 1000ms, true},
        {"no terminal, long run", ProgressMode::Auto, false, 60000ms, false},
        {"--progress, no terminal", ProgressMode::Always, false, 0ms, true},
        {"--no-progress, terminal", ProgressMode::Never, true, 60000ms, false},
        {"report streamed to the terminal", ProgressMode::Auto, true, 60000ms, false, true},
        {"--progress beside a streamed report", ProgressMode::Always, true, 0ms, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressSettings settings;
        settings.mode = c.mode;
        settings.errIsTerminal = c.terminal;
        settings.reportOnTerminal = c.reportOnTerminal;
        EXPECT_EQ(progressShows(settings, c.elapsed), c.shows);
    }
}

// The time left is the remaining bytes over the average rate: 12 MiB in 2 s is 6 MiB/s, so the
// other 24 MiB take 4 s. It is left out when the work is done, the total is unknown or nothing has
// been read.
TEST(ProgressLine, BytesRateAndTimeLeft) {
    const std::uint64_t mib = 1024 * 1024;
    struct Case {
        const char* name;
        std::uint64_t done;
        // Zero means the total is unknown, which drops the bar, the percentage and the time left.
        std::uint64_t total;
        double seconds;
        int width;
        std::string line;
    };
    // The bar takes the columns the text leaves, rounded down when filled: at width 80 it has 26
    // cells, and a third of them fills 8. It stops at 40 cells in the 100-column row, though 57
    // would fit. At width 40 the text needs 35 columns, so there is no bar.
    const Case cases[] = {
        {"a third, two seconds", 12 * mib, 36 * mib, 2.0, 80,
         "[########..................]   33 %  12.0 MiB of 36.0 MiB  6.0 MiB/s  0:04 left"},
        {"done", 36 * mib, 36 * mib, 4.0, 100,
         "[########################################]  100 %  36.0 MiB of 36.0 MiB  9.0 MiB/s"},
        {"unknown total", 5000, 0, 1.0, 80, "4.9 KiB  4.9 KiB/s"},
        {"narrow terminal: no bar", 1, 2, 1.0, 40, " 50 %  1 B of 2 B  1 B/s  0:01 left"},
        {"nothing read yet", 0, 100, 0.0, 60, "[.............................]    0 %  0 B of 100 B  0 B/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = progressLine(c.done, c.total, c.seconds, c.width);
        EXPECT_EQ(line, c.line);
        // Strictly less keeps the last column free, as a full row can make a terminal wrap, and a
        // carriage return would then not reach the start of the line. The first case is 79
        // characters at width 80.
        EXPECT_LT(line.size(), static_cast<std::size_t>(c.width)) << "fits the terminal";
    }
}

// Only reading shows bytes and a rate; the other phases give the share and the time left, such as
// 40 of 100 in 2 s, which leaves 3 s.
TEST(PhaseProgressLine, NamesThePhase) {
    constexpr std::uint64_t mib = 1024 * 1024;
    struct Case {
        const char* name;
        RunPhase phase;
        std::uint64_t done;
        std::uint64_t total;
        double seconds;
        int width;
        std::string line;
    };
    // The phase name counts towards the width: the reading row is the 79-character byte line plus
    // "reading ", 87 in 88 columns. With a total of 0 only the name remains.
    const Case cases[] = {
        {"reading: the bytes", RunPhase::Reading, 12 * mib, 36 * mib, 2.0, 88,
         "reading [########..................]   33 %  12.0 MiB of 36.0 MiB  6.0 MiB/s  0:04 left"},
        {"sorting: the share and the time left", RunPhase::Sorting, 40, 100, 2.0, 50,
         "sorting [########.............]   40 %  0:03 left"},
        {"removing duplicates", RunPhase::RemovingDuplicates, 1, 4, 1.0, 60,
         "removing duplicates [####...............]   25 %  0:03 left"},
        {"writing, done", RunPhase::Writing, 10, 10, 1.0, 40,
         "writing [######################]  100 %"},
        {"writing, unknown total", RunPhase::Writing, 10, 0, 1.0, 40, "writing"},
        {"narrow: no bar", RunPhase::Sorting, 1, 2, 1.0, 28, "sorting   50 %  0:01 left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = phaseProgressLine(c.phase, c.done, c.total, c.seconds, c.width);
        EXPECT_EQ(line, c.line);
        EXPECT_LT(line.size(), static_cast<std::size_t>(c.width)) << "fits the terminal";
    }
}

// Runs the command line inside the test process with both outputs captured apart, so a bar on
// stderr cannot hide in the report. With the default streams stderr counts as no terminal.
class ProgressRunTest : public ::testing::Test {
protected:
    struct Outcome {
        int status;
        std::string out;
        std::string err;
    };
    Outcome run(std::vector<std::string> args, const CliStreams& streams = {}) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = runCli(args, out, err, nullptr, streams);
        return {status, out.str(), err.str()};
    }

    testing::ScratchDir m_dir;
};

TEST_F(ProgressRunTest, ForcedBarIsDrawnAndErasedDefaultAndNoProgressDrawNone) {
    std::string lines;
    for (int i = 0; i < 2000; ++i) {
        lines += "Entry " + std::to_string(i) + ":10.0.0.0-10.0.0.9\n";
    }
    const std::string list = m_dir.write("list.txt", lines);
    // This run is the baseline whose stdout the other two must match.
    const Outcome plain = run({"verify", list});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "") << "stderr is no terminal here";

    const Outcome none = run({"verify", "--no-progress", list}, CliStreams{true, 80});
    EXPECT_EQ(none.out, plain.out);
    EXPECT_EQ(none.err, "") << "--no-progress, even on a terminal";

    const Outcome forced = run({"verify", "--progress", list});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(forced.out, plain.out) << "the report is untouched";
    // Stops the test here if nothing was drawn, since front() on an empty string is undefined.
    ASSERT_FALSE(forced.err.empty());
    EXPECT_EQ(forced.err.front(), '\r');
    EXPECT_NE(forced.err.find("B/s"), std::string::npos) << forced.err;
    EXPECT_NE(forced.err.find("reading "), std::string::npos) << "the phase named";
    // Erased at the end: the last thing on the line is blank.
    const std::size_t lastReturn = forced.err.find_last_of('\r');
    EXPECT_EQ(lastReturn, forced.err.size() - 1);
    // The output should end in a return, blanks and a return. From the return before the last, the
    // first character that is not a space must be the last return itself.
    const std::size_t blankStart = forced.err.find_last_of('\r', lastReturn - 1);
    // Without a match, blankStart + 1 would wrap to 0 and the search would start at the wrong
    // place.
    ASSERT_NE(blankStart, std::string::npos);
    EXPECT_EQ(forced.err.find_first_not_of(' ', blankStart + 1), lastReturn);

    // The options go with export and verify-export too.
    const Outcome exported =
        run({"verify-export", "--no-progress", "-o", m_dir.file("out.txt"), list});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.err, "");
}

}  // namespace
}  // namespace quillmere
