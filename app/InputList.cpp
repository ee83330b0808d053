#include "app/InputList.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QUrl>
#include <algorithm>

#include "app/QtText.h"
#include "common/AsciiCase.h"
#include "common/Texts.h"

namespace quillmere {
namespace {

constexpr int kPathColumnWidth = 72;

int compareFolded(const QString& left, const QString& right) {
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t a = foldAscii(left[i].unicode());
        const char16_t b = foldAscii(right[i].unicode());
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    if (left.size() == right.size()) {
        return 0;
    }
    return left.size() < right.size() ? -1 : 1;
}

QString itemText(const QTableWidget& list, int row, int column) {
    const QTableWidgetItem* item = list.item(row, column);
    return item != nullptr ? item->text() : QString();
}

QTableWidgetItem* newCell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

bool hasLocalFile(const QMimeData* data) {
    return data != nullptr && !droppedPaths(*data).isEmpty();
}

// Shows a cell's full text as a tip only when the cell cuts it off, as a list's label tip does.
class CutOffTipDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        }
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QStyle* style = view->style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const int needed = cell.fontMetrics.horizontalAdvance(cell.text);
        if (needed > textRect.width() - 2 * margin) {
            QToolTip::showText(event->globalPos(), cell.text, view->viewport(), option.rect);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
};

}  // namespace

bool pathLess(const QString& left, const QString& right) {
    const int folded = compareFolded(left, right);
    if (folded != 0) {
        return folded < 0;
    }
    return left < right;
}

bool samePathIgnoringCase(const QString& left, const QString& right) {
    return compareFolded(left, right) == 0;
}

QString fileNameOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QStringList droppedPaths(const QMimeData& data) {
    QStringList paths;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile()) {
            paths.append(url.toLocalFile());
        }
    }
    return paths;
}

InputListView::InputListView(QWidget* parent) : QTableWidget(0, 2, parent) {
    setItemDelegate(new CutOffTipDelegate(this));
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setSortingEnabled(false);
    setCornerButtonEnabled(false);
    setDragDropMode(QAbstractItemView::DropOnly);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
}

void InputListView::setUpColumns() {
    setHorizontalHeaderLabels({toQString(text(IDS_COLUMN_PATH)), toQString(text(IDS_COLUMN_NAME))});
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    setColumnWidth(0, kPathColumnWidth);
    setColumnWidth(1, width() - 2 * frameWidth() - scrollBar - kPathColumnWidth);
}

QStringList InputListView::paths() const {
    QStringList result;
    result.reserve(rowCount());
    for (int row = 0; row < rowCount(); ++row) {
        result.append(itemText(*this, row, 0));
    }
    return result;
}

bool InputListView::event(QEvent* event) {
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
            return QTableWidget::event(event);
    }
}

void InputListView::keyPressEvent(QKeyEvent* event) {
    // Every key ends here: Delete removes the selected rows, and no other key (arrows, Home,
    // End, pages, type-ahead letters) moves the selection. Tab never arrives: it moves the focus.
    if (event->key() == Qt::Key_Delete) {
        deleteSelectedRows(*this);
    }
    event->accept();
}

void InputListView::dragEnterEvent(QDragEnterEvent* event) {
    if (hasLocalFile(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void InputListView::dragMoveEvent(QDragMoveEvent* event) {
    if (hasLocalFile(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void InputListView::dropEvent(QDropEvent* event) {
    if (!hasLocalFile(event->mimeData())) {
        event->ignore();
        return;
    }
    for (const QString& path : droppedPaths(*event->mimeData())) {
        addInputPath(*this, path);
    }
    removeDuplicateRows(*this);
    event->acceptProposedAction();
}

int addFileRow(QTableWidget& list, const QString& path, const QString& name) {
    // After the rows that sort equal: of two equal paths the one listed first stays.
    int first = 0;
    int last = list.rowCount();
    while (first < last) {
        const int middle = first + (last - first) / 2;
        if (pathLess(path, itemText(list, middle, 0))) {
            last = middle;
        } else {
            first = middle + 1;
        }
    }
    list.insertRow(first);
    list.setItem(first, 0, newCell(path));
    list.setItem(first, 1, newCell(name));
    return first;
}

int addInputPath(QTableWidget& list, const QString& path) {
    return addFileRow(list, path, fileNameOf(path));
}

void removeDuplicateRows(QTableWidget& list) {
    for (int row = list.rowCount() - 1; row >= 1; --row) {
        if (samePathIgnoringCase(itemText(list, row, 0), itemText(list, row - 1, 0))) {
            list.removeRow(row);
        }
    }
}

void deleteSelectedRows(QTableWidget& list) {
    QItemSelectionModel* selection = list.selectionModel();
    const auto nextSelected = [&](int from) {
        for (int row = from; row < list.rowCount(); ++row) {
            if (selection->isRowSelected(row, QModelIndex())) {
                return row;
            }
        }
        return -1;
    };
    int row = nextSelected(0);
    if (row < 0) {
        return;
    }
    int last = row;
    while (row >= 0) {
        last = row;
        list.removeRow(row);
        row = nextSelected(row);
    }
    const int count = list.rowCount();
    if (count == 0) {
        return;
    }
    const int keep = last < count ? last : count - 1;
    selection->select(list.model()->index(keep, 0),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

OutputPathEdit::OutputPathEdit(QWidget* parent) : QLineEdit(parent) { setAcceptDrops(true); }

void OutputPathEdit::dragEnterEvent(QDragEnterEvent* event) {
    if (hasLocalFile(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void OutputPathEdit::dragMoveEvent(QDragMoveEvent* event) {
    if (hasLocalFile(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void OutputPathEdit::dropEvent(QDropEvent* event) {
    const QStringList paths =
        event->mimeData() != nullptr ? droppedPaths(*event->mimeData()) : QStringList();
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    setText(paths.front());
    event->acceptProposedAction();
}

}  // namespace quillmere
