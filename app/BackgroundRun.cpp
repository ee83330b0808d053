#include "app/BackgroundRun.h"

#include <new>
#include <string>
#include <vector>

#include "app/MainDialog.h"
#include "app/ResultPane.h"
#include "common/Texts.h"
#include "core/ExportJob.h"
#include "verify/VerifyJob.h"

namespace quillmere {
namespace {

// Pending text beyond this many units is handed over by the worker itself, so that a report made
// faster than the window shows it cannot pile up in memory.
constexpr std::size_t kMaxPendingUnits = std::size_t{1} << 20;

std::vector<std::u16string> readInputPaths(MainDialog& dialog, RunShared& shared) {
    std::vector<std::u16string> paths;
    callOnWindowThread(dialog, shared, [&] { paths = dialog.inputPaths(); });
    return paths;
}

ExportJobInput readExportJobInput(MainDialog& dialog, RunShared& shared) {
    ExportJobInput input;
    callOnWindowThread(dialog, shared, [&] {
        input.options = dialog.exportOptions();
        input.inputOptions.format = dialog.formatMenus().inputFormat();
        input.output.format = dialog.formatMenus().outputFormat();
    });
    callOnWindowThread(dialog, shared, [&] { input.filterText = dialog.filterText(); });
    input.inputPaths = readInputPaths(dialog, shared);
    callOnWindowThread(dialog, shared, [&] { input.outputPath = dialog.outputPath(); });
    callOnWindowThread(dialog, shared, [&] { input.allowPaths = dialog.allowPaths(); });
    return input;
}

bool verifyFromWindow(MainDialog& dialog, RunShared& shared, PaneSink& sink, bool exportMayFollow) {
    VerifyOptions options;
    callOnWindowThread(dialog, shared, [&] {
        options.input.format = dialog.formatMenus().inputFormat();
        options.family = dialog.formatMenus().family();
    });
    const std::vector<std::u16string> paths = readInputPaths(dialog, shared);
    if (exportMayFollow) {
        // The export reads the same list again, as far as anyone can know now.
        shared.expectedTotal = 2 * inputSizeTotal(paths);
    }
    const bool passed = runVerifyJob(paths, options, sink, &shared.control);
    sink.flush();
    return passed;
}

void exportFromWindow(MainDialog& dialog, RunShared& shared, PaneSink& sink) {
    // Read only now: for Export file after verify, what the user changed while the verification
    // ran is what the export uses.
    const ExportJobInput input = readExportJobInput(dialog, shared);
    // Only the pane reports the outcome; the result itself decides nothing here.
    std::vector<LineTally> tallies;
    (void)runExportJob(input, sink, &shared.control, &tallies);
    // Below the summary, a line for each input that gave nothing at all and mostly could not be
    // read in the chosen format (the command line tells of every such input on stderr).
    for (std::size_t i = 0; i < tallies.size() && i < input.inputPaths.size(); ++i) {
        if (tallies[i].entries == 0 && deservesNotice(tallies[i])) {
            sink.appendResult(skippedLinesNotice(input.inputPaths[i], tallies[i],
                                                 input.inputOptions.format,
                                                 u"Options > Input format > Automatic") +
                              u"\n");
        }
    }
}

}  // namespace

void PaneSink::clearResult() {
    callOnWindowThread(m_dialog, *m_shared, [this] {
        m_dialog.takePendingText();
        m_dialog.resultPane().clearResult();
    });
}

void PaneSink::appendResult(std::u16string_view text) {
    std::size_t pending = 0;
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->pendingText.append(text);
        pending = m_shared->pendingText.size();
    }
    if (pending > kMaxPendingUnits) {
        flush();
    }
}

void PaneSink::showResult(std::u16string_view text) {
    callOnWindowThread(m_dialog, *m_shared, [this, text] {
        m_dialog.takePendingText();
        m_dialog.resultPane().showResult(text);
    });
}

void PaneSink::flush() {
    callOnWindowThread(m_dialog, *m_shared, [this] { m_dialog.takePendingText(); });
}

void runWorker(RunKind kind, MainDialog& dialog, std::shared_ptr<RunShared> shared) {
    PaneSink sink(dialog, shared);
    try {
        switch (kind) {
            case RunKind::Verify:
                (void)verifyFromWindow(dialog, *shared, sink, false);
                break;
            case RunKind::Export:
                exportFromWindow(dialog, *shared, sink);
                break;
            case RunKind::VerifyExport:
                if (verifyFromWindow(dialog, *shared, sink, true)) {
                    exportFromWindow(dialog, *shared, sink);
                }
                break;
        }
    } catch (const std::bad_alloc&) {
        // The job has released its memory on the way out; the pane says why the run stopped.
        sink.showResult(kOutOfMemoryText);
    }
    sink.flush();
    // The end of the run, also after a failed one; it returns once the window is idle again.
    callOnWindowThread(dialog, *shared, [&dialog] { dialog.setJobState(false); });
}

}  // namespace quillmere
