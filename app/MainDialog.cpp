#include "app/MainDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QThread>
#include <algorithm>
#include <mutex>

#include "app/AddressMapView.h"
#include "app/AllowList.h"
#include "app/DialogUnits.h"
#include "app/FileDialogs.h"
#include "app/FileNames.h"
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

// The dialog's client size in dialog units (IDD_MAIN); the controls' rectangles are in the form.
constexpr QSize kDialogUnits{334, 228};

// How often the window takes over the report's pending text and shows the progress.
constexpr int kProgressIntervalMs = 100;

// The title of a phase after reading ("Sorting...").
QString phaseTitle(RunPhase phase) {
    QString name = QString::fromLatin1(phaseName(phase));
    name[0] = name[0].toUpper();
    return name + QStringLiteral("...");
}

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
    // The form's labels were measured in another font; one that cannot show its text in the
    // form's width takes the width it needs, since nothing stands to the right of a label.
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
    // The allow lists' own buttons beside their box.
    connect(m_ui->IDC_ADD_ALLOW, &QPushButton::clicked, this, &MainDialog::addAllowLists);
    connect(m_ui->IDC_REMOVE_ALLOW, &QPushButton::clicked, m_ui->IDC_ALLOW_LIST,
            &AllowListView::removeSelected);
    connect(m_ui->IDC_CLEAR_ALLOW, &QPushButton::clicked, m_ui->IDC_ALLOW_LIST,
            &QListWidget::clear);
    connect(m_ui->IDM_OVERWRITE, &QAction::triggered, this,
            [this] { selectWriteMode(*m_ui->IDM_OVERWRITE, *m_ui->IDM_APPEND); });
    connect(m_ui->IDM_APPEND, &QAction::triggered, this,
            [this] { selectWriteMode(*m_ui->IDM_APPEND, *m_ui->IDM_OVERWRITE); });
    connect(m_ui->IDM_VERIFY, &QAction::triggered, this, [this] { startRun(RunKind::Verify); });
    connect(m_ui->IDM_EXPORT, &QAction::triggered, this, [this] { startRun(RunKind::Export); });
    connect(m_ui->IDM_VERIFY_EXPORT, &QAction::triggered, this,
            [this] { startRun(RunKind::VerifyExport); });
    connect(m_ui->IDM_STOP, &QAction::triggered, this, &MainDialog::stopRun);
    m_ui->IDM_STOP->setEnabled(false);

    m_progressTimer.setInterval(kProgressIntervalMs);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] {
        takePendingText();
        showProgress();
    });

    // Execute > Show address map opens a window of its own for the current inputs and filter.
    m_ui->menuExecute->addSeparator();
    QAction* showMap = m_ui->menuExecute->addAction(QStringLiteral("Show address &map"));
    showMap->setObjectName(QStringLiteral("IDM_SHOW_ADDRESS_MAP"));
    showMap->setProperty("commandId", int{IDM_SHOW_ADDRESS_MAP});
    connect(showMap, &QAction::triggered, this,
            [this] { (void)showAddressMap(*this, m_fileDialogs); });

    // Keys for the commands a user repeats; the menus show them beside their items.
    m_ui->IDM_VERIFY->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    m_ui->IDM_EXPORT->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_ui->IDM_VERIFY_EXPORT->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    m_ui->IDM_STOP->setShortcuts(
        {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_Period)});
    m_ui->IDM_EXIT->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    showMap->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    m_keyedCommands = {m_ui->IDM_VERIFY, m_ui->IDM_EXPORT, m_ui->IDM_VERIFY_EXPORT,
                       m_ui->IDM_STOP,   m_ui->IDM_EXIT,   showMap};
    // The text fields take some of these keys as editing keys (Ctrl+E: to the line's end) before
    // any shortcut sees them; the commands come first.
    for (QWidget* field : std::initializer_list<QWidget*>{
             m_ui->IDC_OUTPUT_PATH, m_ui->IDC_FILTER_TEXT, m_ui->IDC_RESULT}) {
        field->installEventFilter(this);
    }

    // A merged output format writes one set of addresses in order: no duplicates to keep and no
    // order to choose, so those three items are greyed while one is chosen.
    m_formats->onOutputFormatChange(*this, [this] {
        const bool recordsKept = !outputFormatRow(m_formats->outputFormat()).merged();
        for (QAction* item :
             {m_ui->IDM_SORT_CAPTION, m_ui->IDM_SORT_ADDRESS, m_ui->IDM_REMOVE_DUPLICATES}) {
            item->setEnabled(recordsKept);
        }
    });

    m_ui->IDC_FILTER_AND->setChecked(true);

    for (const QString& path : startPaths) {
        addInputPath(*m_ui->IDC_INPUT_LIST, path);
    }
    removeDuplicateRows(*m_ui->IDC_INPUT_LIST);

    m_ui->IDC_INPUT_LIST->setFocus(Qt::OtherFocusReason);
}

MainDialog::~MainDialog() {
    if (m_worker == nullptr) {
        return;
    }
    // The run ends at its next block; none of its calls reaches the window any more (a call
    // already posted is dropped unrun with this object), so the wait cannot be for the window.
    m_run->control.stopRequested = true;
    {
        const std::lock_guard lock(m_run->mutex);
        m_run->windowGone = true;
    }
    m_run->callDone.notify_all();
    m_worker->wait();
}

std::vector<std::u16string> MainDialog::inputPaths() const {
    std::vector<std::u16string> paths;
    for (const QString& path : m_ui->IDC_INPUT_LIST->paths()) {
        paths.push_back(path.toStdU16String());
    }
    return paths;
}

std::u16string MainDialog::outputPath() const {
    return m_ui->IDC_OUTPUT_PATH->path().toStdU16String();
}

std::u16string MainDialog::filterText() const {
    return m_ui->IDC_FILTER_TEXT->text().toStdU16String();
}

std::vector<std::u16string> MainDialog::allowPaths() const {
    std::vector<std::u16string> paths;
    for (const QString& path : m_ui->IDC_ALLOW_LIST->paths()) {
        paths.push_back(path.toStdU16String());
    }
    return paths;
}

ExportOptions MainDialog::exportOptions() const {
    ExportOptions options;
    // A greyed item does not apply: the run takes its default, as the command line refuses the
    // options that would turn it off.
    const auto on = [](const QAction& item) { return !item.isEnabled() || item.isChecked(); };
    options.sortByCaption = on(*m_ui->IDM_SORT_CAPTION);
    options.sortByAddress = on(*m_ui->IDM_SORT_ADDRESS);
    options.removeDuplicates = on(*m_ui->IDM_REMOVE_DUPLICATES);
    options.mergeOverlaps = m_ui->IDM_MERGE_OVERLAPS->isChecked();
    options.appendOutput = m_ui->IDM_APPEND->isChecked();
    options.filterAnd = m_ui->IDC_FILTER_AND->isChecked();
    options.filterExclude = m_ui->IDC_FILTER_EXCLUDE->isChecked();
    options.family = m_formats->family();
    return options;
}

ResultPane& MainDialog::resultPane() const { return *m_ui->IDC_RESULT; }

void MainDialog::setJobState(bool running) {
    m_running = running;
    for (QAction* command : {m_ui->IDM_VERIFY, m_ui->IDM_EXPORT, m_ui->IDM_VERIFY_EXPORT}) {
        command->setEnabled(!running);
    }
    m_ui->IDM_STOP->setEnabled(running);
    QWidget& paneArea = *m_ui->IDC_RESULT->viewport();
    if (running) {
        m_ui->IDC_RESULT->showResult(text(IDS_RUNNING));
        m_paneCursor = paneArea.cursor();
        paneArea.setCursor(Qt::BusyCursor);
        m_progressTimer.start();
        showProgress();
    } else {
        m_progressTimer.stop();
        takePendingText();
        paneArea.setCursor(m_paneCursor);
        setWindowTitle(m_title);
    }
}

void MainDialog::takePendingText() {
    if (m_run == nullptr) {
        return;
    }
    std::u16string pending;
    {
        const std::lock_guard lock(m_run->mutex);
        pending.swap(m_run->pendingText);
    }
    if (!pending.empty()) {
        m_ui->IDC_RESULT->appendResult(pending);
    }
}

void MainDialog::showProgress() {
    if (!m_running || m_run == nullptr) {
        return;
    }
    const RunControl& control = m_run->control;
    QString title;
    if (control.stopRequested.load()) {
        // From the moment Stop is chosen until the worker has ended.
        title = QStringLiteral("Stopping...");
    } else {
        const RunPhase phase = control.phase.load();
        const std::uint64_t total =
            std::max(control.bytesTotal.load(), m_run->expectedTotal.load());
        title = phase == RunPhase::Reading ? toQString(text(IDS_RUNNING)) : phaseTitle(phase);
        // Inputs of unknown size (pipes, devices), or a phase of unknown length: no share.
        if (const int percent = phasePercent(control, total); percent >= 0) {
            title += QStringLiteral(" %1 %").arg(percent);
        }
    }
    setWindowTitle(title + QStringLiteral(" - ") + m_title);
}

void MainDialog::stopRun() {
    if (m_running && m_run != nullptr) {
        m_run->control.stopRequested = true;
        // Asked once; the run ends at its next block, and the title says so until it has.
        m_ui->IDM_STOP->setEnabled(false);
        showProgress();
    }
}

void MainDialog::reject() {}

bool MainDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (const QAction* command : m_keyedCommands) {
            if (command->isEnabled() && command->shortcuts().contains(pressed)) {
                // Not taken by the field, so the shortcut reaches the command.
                event->ignore();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void MainDialog::closeEvent(QCloseEvent* event) {
    // A run in progress is stopped, not waited for: a stopped export leaves its output as it was.
    stopRun();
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
        if (const QScreen* display = screen()) {
            fitInto(display->availableGeometry());
        }
        centreOnScreen();
    }
}

QSize MainDialog::frameExtra() const {
    const QSize known = frameGeometry().size() - size();
    if (known.width() > 0 || known.height() > 0) {
        return known;
    }
    // Not shown yet, so the window manager has not framed it: a border and a title bar.
    const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    return {2 * border, 2 * border + titleBar};
}

void MainDialog::fitInto(const QRect& area) {
    const QSize extra = frameExtra();
    const QSize room = area.size() - extra;
    const QSize full = m_scrollArea != nullptr ? m_ui->client->size() +
                                                     QSize(0, m_ui->IDR_MAINMENU->sizeHint().height())
                                               : sizeHint();
    if (full.width() <= room.width() && full.height() <= room.height()) {
        return;
    }
    if (m_scrollArea == nullptr) {
        // The contents keep their fixed size and place inside a scroll area, which takes the
        // place of the client area in the dialog's layout.
        m_scrollArea = new QScrollArea(this);
        m_scrollArea->setObjectName(QStringLiteral("clientScrollArea"));
        m_scrollArea->setFrameShape(QFrame::NoFrame);
        m_scrollArea->setWidgetResizable(false);
        // The layout hands back the client's old item, which is the caller's to delete.
        delete layout()->replaceWidget(m_ui->client, m_scrollArea);
        m_scrollArea->setWidget(m_ui->client);
        layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
    }
    // A scroll bar in one direction takes room from the other; give it that room where there is.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollArea);
    QSize wanted = full;
    if (full.height() > room.height()) {
        wanted.rwidth() += bar;
    }
    if (full.width() > room.width()) {
        wanted.rheight() += bar;
    }
    setFixedSize(wanted.boundedTo(room));
}

void MainDialog::centreOnScreen() {
    const QScreen* display = screen();
    if (display == nullptr) {
        return;
    }
    // The whole display, not its available area: the window's place does not depend on panels,
    // unless it would then stand outside the available area.
    const QRect whole = display->geometry();
    const QRect available = display->availableGeometry();
    QSize frame = frameGeometry().size();
    if (frame == size()) {
        frame += frameExtra();
    }
    int x = whole.x() + (whole.width() - frame.width()) / 2;
    int y = whole.y() + (whole.height() - frame.height()) / 2;
    if (frame.width() <= available.width() && frame.height() <= available.height()) {
        x = std::clamp(x, available.left(), available.right() + 1 - frame.width());
        y = std::clamp(y, available.top(), available.bottom() + 1 - frame.height());
    } else {
        x = available.x();
        y = available.y();
    }
    move(x, y);
}

void MainDialog::addFiles() {
    const QStringList chosen = m_fileDialogs.openFiles(this, m_fileFilters, m_selectedFilter);
    if (chosen.isEmpty()) {
        return;
    }
    for (const QString& path : chosen) {
        addInputPath(*m_ui->IDC_INPUT_LIST, recoverDialogPath(path));
    }
    removeDuplicateRows(*m_ui->IDC_INPUT_LIST);
}

void MainDialog::addAllowLists() {
    // A list chosen twice would only be read twice: each is kept once.
    QStringList chosen;
    for (const QString& path : m_fileDialogs.openFiles(this, m_fileFilters, m_selectedFilter)) {
        chosen.append(recoverDialogPath(path));
    }
    m_ui->IDC_ALLOW_LIST->addPaths(chosen);
}

void MainDialog::selectOutputPath() {
    const QString chosen = m_fileDialogs.saveFile(this, m_fileFilters, m_selectedFilter);
    if (!chosen.isEmpty()) {
        m_ui->IDC_OUTPUT_PATH->setPath(
            withFilterSuffix(recoverDialogPath(chosen), m_selectedFilter));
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
    // A path of blanks names no file a user meant: it is refused as an empty one is.
    if (m_ui->IDC_OUTPUT_PATH->text().trimmed().isEmpty()) {
        m_ui->IDC_RESULT->showResult(text(IDS_SELECT_OUTPUT));
        return true;
    }
    return false;
}

void MainDialog::startRun(RunKind kind) {
    // The commands are greyed while running; this also keeps a second run from a direct trigger
    // out.
    if (isRunning() || requireInputFiles()) {
        return;
    }
    if (kind != RunKind::Verify && requireOutputPath()) {
        return;
    }
    if (m_worker != nullptr) {
        // The last run has ended, its thread is only returning: it calls the window no more.
        m_worker->wait();
    }
    m_run = std::make_shared<RunShared>();
    setJobState(true);
    QThread* worker =
        QThread::create([this, kind, shared = m_run] { runWorker(kind, *this, shared); });
    worker->setParent(this);
    connect(worker, &QThread::finished, this, [this, worker] {
        if (m_worker == worker) {
            m_worker = nullptr;
            m_run.reset();
        }
        worker->deleteLater();
        emit runFinished();
    });
    m_worker = worker;
    worker->start();
    if (!worker->isRunning() && !worker->isFinished()) {
        // No thread could be started, so no end of run will come: back to idle at once.
        m_worker = nullptr;
        delete worker;
        setJobState(false);
        m_run.reset();
    }
}

}  // namespace quillmere
