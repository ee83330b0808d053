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

std::vector<std::u16string> readInputPaths(MainDialog& dialog) {
    std::vector<std::u16string> paths;
    callOnWindowThread(dialog, [&] { paths = dialog.inputPaths(); });
    return paths;
}

ExportJobInput readExportJobInput(MainDialog& dialog) {
    ExportJobInput input;
    callOnWindowThread(dialog, [&] {
        input.options = dialog.exportOptions();
        input.inputOptions.format = dialog.formatMenus().inputFormat();
        input.output.format = dialog.formatMenus().outputFormat();
    });
    callOnWindowThread(dialog, [&] { input.filterText = dialog.filterText(); });
    input.inputPaths = readInputPaths(dialog);
    callOnWindowThread(dialog, [&] { input.outputPath = dialog.outputPath(); });
    callOnWindowThread(dialog, [&] { input.allowPaths = dialog.allowPaths(); });
    return input;
}

bool verifyPart(MainDialog& dialog, ResultSink& sink) {
    VerifyOptions options;
    callOnWindowThread(dialog,
                       [&] { options.input.format = dialog.formatMenus().inputFormat(); });
    return runVerifyJob(readInputPaths(dialog), options, sink);
}

void exportPart(MainDialog& dialog, ResultSink& sink) {
    // Read only now: for Export file after verify, what the user changed while the verification
    // ran is what the export uses.
    const ExportJobInput input = readExportJobInput(dialog);
    // Only the pane reports the outcome; the result itself decides nothing here.
    (void)runExportJob(input, sink);
}

}  // namespace

void PaneSink::clearResult() {
    callOnWindowThread(m_dialog, [this] { m_dialog.resultPane().clearResult(); });
}

void PaneSink::appendResult(std::u16string_view text) {
    callOnWindowThread(m_dialog, [this, text] { m_dialog.resultPane().appendResult(text); });
}

void PaneSink::showResult(std::u16string_view text) {
    callOnWindowThread(m_dialog, [this, text] { m_dialog.resultPane().showResult(text); });
}

void runWorker(RunKind kind, MainDialog& dialog) {
    PaneSink sink(dialog);
    try {
        switch (kind) {
            case RunKind::Verify:
                (void)verifyPart(dialog, sink);
                break;
            case RunKind::Export:
                exportPart(dialog, sink);
                break;
            case RunKind::VerifyExport:
                if (verifyPart(dialog, sink)) {
                    exportPart(dialog, sink);
                }
                break;
        }
    } catch (const std::bad_alloc&) {
        // The job has released its memory on the way out; the pane says why the run stopped.
        sink.showResult(kOutOfMemoryText);
    }
    // The end of the run, also after a failed one; it returns once the menu is enabled again.
    callOnWindowThread(dialog, [&dialog] { dialog.setJobState(false); });
}

}  // namespace quillmere
