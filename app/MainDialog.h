// MainDialog, the program's one window: the dialog template IDD_MAIN with its menu (MainDialog.ui),
// the commands of the buttons and menus, the Options menu's check marks, and the start and end of
// background runs. It owns every control and lives on the window thread; every member function
// runs there. A run's worker reaches the window only through blocking calls carried out on this
// thread (app/BackgroundRun.h), and the window never waits for the worker: closing the window
// during a run shows that the program is finishing and ends the dialog when the worker has ended.
// Tested by tests/app/main_dialog_test.cpp, input_list_test.cpp and run_test.cpp.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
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
    // The window with the template's states, AND checked, and `startPaths` listed (every
    // one, duplicates removed). `fileDialogs` answers Add File and Select; it must outlive the
    // window.
    MainDialog(const QStringList& startPaths, FileDialogs& fileDialogs, QWidget* parent = nullptr);
    ~MainDialog() override;

    // The read operations of a run (readInputPaths, readOutputPath, readFilterText,
    // readExportOptions): the controls' states now, the paths in list order.
    [[nodiscard]] std::vector<std::u16string> inputPaths() const;
    [[nodiscard]] std::u16string outputPath() const;
    [[nodiscard]] std::u16string filterText() const;
    // The allow lists (File > Allow list...), in list order.
    [[nodiscard]] std::vector<std::u16string> allowPaths() const;
    [[nodiscard]] ExportOptions exportOptions() const;
    // The Options menu's Input format and Output format (app/FormatMenus.h).
    [[nodiscard]] const FormatMenus& formatMenus() const { return *m_formats; }

    [[nodiscard]] ResultPane& resultPane() const;

    // The job state: true when a run starts ("Running..." in the pane, the Execute menu greyed),
    // false when it has ended (the Execute menu enabled again, unless the window is finishing).
    void setJobState(bool running);

    // True while a run is in progress: the Execute menu is greyed, and nothing else says so.
    [[nodiscard]] bool isRunning() const;

    // Escape never ends the window.
    void reject() override;

signals:
    // A run's worker thread has ended (after its end of run reached the window).
    void runFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void addFiles();
    void addAllowLists();
    void selectOutputPath();
    void selectWriteMode(QAction& chosen, QAction& other);
    // The pre-checks; true means stop, with the message in the pane.
    [[nodiscard]] bool requireInputFiles();
    [[nodiscard]] bool requireOutputPath();
    void startRun(RunKind kind);
    void workerEnded();
    void centreOnScreen();

    std::unique_ptr<Ui::MainDialog> m_ui;
    std::unique_ptr<FormatMenus> m_formats;
    FileDialogs& m_fileDialogs;
    QStringList m_fileFilters;
    QString m_selectedFilter;
    QString m_title;
    int m_liveWorkers = 0;
    bool m_closeRequested = false;
    bool m_placed = false;
};

}  // namespace quillmere
