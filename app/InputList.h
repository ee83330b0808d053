// The input file list IDC_INPUT_LIST and the output path field IDC_OUTPUT_PATH, with the list's
// row operations. The list owns its rows (two texts each: the full path and the file name); it
// keeps them in ascending path order, and paths that differ only in ASCII letter case stand next
// to each other, so `removeDuplicateRows` needs to compare neighbours only. Both widgets take
// files dropped from a file manager. Window thread only. Tested by tests/app/input_list_test.cpp.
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

// Equal when only the case of ASCII letters differs: the list's test for a duplicated path.
[[nodiscard]] bool samePathIgnoringCase(const QString& left, const QString& right);

// The text after the last '/' of `path`, or the whole path when it has none.
[[nodiscard]] QString fileNameOf(const QString& path);

// The local file paths among the URLs of a drop, in drop order; other URLs are left out.
[[nodiscard]] QStringList droppedPaths(const QMimeData& data);

class InputListView : public QTableWidget {
    Q_OBJECT

public:
    explicit InputListView(QWidget* parent = nullptr);

    // Titles the two columns; the path column is 72 pixels wide and the name column takes the
    // rest of the inside width, less room for a vertical scroll bar. Call once the list has its
    // final size.
    void setUpColumns();

    // Column 0 of every row, in row order.
    [[nodiscard]] QStringList paths() const;

protected:
    // Drag events that reach the list itself (a drop on its header or its frame) are handled
    // like those on its rows; a scroll area would otherwise leave them unanswered.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// Puts a row (path, name) at its place in the list's order; returns its row index.
int addFileRow(QTableWidget& list, const QString& path, const QString& name);

// `addFileRow` with the name taken from the path (`fileNameOf`).
int addInputPath(QTableWidget& list, const QString& path);

// Of every run of neighbouring rows whose paths are equal but for ASCII case, keeps the first.
void removeDuplicateRows(QTableWidget& list);

// Removes the selected rows, then selects the row that moved into the place of the last removed
// one, or the new last row when the removed rows were at the end; nothing when the list is empty.
void deleteSelectedRows(QTableWidget& list);

// The output path field: an ordinary one-line edit that also takes a dropped file, the first of
// the drop, in place of its text. Text drags are refused: only files are dropped here.
class OutputPathEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit OutputPathEdit(QWidget* parent = nullptr);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace quillmere
