// The allow lists' box IDC_ALLOW_LIST: one row per list file, in the order chosen, each shown by
// its file name (a byte that is not UTF-8 as "\xFF", as the input list shows it) with the full
// path as its tip; the runs read the paths themselves. A path is listed once. The box takes
// files dropped from a file manager, Delete removes the selected rows, and it marks its focus
// also while it is empty. Window thread only. Tested by tests/app/range_arithmetic_window_test.cpp.
#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>

namespace quillmere {

class AllowListView : public QListWidget {
    Q_OBJECT

public:
    explicit AllowListView(QWidget* parent = nullptr);

    // Adds each path not listed yet, in order, behind the rows there are.
    void addPaths(const QStringList& paths);
    // Removes the selected rows, then selects the row that moved into the place of the last one
    // removed, or the new last row.
    void removeSelected();
    // The path of every row, in row order.
    [[nodiscard]] QStringList paths() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace quillmere
