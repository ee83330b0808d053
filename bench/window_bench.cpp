// The window against the command line: Verify input files on a list whose every line is a
// finding ("auto repair possible", as a CIDR list with commas gives), and the result pane holding
// a report of a million lines while the user scrolls, selects and copies.
//
// WindowVerify times the run from the menu command until the run has ended with the whole report
// in the pane; CommandLineVerify times `quillmere-cli verify` on the same file, in process, with
// its report written to memory. WindowVerify checks its pane against the command line's report
// before timing and reports, beside its own time, the command line's (cli_s, best of three), the
// window's start-up until it is shown (startup_s), and within_budget: 1 when start-up plus run
// stay within 2 s + 1.5 x the command line's time, else 0.
//
// Runs on the platform that the environment names; without QT_QPA_PLATFORM and DISPLAY, on the
// offscreen one. On a virtual X display:
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/release/bench/window_bench
//
// WindowStopInPhase exports a large list (QUILLMERE_STOP_BENCH_MB MiB, 1024 unless set) and
// chooses Stop, or closes the window, while the export is reading, sorting, removing duplicates
// or writing: it times Stop until the title says "Stopping..." and until the worker has ended,
// and checks that the output file was left as it was. Run it alone with
//   --benchmark_filter=WindowStopInPhase
//
// The lists are written to a scratch folder under the system's temporary folder and removed at
// exit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>
#include <QTextCursor>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/FileDialogs.h"
#include "app/MainDialog.h"
#include "app/ResultPane.h"
#include "cli/Cli.h"
#include "common/RunControl.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// No dialog is ever opened: the benchmarks choose no file.
class NoFileDialogs : public quillmere::FileDialogs {
public:
    QStringList openFiles(QWidget*, const QStringList&, QString&) override { return {}; }
    QString saveFile(QWidget*, const QStringList&, QString&) override { return {}; }
};

class ScratchFolder {
public:
    ScratchFolder()
        : m_path(std::filesystem::temp_directory_path() /
                 ("quillmere-window-bench-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

ScratchFolder& scratch() {
    static ScratchFolder folder;
    return folder;
}

// A list of `findings` lines, each one repairable: made once per size.
std::string looseList(long findings) {
    const std::filesystem::path file =
        scratch().path() / ("loose-" + std::to_string(findings) + ".txt");
    if (!std::filesystem::exists(file)) {
        std::ofstream out(file, std::ios::binary);
        char line[64];
        for (long i = 1; i <= findings; ++i) {
            const int size = std::snprintf(line, sizeof line, "Loose %ld:1,2,3,4-1,2,3,9\n", i);
            out.write(line, size);
        }
    }
    return file.string();
}

// The command line's report of `path`, and its time.
std::string cliVerify(const std::string& path, double* seconds) {
    const std::vector<std::string> args{"verify", path};
    std::ostringstream out;
    std::ostringstream err;
    const auto start = Clock::now();
    const int status = quillmere::runCli(args, out, err);
    if (seconds != nullptr) {
        *seconds = secondsSince(start);
    }
    if (status != 0) {
        return "status " + std::to_string(status) + ": " + err.str();
    }
    return out.str();
}

void waitUntilExposed(QWidget& widget) {
    const auto start = Clock::now();
    while ((widget.windowHandle() == nullptr || !widget.windowHandle()->isExposed()) &&
           secondsSince(start) < 10) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
}

// Chooses Verify input files and returns when the run has ended.
void verifyFromMenu(quillmere::MainDialog& dialog) {
    QEventLoop loop;
    QObject::connect(&dialog, &quillmere::MainDialog::runFinished, &loop, &QEventLoop::quit);
    dialog.findChild<QAction*>(QStringLiteral("IDM_VERIFY"))->trigger();
    loop.exec();
}

void WindowVerify(benchmark::State& state) {
    const std::string path = looseList(state.range(0));
    double cli = 1e9;
    std::string report;
    for (int i = 0; i < 3; ++i) {
        double seconds = 0;
        report = cliVerify(path, &seconds);
        cli = std::min(cli, seconds);
    }

    NoFileDialogs dialogs;
    const auto startUp = Clock::now();
    auto dialog = std::make_unique<quillmere::MainDialog>(
        QStringList{QString::fromStdString(path)}, dialogs);
    dialog->show();
    waitUntilExposed(*dialog);
    const double startup = secondsSince(startUp);

    // Warm-up and check: the pane holds the command line's report, line end for line end.
    verifyFromMenu(*dialog);
    if (dialog->resultPane().toPlainText() != QString::fromStdString(report)) {
        state.SkipWithError("the pane's text is not the command line's report");
        return;
    }

    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        verifyFromMenu(*dialog);
        total += secondsSince(start);
    }
    const double run = total / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["cli_s"] = cli;
    state.counters["startup_s"] = startup;
    state.counters["within_budget"] = startup + run <= 2.0 + 1.5 * cli ? 1 : 0;
}

void CommandLineVerify(benchmark::State& state) {
    const std::string path = looseList(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(cliVerify(path, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A shown window whose pane holds a verification report of `lines` findings, handed over in
// blocks as a run hands it.
struct FullPane {
    explicit FullPane(long lines)
        : dialog(std::make_unique<quillmere::MainDialog>(QStringList{}, dialogs)) {
        quillmere::ResultPane& pane = dialog->resultPane();
        pane.clearResult();
        std::u16string block;
        for (long i = 1; i <= lines; ++i) {
            block += u"[ Line ";
            for (const char c : std::to_string(i)) {
                block += static_cast<char16_t>(c);
            }
            block += u" ] Syntax error (auto repair possible)\r\n";
            if (block.size() > (1u << 16) || i == lines) {
                pane.appendResult(block);
                block.clear();
            }
        }
        dialog->show();
        waitUntilExposed(*dialog);
        QApplication::processEvents();
    }

    NoFileDialogs dialogs;
    std::unique_ptr<quillmere::MainDialog> dialog;
};

// One jump of the scroll bar to a place far from the last, painted at once.
void PaneScroll(benchmark::State& state) {
    FullPane full(state.range(0));
    QPlainTextEdit& pane = full.dialog->resultPane();
    QScrollBar& bar = *pane.verticalScrollBar();
    long step = 0;
    for (auto _ : state) {
        step = (step + 7919) % 10007;
        bar.setValue(static_cast<int>(bar.maximum() * step / 10007));
        pane.viewport()->repaint();
    }
}

// A selection of a screenful, as a drag makes it, painted at once; then its copy.
void PaneSelect(benchmark::State& state) {
    FullPane full(state.range(0));
    QPlainTextEdit& pane = full.dialog->resultPane();
    const int end = pane.document()->characterCount() - 1;
    long step = 0;
    for (auto _ : state) {
        step = (step + 7919) % 10007;
        QTextCursor cursor(pane.document());
        cursor.setPosition(static_cast<int>(static_cast<long>(end) * step / 10007));
        cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, 40);
        pane.setTextCursor(cursor);
        pane.copy();
        pane.viewport()->repaint();
    }
}

// Select all and copy, as Ctrl+A and Ctrl+C do.
void PaneSelectAllCopy(benchmark::State& state) {
    FullPane full(state.range(0));
    QPlainTextEdit& pane = full.dialog->resultPane();
    qsizetype copied = 0;
    for (auto _ : state) {
        pane.selectAll();
        pane.copy();
        copied = QApplication::clipboard()->text().size();
    }
    if (copied < state.range(0)) {
        state.SkipWithError("the copy is shorter than the report");
    }
}

// A list of about `megabytes` MiB of distinct captions over random /24-ish ranges, about one in
// eight a duplicate of an earlier range: made once per size, with a fixed seed.
std::string bigList(long megabytes) {
    const std::filesystem::path file =
        scratch().path() / ("big-" + std::to_string(megabytes) + ".txt");
    if (!std::filesystem::exists(file)) {
        std::ofstream out(file, std::ios::binary);
        std::uint64_t state = 1;
        const auto next = [&state] {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<std::uint32_t>(state >> 33);
        };
        const std::uint64_t bytes = static_cast<std::uint64_t>(megabytes) << 20;
        std::string block;
        std::uint64_t written = 0;
        char line[96];
        for (long i = 1; written < bytes; ++i) {
            std::uint32_t first = next();
            if (i % 8 == 0) {
                first = next() % 4096 << 12;  // a range that others share
            }
            const std::uint32_t last = first + (next() & 0xFFu);
            const int size = std::snprintf(
                line, sizeof line, "Block %u of the list:%u.%u.%u.%u-%u.%u.%u.%u\n",
                next() % 100000, first >> 24, (first >> 16) & 0xFFu, (first >> 8) & 0xFFu,
                first & 0xFFu, last >> 24, (last >> 16) & 0xFFu, (last >> 8) & 0xFFu, last & 0xFFu);
            block.append(line, static_cast<std::size_t>(size));
            written += static_cast<std::uint64_t>(size);
            if (block.size() > (1u << 20)) {
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
                block.clear();
            }
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return file.string();
}

// The size of the stop benchmark's list: QUILLMERE_STOP_BENCH_MB, else 1024 MiB.
long stopBenchMegabytes() {
    bool ok = false;
    const int megabytes = qEnvironmentVariableIntValue("QUILLMERE_STOP_BENCH_MB", &ok);
    return ok && megabytes > 0 ? megabytes : 1024;
}

// Stop chosen while an export is in the phase `state.range(0)` (RunPhase: 0 reading at half the
// input, 1 sorting, 2 removing duplicates, 3 writing, each once some of it is done; a phase
// shorter than the polling's reach is reported as an error), or with
// state.range(1) set the window closed there instead: the time from Stop until the title says
// "Stopping..." (stopping_s) and until the worker has ended (ended_s, the time timed), with
// the output file's bytes checked unchanged (unchanged: 1).
void WindowStopInPhase(benchmark::State& state) {
    const auto phase = static_cast<quillmere::RunPhase>(state.range(0));
    const bool byClosing = state.range(1) != 0;
    const std::string path = bigList(stopBenchMegabytes());
    const std::filesystem::path output = scratch().path() / "stop-out.txt";
    double stopping = 0;
    double ended = 0;
    bool unchanged = true;
    for (auto _ : state) {
        state.PauseTiming();
        { std::ofstream(output, std::ios::binary) << "kept\r\n"; }
        NoFileDialogs dialogs;
        auto dialog = std::make_unique<quillmere::MainDialog>(
            QStringList{QString::fromStdString(path)}, dialogs);
        dialog->findChild<QLineEdit*>(QStringLiteral("IDC_OUTPUT_PATH"))
            ->setText(QString::fromStdString(output.string()));
        dialog->show();
        waitUntilExposed(*dialog);
        bool finished = false;
        QObject::connect(dialog.get(), &quillmere::MainDialog::runFinished,
                         [&finished] { finished = true; });
        dialog->findChild<QAction*>(QStringLiteral("IDM_EXPORT"))->trigger();
        // The run's phase and its share, looked at far more often than the window's title
        // shows them: a short phase may come and go between two of its updates.
        const auto reached = [&] {
            const quillmere::RunControl* control = dialog->runControl();
            if (control == nullptr || control->phase.load() != phase) {
                return false;
            }
            const int percent = quillmere::phasePercent(*control, control->bytesTotal.load());
            return phase == quillmere::RunPhase::Reading ? percent >= 50 : percent > 0;
        };
        while (!finished && !reached()) {
            QApplication::processEvents(QEventLoop::AllEvents, 0);
        }
        if (finished) {
            state.SkipWithError("the run ended before the phase was seen");
            return;
        }
        state.ResumeTiming();
        const auto start = Clock::now();
        if (byClosing) {
            dialog->close();
        } else {
            dialog->findChild<QAction*>(QStringLiteral("IDM_STOP"))->trigger();
        }
        if (!byClosing && dialog->windowTitle().startsWith(QStringLiteral("Stopping..."))) {
            stopping = std::max(stopping, secondsSince(start));
        }
        while (!finished) {
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        ended = std::max(ended, secondsSince(start));
        state.PauseTiming();
        std::ifstream in(output, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        unchanged = unchanged && bytes == "kept\r\n";
        dialog.reset();
        state.ResumeTiming();
    }
    state.counters["stopping_s"] = stopping;
    state.counters["ended_s"] = ended;
    state.counters["unchanged"] = unchanged ? 1 : 0;
    state.counters["list_MiB"] = static_cast<double>(stopBenchMegabytes());
}

}  // namespace

BENCHMARK(WindowStopInPhase)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->ArgNames({"phase", "close"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(CommandLineVerify)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(WindowVerify)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(PaneScroll)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PaneSelect)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PaneSelectAllCopy)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    }
    benchmark::Initialize(&argc, argv);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
