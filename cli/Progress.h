// The command line's progress bar: one line on stderr, redrawn in place, with the run's phase
// (reading, sorting, removing duplicates, writing), while reading the input bytes done of the
// total, the rate and the time left, in the later phases their share done and the time left,
// taken from the run's RunControl.
//
// By default the bar is drawn only when stderr is a terminal that the report does not share, and
// only once the run has lasted about a second, so that short runs and logs never see it; --progress
// draws it from the start whatever stderr is, --no-progress never. A drawn bar is erased when the
// run ends, so that nothing of it stays in front of what follows. The bar's thread only reads the
// control and writes to its stream; nothing else writes to that stream while the bar lives. Tested
// by tests/cli/progress_test.cpp.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "common/RunControl.h"

namespace quillmere {

enum class ProgressMode {
    Auto,    // a terminal, and a run of more than the delay
    Always,  // --progress
    Never,   // --no-progress
};

struct ProgressSettings {
    ProgressMode mode = ProgressMode::Auto;
    bool errIsTerminal = false;
    int width = 80;  // the terminal's columns
    // The run writes its report to the terminal while it goes (a verification's report on a
    // standard output that is a terminal, or any report with "-o -"): by default no bar then,
    // whose line the report's lines would run into.
    bool reportOnTerminal = false;
    std::chrono::milliseconds delay{1000};
    std::chrono::milliseconds interval{200};
    // The bytes the whole run is expected to read where that is more than the control's total
    // so far (verify-export reads its inputs twice); the bar shows against the larger.
    std::uint64_t expectedTotal = 0;
};

// Whether the bar shows after `elapsed` of a run.
[[nodiscard]] bool progressShows(const ProgressSettings& settings,
                                 std::chrono::steady_clock::duration elapsed);

// One line of the bar, at most `width` columns, for `done` of `total` bytes after `seconds`:
// "[#######.............]  35 %  12.0 MiB of 34.3 MiB  24.0 MiB/s  0:01 left". A total of 0
// (inputs of unknown size) gives the bytes done and the rate only.
[[nodiscard]] std::string progressLine(std::uint64_t done, std::uint64_t total, double seconds,
                                       int width);

// The bar's line in `phase`, named in front: "reading " and progressLine of the bytes, or for a
// later phase its units `done` of `total` after `seconds` in it: "sorting [######....]  40 %
// 0:03 left", without the bar where it does not fit and with the name alone when `total` is 0.
[[nodiscard]] std::string phaseProgressLine(RunPhase phase, std::uint64_t done, std::uint64_t total,
                                            double seconds, int width);

// Draws the bar for `control` on `err` while it lives, naming the run's phase.
class ProgressBar {
public:
    ProgressBar(const RunControl& control, std::ostream& err, const ProgressSettings& settings);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

private:
    void run();
    void draw(const std::string& line);

    const RunControl& m_control;
    std::ostream& m_err;
    ProgressSettings m_settings;
    std::chrono::steady_clock::time_point m_start;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;          // under m_mutex
    std::size_t m_drawnWidth = 0;  // columns of the line on screen; 0 when none is
    std::thread m_thread;
};

}  // namespace quillmere
