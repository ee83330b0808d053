/*
 * Turns the counters of a running job into one status line that is redrawn in place. A thread
 * owned by ProgressBar loops in run: it reads the phase and the counts from the RunControl, asks
 * progressShows whether to draw, and gives draw the text built by phaseProgressLine, which leaves
 * the reading phase to progressLine. The text functions keep no state. The thread and the
 * destructor share m_done under m_mutex, while m_drawnWidth belongs to the thread until it has
 * been joined.
 */
#include "cli/Progress.h"

#include <algorithm>
#include <cstdio>

namespace quillmere {
namespace {

// "12.0 MiB": bytes in binary units, three significant figures or so.
std::string sizeText(double bytes) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // The bound of 4 keeps the index inside kUnits, so larger sizes stay in TiB. 12582912 bytes
    // are divided twice and give "12.0 MiB".
    while (bytes >= 1024.0 && unit < 4) {
        bytes /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}

// "1:05" or "1:02:05".
std::string durationText(double seconds) {
    // Adding 0.5 before the cut rounds to the nearest second: 64.6 becomes 65, shown as 1:05.
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

}  // namespace

bool progressShows(const ProgressSettings& settings, std::chrono::steady_clock::duration elapsed) {
    switch (settings.mode) {
        case ProgressMode::Always:
            return true;
        case ProgressMode::Never:
            return false;
        case ProgressMode::Auto:
            break;
    }
    // The delay is inclusive: with 1000 ms, the first redraw at or after one second shows the bar.
    return settings.errIsTerminal && !settings.reportOnTerminal && elapsed >= settings.delay;
}

std::string progressLine(std::uint64_t done, std::uint64_t total, double seconds, int width) {
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    std::string tail;
    if (total > 0) {
        // `done` may pass `total`; without the clamp the share would exceed 100 %.
        const std::uint64_t shown = std::min(done, total);
        char percent[16];
        std::snprintf(percent, sizeof percent, "%3d %%",
                      static_cast<int>(static_cast<double>(shown) * 100.0 /
                                       static_cast<double>(total)));
        tail = std::string("  ") + percent + "  " + sizeText(static_cast<double>(shown)) +
               " of " + sizeText(static_cast<double>(total));
    } else {
        tail = "  " + sizeText(static_cast<double>(done));
    }
    tail += "  " + sizeText(rate) + "/s";
    // The test for done < total also keeps the unsigned subtraction below from wrapping.
    if (total > 0 && rate > 0 && done < total) {
        tail += "  " + durationText(static_cast<double>(total - done) / rate) + " left";
    }
    // The bar takes what the numbers leave, between 10 and 40 columns; none on a narrow screen.
    const int barWidth = std::clamp(width - 1 - static_cast<int>(tail.size()) - 2, 0, 40);
    std::string line;
    // With 1 of 4 MiB after 0.5 s and 80 columns, the tail takes 49 characters, so the bar gets 80
    // - 1 - 49 - 2 = 28 columns, 7 of them filled. The clamp of `done` keeps `filled` within
    // barWidth; a negative rest would become a huge string length.
    if (barWidth >= 10 && total > 0) {
        const auto filled = static_cast<int>(static_cast<double>(std::min(done, total)) *
                                             barWidth / static_cast<double>(total));
        line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
               std::string(static_cast<std::size_t>(barWidth - filled), '.') + "]";
    }
    line += tail;
    if (line.starts_with("  ")) {
        line.erase(0, 2);
    }
    // One column stays free, because a line that fills the row may wrap, and '\r' returns only to
    // the start of the current row. A width of 0 or 1 means no cut.
    if (width > 1 && line.size() > static_cast<std::size_t>(width - 1)) {
        line.resize(static_cast<std::size_t>(width - 1));
    }
    return line;
}

std::string phaseProgressLine(RunPhase phase, std::uint64_t done, std::uint64_t total,
                              double seconds, int width) {
    const std::string name = phaseName(phase);
    const int rest = width - static_cast<int>(name.size()) - 1;
    std::string line;
    if (phase == RunPhase::Reading) {
        // When the name leaves no room, 0 turns off the inner cut and the one at the end of this
        // function does the work.
        line = name + " " + progressLine(done, total, seconds, rest > 1 ? rest : 0);
    } else {
        // The later phases count records or entries, not bytes: the share and the time left.
        std::string tail;
        if (total > 0) {
            const std::uint64_t shown = std::min(done, total);
            char percent[16];
            std::snprintf(
                percent, sizeof percent, "%3d %%",
                static_cast<int>(static_cast<double>(shown) * 100.0 / static_cast<double>(total)));
            tail = std::string("  ") + percent;
            const double rate = seconds > 0 ? static_cast<double>(shown) / seconds : 0.0;
            if (rate > 0 && shown < total) {
                tail += "  " + durationText(static_cast<double>(total - shown) / rate) + " left";
            }
        }
        const int barWidth = std::clamp(rest - 1 - static_cast<int>(tail.size()) - 2, 0, 40);
        line = name + " ";
        if (barWidth >= 10 && total > 0) {
            const auto filled = static_cast<int>(static_cast<double>(std::min(done, total)) *
                                                 barWidth / static_cast<double>(total));
            line += "[" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(barWidth - filled), '.') + "]";
        } else if (!tail.empty()) {
            // The name already ends in a space, so one of the tail's two leading spaces goes.
            tail.erase(0, 1);
        }
        line += tail;
        // With a total of 0 there is neither bar nor tail, and this leaves the bare name.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
    }
    if (width > 1 && line.size() > static_cast<std::size_t>(width - 1)) {
        line.resize(static_cast<std::size_t>(width - 1));
    }
    return line;
}

ProgressBar::ProgressBar(const RunControl& control, std::ostream& err,
                         const ProgressSettings& settings)
    : m_control(control),
      m_err(err),
      m_settings(settings),
      m_start(std::chrono::steady_clock::now()) {
    // No thread is started when no later redraw could show the bar; the destructor then finds
    // nothing to join.
    if (m_settings.mode != ProgressMode::Never &&
        (m_settings.mode == ProgressMode::Always || m_settings.errIsTerminal)) {
        m_thread = std::thread([this] { run(); });
    }
}

ProgressBar::~ProgressBar() {
    if (!m_thread.joinable()) {
        return;
    }
    {
        // Set under the mutex, so that the change cannot fall between the thread's look at m_done
        // and its wait, where the notification would be lost.
        const std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_all();
    m_thread.join();
    if (m_drawnWidth > 0) {
        // Erased, so that what follows starts on a clean line.
        m_err << '\r' << std::string(m_drawnWidth, ' ') << '\r';
        m_err.flush();
    }
}

void ProgressBar::draw(const std::string& line) {
    m_err << '\r' << line;
    // A 60-character line after one of 70 gets 10 spaces to cover the old end, then is written
    // again so that the cursor stands behind its text.
    if (line.size() < m_drawnWidth) {
        // Spaces rather than an escape sequence: the stream need not be a terminal.
        m_err << std::string(m_drawnWidth - line.size(), ' ') << '\r' << line;
    }
    m_err.flush();
    m_drawnWidth = std::max(m_drawnWidth, line.size());
}

void ProgressBar::run() {
    // The lock is held except during the wait below, so the destructor lets a drawing in progress
    // finish.
    std::unique_lock lock(m_mutex);
    RunPhase shownPhase = RunPhase::Reading;
    auto phaseStart = m_start;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const RunPhase phase = m_control.phase.load();
        if (phase != shownPhase) {
            // Each phase's rate, and so its time left, counts from its own start.
            shownPhase = phase;
            phaseStart = now;
        }
        const auto elapsed = now - m_start;
        if (progressShows(m_settings, elapsed)) {
            const double seconds = std::chrono::duration<double>(now - phaseStart).count();
            if (phase == RunPhase::Reading) {
                const std::uint64_t total =
                    std::max(m_control.bytesTotal.load(), m_settings.expectedTotal);
                draw(phaseProgressLine(phase, m_control.bytesDone.load(), total, seconds,
                                       m_settings.width));
            } else {
                draw(phaseProgressLine(phase, m_control.phaseDone.load(),
                                       m_control.phaseTotal.load(), seconds, m_settings.width));
            }
        }
        // True means the run is over; a timeout gives false and leads to the next redraw. As the
        // test comes after the drawing, ProgressMode::Always draws at least once even in a very
        // short run.
        if (m_wake.wait_for(lock, m_settings.interval, [this] { return m_done; })) {
            return;
        }
    }
}

}  // namespace quillmere
