// The worker side of a run: the three worker routines, the result pane as the jobs see it
// (PaneSink), and the calls through which the worker reads every control on the window thread.
// There are no locks around the controls: each control access is carried out by the window
// thread between its own events while the worker waits, and at most one run exists because the
// window starts none while one is in progress. The window thread never waits for a worker, except
// its destructor, which first makes every later call of the worker return at once.
//
// The report reaches the pane in blocks: PaneSink keeps appended text in the run's pending
// buffer, which the window takes over on its progress timer and before every other pane
// operation, so that neither thread pays a call per line. Tested by tests/app/run_test.cpp.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/ResultSink.h"
#include "common/RunControl.h"

namespace quillmere {

class MainDialog;

enum class RunKind {
    Verify,        // IDM_VERIFY: the VerifyJob
    Export,        // IDM_EXPORT: the ExportJob
    VerifyExport,  // IDM_VERIFY_EXPORT: the VerifyJob, then the ExportJob only if it passed
};

// What the window and the worker of one run share; each holds it by a shared pointer.
struct RunShared {
    RunControl control;
    // The bytes the whole run is expected to read, where it is more than the control's total so
    // far: Export file after verify reads its inputs twice, and its export adds its share to the
    // total only when it begins. The window shows progress against the larger of the two.
    std::atomic<std::uint64_t> expectedTotal{0};

    std::mutex mutex;
    std::condition_variable callDone;
    bool windowGone = false;      // under `mutex`: no call reaches the window any more
    std::u16string pendingText;   // under `mutex`: appended, not yet in the pane
};

// Runs `call` on the thread of `window` and returns when it has run: true. False, without running
// it, once the window is going away (`shared.windowGone`). From the window's thread itself it is a
// plain call.
template <typename Call>
bool callOnWindowThread(QObject& window, RunShared& shared, Call&& call) {
    std::unique_lock lock(shared.mutex);
    // Before anything of the window is touched: once it is going away it may be half destroyed.
    if (shared.windowGone) {
        return false;
    }
    if (QThread::currentThread() == window.thread()) {
        lock.unlock();
        call();
        return true;
    }
    bool done = false;
    // Posted, not blocking: should the window go away first, the call is dropped unrun and the
    // wait below ends on `windowGone`.
    QMetaObject::invokeMethod(
        &window,
        [&] {
            call();
            const std::lock_guard relock(shared.mutex);
            done = true;
            shared.callDone.notify_all();
        },
        Qt::QueuedConnection);
    shared.callDone.wait(lock, [&] { return done || shared.windowGone; });
    return done;
}

// The ResultSink on the dialog's result pane; callable from the worker. Appended text is kept in
// the run's pending buffer, which the window takes over in blocks; clear and show are carried out
// on the window thread (after the pending text) and are complete on return. `flush` waits until
// the pane holds everything appended so far. Texts arrive in call order.
class PaneSink : public ResultSink {
public:
    PaneSink(MainDialog& dialog, std::shared_ptr<RunShared> shared)
        : m_dialog(dialog), m_shared(std::move(shared)) {}

    void clearResult() override;
    void appendResult(std::u16string_view text) override;
    void showResult(std::u16string_view text) override;
    void flush();

private:
    MainDialog& m_dialog;
    std::shared_ptr<RunShared> m_shared;
};

// The body of a run's worker thread: gathers each job's inputs just before that job starts, runs
// the job or jobs of `kind` with the run's control, shows "out of memory" if a job ran out of it,
// and ends the run.
void runWorker(RunKind kind, MainDialog& dialog, std::shared_ptr<RunShared> shared);

}  // namespace quillmere
