/*
 * Keeps the chosen list files in the rows themselves, with no second list to hold in step.
 * addPaths stores each full path under kPathRole and paths() reads them back, also to detect
 * duplicates. Drops on the rows and on the frame end in the same dropEvent, which adds through
 * addPaths.
 */
#include "app/AllowList.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPen>
#include <algorithm>

#include "app/FileNames.h"
#include "app/InputList.h"

namespace quillmere {
namespace {

constexpr int kPathRole = Qt::UserRole;

}  // namespace

AllowListView::AllowListView(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::DropOnly);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setUniformItemSizes(true);
}

// The copy in listed grows with each row, so a path given twice in one call is added once. Paths
// are compared as text: two spellings of one file make two rows.
void AllowListView::addPaths(const QStringList& paths) {
    QStringList listed = this->paths();
    for (const QString& path : paths) {
        if (listed.contains(path)) {
            continue;
        }
        listed.append(path);
        auto* item = new QListWidgetItem(displayPath(fileNameOf(path)));
        item->setData(kPathRole, path);
        item->setToolTip(displayPath(path));
        addItem(item);
    }
}

void AllowListView::removeSelected() {
    int last = -1;
    int row = 0;
    // After a removal the next row moves up into the same index, so row advances only past rows
    // that stay. With rows 1 and 3 of five selected, last ends at 2, where the old row 4 now
    // stands. takeItem gives up ownership, hence the delete.
    while (row < count()) {
        if (item(row)->isSelected()) {
            delete takeItem(row);
            last = row;
        } else {
            ++row;
        }
    }
    // With nothing removed, last is still -1 and the selection stays as it is.
    if (last >= 0 && count() > 0) {
        setCurrentRow(std::min(last, count() - 1), QItemSelectionModel::ClearAndSelect);
    }
}

QStringList AllowListView::paths() const {
    QStringList result;
    result.reserve(count());
    for (int row = 0; row < count(); ++row) {
        result.append(item(row)->data(kPathRole).toString());
    }
    return result;
}

void AllowListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        removeSelected();
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void AllowListView::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    // A list draws its focus on the current row; with no row there would be no mark at all.
    if (hasFocus() && !currentIndex().isValid()) {
        QPainter painter(viewport());
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.drawRect(viewport()->rect().adjusted(1, 1, -2, -2));
    }
}

bool AllowListView::event(QEvent* event) {
    // Drag events that reach the box itself (a drop on its frame) are handled like those on its
    // rows.
    switch (event->type()) {
        case QEvent::DragEnter:
            dragEnterEvent(static_cast<QDragEnterEvent*>(event));
            return true;
        case QEvent::DragMove:
            dragMoveEvent(static_cast<QDragMoveEvent*>(event));
            return true;
        case QEvent::Drop:
            dropEvent(static_cast<QDropEvent*>(event));
            return true;
        default:
            return QListWidget::event(event);
    }
}

void AllowListView::dragEnterEvent(QDragEnterEvent* event) {
    answerFileDrag(*event);
}

void AllowListView::dragMoveEvent(QDragMoveEvent* event) {
    answerFileDrag(*event);
}

void AllowListView::dropEvent(QDropEvent* event) {
    const QStringList paths =
        event->mimeData() != nullptr ? droppedPaths(*event->mimeData()) : QStringList();
    // Ignoring a drop without usable paths tells the drag's source that nothing was taken.
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    addPaths(paths);
    event->acceptProposedAction();
}

}  // namespace quillmere
