// The input file list IDC_INPUT_LIST and the output path field IDC_OUTPUT_PATH, with the list's
// row operations. The list owns its rows (two texts each: the full path and the file name); it
// keeps them in ascending path order, in which paths that differ only in ASCII letter case stand
// next to each other. One row per file: two paths are one file when they name the same device
// and inode, or, for a file that does not exist, the same canonical path (app/FileNames.h);
// names that differ in case are different files. Paths are bytes: a cell shows a byte that is
// not UTF-8 as "\xFF", and the runs read the path itself. Both widgets take files dropped from
// a file manager. In the list the arrows, Home, End and the page keys move the selection by rows,
// typing selects by file name, and Delete removes the selected rows. Window thread only.
// Tested by tests/app/input_list_test.cpp.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTableWidget>

class QMimeData;

namespace quillmere {

// The list's order: ASCII letters compared without case, ties (texts that differ only in case)
// broken by the UTF-16 code units, so that such texts are neighbours.
[[nodiscard]] bool pathLess(const QString& left, const QString& right);

// Equal when only the case of ASCII letters differs.
[[nodiscard]] bool samePathIgnoringCase(const QString& left, const QString& right);

// The text after the last '/' of `path`, or the whole path when it has none.
[[nodiscard]] QString fileNameOf(const QString& path);

// The local file paths among the URLs of a drop, in drop order, from the raw bytes of its URI
// list (pathsFromUriList); other URLs are left out.
[[nodiscard]] QStringList droppedPaths(const QMimeData& data);

// Answers a drag that enters or moves over a control that takes files: accepted when it carries a
// local file, else ignored.
void answerFileDrag(QDropEvent& event);

class InputListView : public QTableWidget {
    Q_OBJECT

public:
    explicit InputListView(QWidget* parent = nullptr);

    // Titles the two columns; the path column is 72 pixels wide and the name column takes the
    // rest of the inside width, less room for a vertical scroll bar. Call once the list has its
    // final size.
    void setUpColumns();

    // The path of every row, in row order, as it was added (not as shown).
    [[nodiscard]] QStringList paths() const;

    // Selects the next row whose file name starts with `search` (typed letters gather into one
    // search for a moment, as in any list).
    void keyboardSearch(const QString& search) override;

protected:
    // Drag events that reach the list itself (a drop on its header or its frame) are handled
    // like those on its rows; a scroll area would otherwise leave them unanswered.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// Puts a row (path, name) at its place in the list's order; returns its row index.
int addFileRow(QTableWidget& list, const QString& path, const QString& name);

// `addFileRow` with the name taken from the path (`fileNameOf`).
int addInputPath(QTableWidget& list, const QString& path);

// Of the rows that name one file (fileIdentity), keeps the one listed before the addition that
// just ended, or else the first in the list's order.
void removeDuplicateRows(QTableWidget& list);

// Removes the selected rows, then selects the row that moved into the place of the last removed
// one, or the new last row when the removed rows were at the end; nothing when the list is empty.
void deleteSelectedRows(QTableWidget& list);

// The output path field: an ordinary one-line edit that also takes a dropped file, the first of
// the drop, in place of its text. Text drags are refused: only files are dropped here. A path set
// by a drop or the save dialog is shown as `displayPath` shows it and read back byte for byte
// while the field shows it unchanged; a text the user typed or edited is read as it stands.
class OutputPathEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit OutputPathEdit(QWidget* parent = nullptr);

    void setPath(const QString& path);
    [[nodiscard]] QString path() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString m_path;
    QString m_shown;
};

}  // namespace quillmere
