// The worker side of a run: the three worker routines, the result pane as the jobs see it
// (PaneSink), and the blocking call through which the worker reads every control on the window
// thread. There are no locks: each control access is carried out by the window thread between
// its own events while the worker waits, and at most one run exists because the Execute menu
// stays greyed until the worker's end of run. The window thread never waits for a worker.
// Tested by tests/app/run_test.cpp.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <string_view>
#include <utility>

#include "common/ResultSink.h"

namespace quillmere {

class MainDialog;

enum class RunKind {
    Verify,        // IDM_VERIFY: the VerifyJob
    Export,        // IDM_EXPORT: the ExportJob
    VerifyExport,  // IDM_VERIFY_EXPORT: the VerifyJob, then the ExportJob only if it passed
};

// Runs `call` on the thread of `window` and returns when it has run. From that thread itself it
// is a plain call (a blocking queued call to one's own thread would never run).
template <typename Call>
void callOnWindowThread(QObject& window, Call&& call) {
    if (QThread::currentThread() == window.thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(&window, std::forward<Call>(call), Qt::BlockingQueuedConnection);
}

// The ResultSink on the dialog's result pane; callable from the worker, each operation complete
// on return, so the texts arrive in call order.
class PaneSink : public ResultSink {
public:
    explicit PaneSink(MainDialog& dialog) : m_dialog(dialog) {}

    void clearResult() override;
    void appendResult(std::u16string_view text) override;
    void showResult(std::u16string_view text) override;

private:
    MainDialog& m_dialog;
};

// The body of a run's worker thread: gathers each job's inputs just before that job starts, runs
// the job or jobs of `kind`, shows "out of memory" if a job ran out of it, and ends the run.
void runWorker(RunKind kind, MainDialog& dialog);

}  // namespace quillmere
