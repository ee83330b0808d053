/*
 * Keeps a sorted two-column table of input files and a line edit for the output path, both of
 * which take dropped files. Paths from a drop are inserted one by one at their sorted place, then
 * one pass removes rows that name the same file and marks the remaining ones as listed. The first
 * column's item holds the real path and the file's identity next to the visible text, and later
 * steps read those and not the text. Code that adds rows must finish with the duplicate pass,
 * since insertion itself accepts duplicates.
 */
#include "app/InputList.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QHash>
#include <QSet>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <vector>

#include "app/FileNames.h"
#include "app/QtText.h"
#include "common/AsciiCase.h"
#include "common/Texts.h"

namespace quillmere {
namespace {

// In pixels. Most paths are cut off at this width; the delegate's tip shows them in full.
constexpr int kPathColumnWidth = 72;

// Compares unit by unit, ignoring the case of ASCII letters only. When one text is the start of
// the other, the shorter sorts first.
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

// Each cell shows its text with undecodable bytes made visible; the path column also keeps the
// path itself and the identity of the file it names.
constexpr int kPathRole = Qt::UserRole;
// Taken once, when the row is added; a file created or replaced later does not change it.
constexpr int kIdentityRole = Qt::UserRole + 1;
constexpr int kListedRole = Qt::UserRole + 2;  // true once an addition has been completed

QString rowPath(const QTableWidget& list, int row) {
    const QTableWidgetItem* item = list.item(row, 0);
    return item != nullptr ? item->data(kPathRole).toString() : QString();
}

QString rowIdentity(const QTableWidget& list, int row) {
    const QTableWidgetItem* item = list.item(row, 0);
    return item != nullptr ? item->data(kIdentityRole).toString() : QString();
}

// The visible text may contain escapes such as "\xFF" and cannot serve as a path, so callers store
// the real one under kPathRole. Without the editable flag the user cannot change a cell.
QTableWidgetItem* newCell(const QString& text) {
    auto* item = new QTableWidgetItem(displayPath(text));
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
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
        // Fills in the text and font the cell is drawn with, so the width is measured on what the
        // user sees, escapes included.
        initStyleOption(&cell, index);
        const QStyle* style = view->style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
        // Item text is drawn with this margin on both sides. With a text area of 72 pixels and a
        // margin of 3, a text wider than 66 pixels gets a tip.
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

// Case decides only between paths that are otherwise equal: "A.txt" comes before "a.txt", yet both
// come before "B.txt". The order is therefore total, which the binary search in addFileRow needs.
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

// A path that ends in a slash gives an empty name.
QString fileNameOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QStringList droppedPaths(const QMimeData& data) {
    // The raw bytes of the list: QMimeData::urls() would decode a name that is not UTF-8 with
    // loss.
    return pathsFromUriList(data.data(QStringLiteral("text/uri-list")));
}

// Drag enter, drag move and drop all judge by droppedPaths, so a drag shown as acceptable is not
// turned down at the drop for lack of local files.
void answerFileDrag(QDropEvent& event) {
    if (event.mimeData() != nullptr && !droppedPaths(*event.mimeData()).isEmpty()) {
        event.acceptProposedAction();
    } else {
        event.ignore();
    }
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
    // addFileRow places rows itself. With Qt's sorting on, setting the first cell could move the
    // row before the second cell is set.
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

// Reads the current width, so call it once the list has its final size. Room for a vertical scroll
// bar is kept free from the start: a width of 300, a frame of 1 and a bar of 16 leave 300 - 2 - 16
// - 72 = 210 for the names.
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
        result.append(rowPath(*this, row));
    }
    return result;
}

// The base class does not handle drag events sent to the list itself and not to its viewport.
// Passing them to the handlers here makes both behave alike.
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
    // Delete removes the selected rows; the arrows, Home, End and the page keys move the
    // selection by rows (with Shift or Ctrl as a list takes them), typing selects the next row
    // whose file name starts with what was typed, and Ctrl+A selects every row. Other keys do
    // nothing here. Tab never arrives: it moves the focus.
    switch (event->key()) {
        case Qt::Key_Delete:
            deleteSelectedRows(*this);
            event->accept();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            QTableWidget::keyPressEvent(event);
            return;
        default:
            break;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        QTableWidget::keyPressEvent(event);
        return;
    }
    const QString typed = event->text();
    const bool printable = !typed.isEmpty() && typed.front().isPrint() && !typed.front().isSpace();
    // Shift is allowed, as it belongs to typing capitals; Ctrl and Alt mark shortcuts, which must
    // not start a search.
    if (printable && (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0) {
        keyboardSearch(typed);
    }
    // Accepting also the keys that do nothing keeps them from going on to the parent, where a
    // dialog would act on Enter or Escape.
    event->accept();
}

QModelIndex InputListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    // Rows only: a table's Home and End would move along the row, and Left and Right between the
    // columns of one row.
    (void)modifiers;
    const int rows = rowCount();
    if (rows == 0) {
        return {};
    }
    const QModelIndex current = currentIndex();
    // -1 stands for no current row; Up and Down then go to the first row, and Left and Right
    // return an invalid index.
    const int row = current.isValid() ? current.row() : -1;
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    // One row less than fits, so a page step keeps a row of context. At a height of 200 and rows
    // of 20 a page is 9 rows: from row 5 of 12, Page Down aims at 14 and stops at 11.
    const int page = std::max(1, viewport()->height() / rowHeight - 1);
    int target = row;
    switch (cursorAction) {
        case MoveUp:
        case MovePrevious:
            target = row < 0 ? 0 : std::max(0, row - 1);
            break;
        case MoveDown:
        case MoveNext:
            target = row < 0 ? 0 : std::min(rows - 1, row + 1);
            break;
        case MoveHome:
            target = 0;
            break;
        case MoveEnd:
            target = rows - 1;
            break;
        case MovePageUp:
            target = std::max(0, row - page);
            break;
        case MovePageDown:
            target = std::min(rows - 1, std::max(0, row) + page);
            break;
        case MoveLeft:
        case MoveRight:
            break;
    }
    return target < 0 ? QModelIndex() : model()->index(target, 0);
}

void InputListView::keyboardSearch(const QString& search) {
    // The search runs down the column of the current cell: the names, not the paths, which all
    // begin alike.
    if (rowCount() > 0) {
        const QModelIndex current = currentIndex();
        // NoUpdate moves only the current cell to the name column and leaves the selection alone;
        // the base class then selects the match.
        selectionModel()->setCurrentIndex(model()->index(current.isValid() ? current.row() : 0, 1),
                                          QItemSelectionModel::NoUpdate);
    }
    QTableWidget::keyboardSearch(search);
}

void InputListView::dragEnterEvent(QDragEnterEvent* event) {
    answerFileDrag(*event);
}

void InputListView::dragMoveEvent(QDragMoveEvent* event) {
    answerFileDrag(*event);
}

void InputListView::dropEvent(QDropEvent* event) {
    const QStringList paths =
        event->mimeData() != nullptr ? droppedPaths(*event->mimeData()) : QStringList();
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    for (const QString& path : paths) {
        addInputPath(*this, path);
    }
    // Runs once after all insertions, because it marks every remaining row as listed. Run after
    // each path, it would treat earlier files of the same drop as already listed.
    removeDuplicateRows(*this);
    event->acceptProposedAction();
}

int addFileRow(QTableWidget& list, const QString& path, const QString& name) {
    // After the rows that sort equal: of two equal paths the one listed first stays.
    int first = 0;
    int last = list.rowCount();
    // Finds the first row that sorts after `path`, which requires the rows to be in pathLess
    // order. For b in a, b, b, c: middle 2 is not greater, so first = 3; middle 3 is greater, so
    // last = 3, and the new row goes in at 3.
    while (first < last) {
        const int middle = first + (last - first) / 2;
        if (pathLess(path, rowPath(list, middle))) {
            last = middle;
        } else {
            first = middle + 1;
        }
    }
    list.insertRow(first);
    QTableWidgetItem* pathCell = newCell(path);
    pathCell->setData(kPathRole, path);
    pathCell->setData(kIdentityRole, fileIdentity(path));
    list.setItem(first, 0, pathCell);
    list.setItem(first, 1, newCell(name));
    return first;
}

int addInputPath(QTableWidget& list, const QString& path) {
    return addFileRow(list, path, fileNameOf(path));
}

void removeDuplicateRows(QTableWidget& list) {
    // Rows of one file need not be neighbours (x.txt and ./x.txt). A file listed before this
    // addition keeps its row; of the rows this addition brought for one file, the one that sorts
    // first stays.
    QHash<QString, int> listed;
    // Needs an item in column 0 of each row, as addFileRow sets it.
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.item(row, 0)->data(kListedRole).toBool()) {
            listed.insert(rowIdentity(list, row), row);
        }
    }
    QSet<QString> added;
    std::vector<int> duplicates;
    for (int row = 0; row < list.rowCount(); ++row) {
        const QString identity = rowIdentity(list, row);
        const auto kept = listed.constFind(identity);
        // If the file was listed before, every row but the listed one is a duplicate, even one
        // that sorts earlier. Otherwise the first row met stays and later ones go.
        if (kept != listed.constEnd() ? *kept != row : added.contains(identity)) {
            duplicates.push_back(row);
        } else {
            added.insert(identity);
        }
    }
    // From the bottom up, so that the remaining row numbers in `duplicates` stay valid.
    for (auto row = duplicates.rbegin(); row != duplicates.rend(); ++row) {
        list.removeRow(*row);
    }
    for (int row = 0; row < list.rowCount(); ++row) {
        list.item(row, 0)->setData(kListedRole, true);
    }
}

// Removes the selected rows one at a time, asking the selection model again after each removal
// because row numbers shift. Afterwards one row is selected, so that Delete can be pressed
// repeatedly.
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
        // Continues at the same number: the row below has moved up into it.
        row = nextSelected(row);
    }
    const int count = list.rowCount();
    if (count == 0) {
        return;
    }
    // Selects the row that moved into the last gap, or the new last row if there is none. With 1
    // and 3 of five rows selected, row 1 goes, old row 3 is now 2 and goes too; `last` is 2, which
    // is now old row 4.
    const int keep = last < count ? last : count - 1;
    selection->select(list.model()->index(keep, 0),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

OutputPathEdit::OutputPathEdit(QWidget* parent) : QLineEdit(parent) { setAcceptDrops(true); }

// Keeps the real path beside the shown text, since a name with undecodable bytes cannot be read
// back from its escapes.
void OutputPathEdit::setPath(const QString& path) {
    m_path = path;
    m_shown = displayPath(path);
    setText(m_shown);
}

QString OutputPathEdit::path() const {
    // Text typed or changed by hand is taken as it stands.
    return text() == m_shown ? m_path : text();
}

void OutputPathEdit::dragEnterEvent(QDragEnterEvent* event) {
    answerFileDrag(*event);
}

void OutputPathEdit::dragMoveEvent(QDragMoveEvent* event) {
    answerFileDrag(*event);
}

void OutputPathEdit::dropEvent(QDropEvent* event) {
    const QStringList paths =
        event->mimeData() != nullptr ? droppedPaths(*event->mimeData()) : QStringList();
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    // There is one output file, so the first path of a drop is taken and the others are ignored.
    setPath(paths.front());
    event->acceptProposedAction();
}

}  // namespace quillmere
