#include "app/MainDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QThread>
#include <algorithm>

#include "app/AddressMapView.h"
#include "app/DialogUnits.h"
#include "app/FileDialogs.h"
#include "app/InputList.h"
#include "app/QtText.h"
#include "app/ResourceIds.h"
#include "app/ResultPane.h"
#include "common/Narrow.h"
#include "common/Texts.h"
#include "common/Version.h"
#include "ui_MainDialog.h"

namespace quillmere {
namespace {

// The template's size in dialog units (IDD_MAIN); the controls' rectangles are in the form.
constexpr QSize kDialogUnits{334, 228};

// Shown behind the title while a close waits for the run in progress to end.
constexpr std::u16string_view kFinishingSuffix = u" - finishing the run...";

}  // namespace

QStringList commandLinePaths(int argc, const char* const* argv) {
    QStringList paths;
    for (int i = 1; i < argc; ++i) {
        paths.append(QString::fromStdU16String(fromNarrowBytes(argv[i])));
    }
    return paths;
}

MainDialog::MainDialog(const QStringList& startPaths, FileDialogs& fileDialogs, QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::MainDialog>()),
      m_fileDialogs(fileDialogs),
      m_fileFilters(fileDialogFilters(text(IDS_FILE_FILTER))) {
    m_ui->setupUi(this);
    m_formats = std::make_unique<FormatMenus>(*m_ui->menuOptions);
    // A captioned window with a system menu and a minimise box; no sizing border, no maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The form's title holds %1 where the version goes, so that the version is written once.
    setWindowTitle(windowTitle().arg(QString::fromLatin1(
        kProjectVersion.data(), static_cast<qsizetype>(kProjectVersion.size()))));
    m_title = windowTitle();
    if (!m_fileFilters.isEmpty()) {
        m_selectedFilter = m_fileFilters.front();
    }

    applyDialogUnits(*m_ui->client, kDialogUnits, dialogBaseUnits(font()));
    m_ui->IDC_INPUT_LIST->setUpColumns();

    // No push button is a default button, not even the focused one, so Enter outside a button
    // does nothing (keyPressEvent lets Enter press the focused button itself).
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // The template's labels were measured in another font; one that cannot show its text in the
    // template's width takes the width it needs, since nothing stands to the right of a label.
    for (QLabel* label : m_ui->client->findChildren<QLabel*>()) {
        label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
    }

    connect(m_ui->IDC_ADD_FILE, &QPushButton::clicked, this, &MainDialog::addFiles);
    connect(m_ui->IDC_DELETE_FILES, &QPushButton::clicked, this,
            [this] { deleteSelectedRows(*m_ui->IDC_INPUT_LIST); });
    connect(m_ui->IDC_CLEAR_FILES, &QPushButton::clicked, this,
            [this] { m_ui->IDC_INPUT_LIST->setRowCount(0); });
    connect(m_ui->IDC_SELECT_OUTPUT, &QPushButton::clicked, this, &MainDialog::selectOutputPath);
    connect(m_ui->IDC_CLEAR_FILTER, &QPushButton::clicked, m_ui->IDC_FILTER_TEXT,
            &QLineEdit::clear);

    // Sort by caption, Sort by IP address and Remove duplicated IP addresses are checkable
    // actions and reverse their own marks; Overwrite and Append data form a pair.
    connect(m_ui->IDM_EXIT, &QAction::triggered, this, &QWidget::close);
    connect(m_ui->IDM_ALLOW_LIST, &QAction::triggered, this, &MainDialog::addAllowLists);
    connect(m_ui->IDM_CLEAR_ALLOW_LISTS, &QAction::triggered, m_ui->IDC_ALLOW_LIST,
            &QListWidget::clear);
    // Delete in the allow lists takes the selected ones out.
    auto* deleteAllowLists = new QShortcut(QKeySequence::Delete, m_ui->IDC_ALLOW_LIST, nullptr,
                                           nullptr, Qt::WidgetShortcut);
    connect(deleteAllowLists, &QShortcut::activated, this,
            [this] { qDeleteAll(m_ui->IDC_ALLOW_LIST->selectedItems()); });
    connect(m_ui->IDM_OVERWRITE, &QAction::triggered, this,
            [this] { selectWriteMode(*m_ui->IDM_OVERWRITE, *m_ui->IDM_APPEND); });
    connect(m_ui->IDM_APPEND, &QAction::triggered, this,
            [this] { selectWriteMode(*m_ui->IDM_APPEND, *m_ui->IDM_OVERWRITE); });
    connect(m_ui->IDM_VERIFY, &QAction::triggered, this, [this] { startRun(RunKind::Verify); });
    connect(m_ui->IDM_EXPORT, &QAction::triggered, this, [this] { startRun(RunKind::Export); });
    connect(m_ui->IDM_VERIFY_EXPORT, &QAction::triggered, this,
            [this] { startRun(RunKind::VerifyExport); });

    // Execute > Show address map opens a window of its own for the current inputs and filter.
    m_ui->menuExecute->addSeparator();
    QAction* showMap = m_ui->menuExecute->addAction(QStringLiteral("Show address map"));
    showMap->setObjectName(QStringLiteral("IDM_SHOW_ADDRESS_MAP"));
    showMap->setProperty("commandId", int{IDM_SHOW_ADDRESS_MAP});
    connect(showMap, &QAction::triggered, this,
            [this] { (void)showAddressMap(*this, m_fileDialogs); });

    m_ui->IDC_FILTER_AND->setChecked(true);

    for (const QString& path : startPaths) {
        addInputPath(*m_ui->IDC_INPUT_LIST, path);
    }
    removeDuplicateRows(*m_ui->IDC_INPUT_LIST);

    m_ui->IDC_INPUT_LIST->setFocus(Qt::OtherFocusReason);
}

MainDialog::~MainDialog() {
    // Closing waits for the run, so this is only reached mid-run when the window is destroyed
    // by other means. The worker still calls into the window: let it finish its calls first.
    while (m_liveWorkers > 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

std::vector<std::u16string> MainDialog::inputPaths() const {
    std::vector<std::u16string> paths;
    for (const QString& path : m_ui->IDC_INPUT_LIST->paths()) {
        paths.push_back(path.toStdU16String());
    }
    return paths;
}

std::u16string MainDialog::outputPath() const {
    return m_ui->IDC_OUTPUT_PATH->text().toStdU16String();
}

std::u16string MainDialog::filterText() const {
    return m_ui->IDC_FILTER_TEXT->text().toStdU16String();
}

std::vector<std::u16string> MainDialog::allowPaths() const {
    std::vector<std::u16string> paths;
    for (int row = 0; row < m_ui->IDC_ALLOW_LIST->count(); ++row) {
        paths.push_back(m_ui->IDC_ALLOW_LIST->item(row)->text().toStdU16String());
    }
    return paths;
}

ExportOptions MainDialog::exportOptions() const {
    ExportOptions options;
    options.sortByCaption = m_ui->IDM_SORT_CAPTION->isChecked();
    options.sortByAddress = m_ui->IDM_SORT_ADDRESS->isChecked();
    options.removeDuplicates = m_ui->IDM_REMOVE_DUPLICATES->isChecked();
    options.mergeOverlaps = m_ui->IDM_MERGE_OVERLAPS->isChecked();
    options.appendOutput = m_ui->IDM_APPEND->isChecked();
    options.filterAnd = m_ui->IDC_FILTER_AND->isChecked();
    options.filterExclude = m_ui->IDC_FILTER_EXCLUDE->isChecked();
    return options;
}

ResultPane& MainDialog::resultPane() const { return *m_ui->IDC_RESULT; }

void MainDialog::setJobState(bool running) {
    if (running) {
        m_ui->menuExecute->menuAction()->setEnabled(false);
        m_ui->IDC_RESULT->showResult(text(IDS_RUNNING));
    } else if (!m_closeRequested) {
        // A finishing window starts no new run.
        m_ui->menuExecute->menuAction()->setEnabled(true);
    }
}

bool MainDialog::isRunning() const { return !m_ui->menuExecute->menuAction()->isEnabled(); }

void MainDialog::reject() {}

void MainDialog::closeEvent(QCloseEvent* event) {
    if (m_liveWorkers > 0) {
        // An output file is never left half written: the dialog ends when the worker has.
        m_closeRequested = true;
        setWindowTitle(m_title + toQString(kFinishingSuffix));
        m_ui->menuExecute->menuAction()->setEnabled(false);
        event->ignore();
        return;
    }
    done(0);
    event->accept();
}

void MainDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter presses the focused push button, as a dialog's buttons take it; elsewhere
            // there is no default button to press.
            if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
                button->click();
            }
            event->accept();
            return;
        case Qt::Key_Escape:
            // Escape never ends the dialog.
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void MainDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_placed) {
        m_placed = true;
        centreOnScreen();
    }
}

void MainDialog::centreOnScreen() {
    const QScreen* display = screen();
    if (display == nullptr) {
        return;
    }
    // The whole display, not its available area: the window's place does not depend on panels.
    const QRect whole = display->geometry();
    const QSize frame = frameGeometry().size();
    move(whole.x() + (whole.width() - frame.width()) / 2,
         whole.y() + (whole.height() - frame.height()) / 2);
}

void MainDialog::addFiles() {
    const QStringList chosen = m_fileDialogs.openFiles(this, m_fileFilters, m_selectedFilter);
    if (chosen.isEmpty()) {
        return;
    }
    for (const QString& path : chosen) {
        addInputPath(*m_ui->IDC_INPUT_LIST, path);
    }
    removeDuplicateRows(*m_ui->IDC_INPUT_LIST);
}

void MainDialog::addAllowLists() {
    // A list chosen twice would only be read twice: each is kept once.
    for (const QString& path : m_fileDialogs.openFiles(this, m_fileFilters, m_selectedFilter)) {
        if (m_ui->IDC_ALLOW_LIST->findItems(path, Qt::MatchExactly).isEmpty()) {
            m_ui->IDC_ALLOW_LIST->addItem(path);
        }
    }
}

void MainDialog::selectOutputPath() {
    const QString chosen = m_fileDialogs.saveFile(this, m_fileFilters, m_selectedFilter);
    if (!chosen.isEmpty()) {
        m_ui->IDC_OUTPUT_PATH->setText(chosen);
    }
}

void MainDialog::selectWriteMode(QAction& chosen, QAction& other) {
    // The action has already reversed its own mark; the pair ends with the chosen one checked
    // either way, so choosing the checked item changes nothing.
    chosen.setChecked(true);
    other.setChecked(false);
}

bool MainDialog::requireInputFiles() {
    if (m_ui->IDC_INPUT_LIST->rowCount() < 1) {
        m_ui->IDC_RESULT->showResult(text(IDS_SELECT_INPUT));
        return true;
    }
    return false;
}

bool MainDialog::requireOutputPath() {
    if (m_ui->IDC_OUTPUT_PATH->text().isEmpty()) {
        m_ui->IDC_RESULT->showResult(text(IDS_SELECT_OUTPUT));
        return true;
    }
    return false;
}

void MainDialog::startRun(RunKind kind) {
    // The menu is greyed while running; this also keeps a second run from a direct trigger out.
    if (isRunning() || requireInputFiles()) {
        return;
    }
    if (kind != RunKind::Verify && requireOutputPath()) {
        return;
    }
    setJobState(true);
    QThread* worker = QThread::create([this, kind] { runWorker(kind, *this); });
    worker->setParent(this);
    connect(worker, &QThread::finished, this, &MainDialog::workerEnded);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    ++m_liveWorkers;
    worker->start();
    if (!worker->isRunning() && !worker->isFinished()) {
        // No thread could be started, so no end of run will come: back to idle at once.
        --m_liveWorkers;
        delete worker;
        setJobState(false);
    }
}

void MainDialog::workerEnded() {
    --m_liveWorkers;
    emit runFinished();
    if (m_closeRequested && m_liveWorkers == 0) {
        done(0);
    }
}

}  // namespace quillmere
