// MainDialog, the program's one window: the form MainDialog.ui (dialog IDD_MAIN with its menu),
// the commands of the buttons and menus, the Options menu's check marks, and the start and end of
// background runs. It owns every control and lives on the window thread; every member function
// runs there. A run's worker reaches the window only through calls carried out on this thread
// (app/BackgroundRun.h), and the window never waits for the worker while it is open.
//
// During a run the title shows the share of the input bytes read ("Running... 42 %"), the pane
// shows a busy cursor, and Execute > Stop asks the run to end at its next block. Closing the
// window during a run stops the run and ends the dialog at once; the destructor then waits for
// the worker, which by then makes no call to the window and ends within one block.
//
// The window keeps its fixed size where the screen's available area holds it; where it does not
// (a large scale factor on a small screen), the window takes the available size and its
// contents scroll, so that every control stays reachable.
// Tested by tests/app/main_dialog_test.cpp, input_list_test.cpp and run_test.cpp.
#pragma once

#include <QCursor>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/BackgroundRun.h"
#include "app/FormatMenus.h"
#include "core/ExportJob.h"

namespace Ui {
class MainDialog;
}

class QAction;
class QScrollArea;

namespace quillmere {

class FileDialogs;
class InputListView;
class ResultPane;

// The input paths of the command line: every argument after the program's name, in order, each
// decoded so that a name that is not valid UTF-8 still names the same file (fromNarrowBytes).
[[nodiscard]] QStringList commandLinePaths(int argc, const char* const* argv);

class MainDialog : public QDialog {
    Q_OBJECT

public:
    // The window with the states MainDialog.ui gives, AND checked, and `startPaths` listed (every
    // one, duplicates removed). `fileDialogs` answers Add File and Select; it must outlive the
    // window.
    MainDialog(const QStringList& startPaths, FileDialogs& fileDialogs, QWidget* parent = nullptr);
    ~MainDialog() override;

    // What a run reads from the window: the controls' states now, the paths in list order.
    [[nodiscard]] std::vector<std::u16string> inputPaths() const;
    [[nodiscard]] std::u16string outputPath() const;
    [[nodiscard]] std::u16string filterText() const;
    // The allow lists (File > Allow list...), in list order.
    [[nodiscard]] std::vector<std::u16string> allowPaths() const;
    // Sort by caption, Sort by IP address and Remove duplicated IP addresses are greyed while a
    // merged output format (cidr, range, nft, ipset) is chosen; a greyed item reads as on.
    [[nodiscard]] ExportOptions exportOptions() const;
    // The Options menu's Input format and Output format (app/FormatMenus.h).
    [[nodiscard]] const FormatMenus& formatMenus() const { return *m_formats; }

    [[nodiscard]] ResultPane& resultPane() const;

    // The job state, whose one owner is the window: true when a run starts ("Running..." in the
    // pane and the title, the busy cursor over the pane, the three run commands greyed and Stop
    // enabled), false when it has ended (the pane as the job left it, the title and cursor as
    // before, the run commands enabled and Stop greyed).
    void setJobState(bool running);

    // True from the start of a run to its end.
    [[nodiscard]] bool isRunning() const { return m_running; }

    // The control of the run in progress, for a watcher on the window thread; null when idle.
    [[nodiscard]] const RunControl* runControl() const {
        return m_run != nullptr ? &m_run->control : nullptr;
    }

    // Moves the report text that the run's worker has appended so far into the pane.
    void takePendingText();

    // The title as it is when idle.
    [[nodiscard]] const QString& idleTitle() const { return m_title; }

    // Fits the window into `area` (screen coordinates of its frame): keeps the fixed size where
    // it fits, else takes the area's size with the contents in a scroll area. Called when the
    // window is first shown, with the available area of its screen.
    void fitInto(const QRect& area);

    // Escape never ends the window.
    void reject() override;

signals:
    // A run's worker thread has ended (after its end of run reached the window).
    void runFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void addFiles();
    void addAllowLists();
    void stopRun();
    void showProgress();
    // The extra size of the window's frame around its contents, known or estimated.
    [[nodiscard]] QSize frameExtra() const;
    void selectOutputPath();
    void selectWriteMode(QAction& chosen, QAction& other);
    // The pre-checks; true means stop, with the message in the pane.
    [[nodiscard]] bool requireInputFiles();
    [[nodiscard]] bool requireOutputPath();
    void startRun(RunKind kind);
    void centreOnScreen();

    std::unique_ptr<Ui::MainDialog> m_ui;
    std::unique_ptr<FormatMenus> m_formats;
    FileDialogs& m_fileDialogs;
    QStringList m_fileFilters;
    QString m_selectedFilter;
    QString m_title;
    bool m_running = false;
    // The worker thread and what it shares with the window, from the start of a run until the
    // thread has ended (a moment after the run's end).
    QThread* m_worker = nullptr;
    std::shared_ptr<RunShared> m_run;
    QTimer m_progressTimer;
    QCursor m_paneCursor;
    QScrollArea* m_scrollArea = nullptr;
    // The commands that have keys of their own (Ctrl+E and the like).
    std::vector<QAction*> m_keyedCommands;
    bool m_placed = false;
};

}  // namespace quillmere
