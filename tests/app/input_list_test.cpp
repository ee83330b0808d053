// The input file list and the output path field: rows from the command line, the open dialog and
// drops, their order and duplicate removal, Delete and its selection rule, the keys that move the
// selection and typing that selects by name, Clear, the save dialog and drops onto the output
// field.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <fstream>
#include <optional>
#include <string>

#include "AppTestSupport.h"
#include "app/InputList.h"
#include "app/MainDialog.h"
#include "common/Narrow.h"
#include "tests/support/CliRun.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

using testing::control;
using testing::dropFiles;
using testing::ScriptedFileDialogs;

// Reads one column from top to bottom, so a test can compare a whole list at once: an extra row, a
// missing row or a wrong order fails the same check. QTableWidget::item returns null for a cell
// without an item, so each row needs both of its items before this is called.
QStringList column(const QTableWidget& list, int index) {
    QStringList texts;
    for (int row = 0; row < list.rowCount(); ++row) {
        texts.append(list.item(row, index)->text());
    }
    return texts;
}

// Walks the rows from the top, so the result is in ascending order whatever order they were
// selected in, and can be compared with a sorted literal. isRowSelected wants the whole row
// selected; a single selected cell of two does not count.
std::vector<int> selectedRows(const QTableWidget& list) {
    std::vector<int> rows;
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.selectionModel()->isRowSelected(row, QModelIndex())) {
            rows.push_back(row);
        }
    }
    return rows;
}

// Select without a Clear flag adds to the selection, so clearSelection has to come first or rows
// from an earlier step would stay in. The Rows flag widens the index in column 0 to the full row,
// as selectedRows needs. The current cell does not move; a test that goes on with arrow keys must
// set it itself.
void selectRows(QTableWidget& list, const std::vector<int>& rows) {
    list.clearSelection();
    for (const int row : rows) {
        list.selectionModel()->select(list.model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// The dialog is not built in a SetUp, because each test gives its own command line. A test must
// call open() before list(), output() or click(), since the pointer is null until then.
class InputListTest : public ::testing::Test {
protected:
    // May be called several times in one test. The new dialog is built before the assignment
    // destroys the old one, so references and signal spies taken from the old dialog must not be
    // used afterwards. A failed ASSERT here ends only this helper, not the test that called it.
    void open(const QStringList& commandLine = {}) {
        dialog = std::make_unique<MainDialog>(commandLine, dialogs);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    InputListView& list() { return control<InputListView>(*dialog, "IDC_INPUT_LIST"); }
    QLineEdit& output() { return control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH"); }
    // Sends a real mouse click instead of calling the slot, so the button must be enabled and
    // connected for a test to see an effect.
    void click(const char* button) {
        QTest::mouseClick(&control<QPushButton>(*dialog, button), Qt::LeftButton);
    }

    // Declared before the dialog so that it is destroyed after it: the dialog goes on using this
    // object after construction, which is why answers a test sets after open() still take effect.
    ScriptedFileDialogs dialogs;
    std::unique_ptr<MainDialog> dialog;
};

TEST(PathOrder, CaseOnlyDifferencesStandTogether) {
    EXPECT_TRUE(pathLess(QStringLiteral("/l/A.txt"), QStringLiteral("/l/b.txt")));
    // The case that plain code unit order would get wrong: 'B' is 66 and 'a' is 97, so without
    // folding B.txt would come first. Case is ignored first and decides only between names that
    // are otherwise equal.
    EXPECT_TRUE(pathLess(QStringLiteral("/l/a.txt"), QStringLiteral("/l/B.txt")));
    // Equal once folded, so the exact characters break the tie: 'A' (65) goes before 'a' (97). The
    // reverse call below must be false, as a sort needs a strict order.
    EXPECT_TRUE(pathLess(QStringLiteral("/l/A.txt"), QStringLiteral("/l/a.txt")));
    EXPECT_FALSE(pathLess(QStringLiteral("/l/a.txt"), QStringLiteral("/l/A.txt")));
    EXPECT_TRUE(pathLess(QStringLiteral("/l/a"), QStringLiteral("/l/a.txt")));
    EXPECT_TRUE(samePathIgnoringCase(QStringLiteral("/L/Ab.TXT"), QStringLiteral("/l/aB.txt")));
    // Only A to Z are folded.
    EXPECT_FALSE(
        samePathIgnoringCase(QStringLiteral("/l/\u00c4.txt"), QStringLiteral("/l/\u00e4.txt")));
    EXPECT_EQ(fileNameOf(QStringLiteral("/srv/lists/a.txt")), QStringLiteral("a.txt"));
    EXPECT_EQ(fileNameOf(QStringLiteral("plain.txt")), QStringLiteral("plain.txt"));
    // Only '/' separates folders here; a backslash is an ordinary character of the name.
    EXPECT_EQ(fileNameOf(QStringLiteral("back\\slash.txt")), QStringLiteral("back\\slash.txt"));
}

TEST_F(InputListTest, CommandLineFiles) {
    // Seven arguments, out of order, give six rows. Sorting compares the whole path, so everything
    // that starts with '/' (47) stands before relative.txt, whose 'r' is 114.
    open({QStringLiteral("/d/c.txt"), QStringLiteral("/d/b.txt"), QStringLiteral("/d/B.TXT"),
          QStringLiteral("relative.txt"), QStringLiteral("/d/A.txt"), QStringLiteral("/d/c.txt"),
          QStringLiteral("/missing/dir/")});
    // /d/b.txt and /d/B.TXT name two files (names that differ in case are different files), and
    // stand next to each other; /d/c.txt twice is one.
    EXPECT_EQ(column(list(), 0), QStringList({"/d/A.txt", "/d/B.TXT", "/d/b.txt", "/d/c.txt",
                                              "/missing/dir/", "relative.txt"}));
    // A path without a separator is its own name; the name of a path ending in '/' is empty.
    EXPECT_EQ(column(list(), 1),
              QStringList({"A.txt", "B.TXT", "b.txt", "c.txt", "", "relative.txt"}));
    // What a run will read must match the rows shown, in the same order.
    EXPECT_EQ(dialog->inputPaths(),
              (std::vector<std::u16string>{u"/d/A.txt", u"/d/B.TXT", u"/d/b.txt", u"/d/c.txt",
                                           u"/missing/dir/", u"relative.txt"}));
}

TEST(CommandLinePaths, EveryArgumentByteExact) {
    // The bytes C3 A9 are the UTF-8 form of U+00E9, while FF cannot occur in UTF-8 at all. The
    // array has no closing null pointer, so the count passed with it is the only bound.
    const char* const argv[] = {"quillmere",       "a.txt",       "-style",
                                "caf\xc3\xa9.txt", "bad\xff.txt", ""};
    const QStringList paths = commandLinePaths(6, argv);
    ASSERT_EQ(paths.size(), 5) << "Qt's own options are paths too";
    EXPECT_EQ(paths[1], QStringLiteral("-style"));
    EXPECT_EQ(paths[2], QStringLiteral("caf\u00e9.txt"));
    // Narrowing the path again must give the byte FF back. A decoding that put a replacement
    // character in its place would name a file that does not exist.
    EXPECT_EQ(toNarrowString(paths[3].toStdU16String()), std::string("bad\xff.txt"));
    EXPECT_EQ(paths[4], QString());
    // The first argument is the program's own name, so a count of 1 leaves no paths, though the
    // array holds more.
    EXPECT_TRUE(commandLinePaths(1, argv).isEmpty());
}

TEST_F(InputListTest, CommandLineSpellingsOfOneFile) {
    // Two spellings of one file give one row, the one that sorts first; two files whose names
    // differ in case only give two rows, and both are read.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString dir = folder.path();
    // The folder has to exist, because the system resolves sub/../x.txt by walking through sub.
    // Without it that spelling would lead to no file and could not be matched with x.txt.
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("sub")));
    testing::writeFile(dir + QStringLiteral("/x.txt"), "x:1.2.3.4-1.2.3.4\n");
    testing::writeFile(dir + QStringLiteral("/Data.txt"), "Upper:1.1.1.1-1.1.1.1\n");
    // Needs a file system that tells case apart. On one that does not, this write would replace
    // Data.txt and the two-file cases below could not hold.
    testing::writeFile(dir + QStringLiteral("/data.txt"), "lower:2.2.2.2-2.2.2.2\n");
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/x.txt"), dir + QStringLiteral("/link.txt")));
    struct Case {
        const char* name;
        QStringList paths;
        QStringList rows;
    };
    // The surviving row is the spelling that sorts first. In the first case '.' (46) is below 'x'
    // (120), so ./x.txt stays; in the second link.txt goes before sub/../x.txt and x.txt. The
    // missing file shows that two spellings are matched even when there is no file to compare.
    const Case cases[] = {
        {"x.txt and ./x.txt",
         {dir + "/x.txt", dir + "/./x.txt"},
         {dir + "/./x.txt"}},
        {"through .. and a link",
         {dir + "/x.txt", dir + "/sub/../x.txt", dir + "/link.txt"},
         {dir + "/link.txt"}},
        {"the same name twice", {dir + "/x.txt", dir + "/x.txt"}, {dir + "/x.txt"}},
        {"case variants are two files",
         {dir + "/data.txt", dir + "/Data.txt"},
         {dir + "/Data.txt", dir + "/data.txt"}},
        {"a missing file by two spellings",
         {dir + "/none.txt", dir + "/sub/../none.txt"},
         {dir + "/none.txt"}},
        {"missing files in two cases", {dir + "/NONE.txt", dir + "/none.txt"},
         {dir + "/NONE.txt", dir + "/none.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.paths);
        EXPECT_EQ(column(list(), 0), c.rows);
    }

    // Both case variants are read, as the command line reads them.
    open({dir + "/data.txt", dir + "/Data.txt"});
    // Attached after the last open(), which replaced the dialog, and before the trigger, so that
    // the end of the run cannot be missed.
    QSignalSpy finished(dialog.get(), &MainDialog::runFinished);
    control<QAction>(*dialog, "IDM_VERIFY").trigger();
    ASSERT_TRUE(testing::waitForRunEnd(finished));
    const QString report = control<QPlainTextEdit>(*dialog, "IDC_RESULT").toPlainText();
    // One section for each file, in row order and not in the order given, with a blank line after
    // each, the last one included.
    EXPECT_EQ(report, dir + QStringLiteral("/Data.txt : no error\n\n") + dir +
                          QStringLiteral("/data.txt : no error\n\n"));
}

TEST_F(InputListTest, AddFileWithTheOpenDialog) {
    open();
    // One answer for each click, used in order. An empty list stands for a cancelled dialog.
    dialogs.openAnswers = {
        {"/lists/b.txt", "/lists/A.txt", "/lists/c.txt"}, {"/lists/./A.txt"}, {}, {"/root.txt"}};
    click("IDC_ADD_FILE");
    EXPECT_EQ(column(list(), 0), QStringList({"/lists/A.txt", "/lists/b.txt", "/lists/c.txt"}));
    EXPECT_EQ(column(list(), 1), QStringList({"A.txt", "b.txt", "c.txt"}));
    click("IDC_ADD_FILE");  // already listed, spelled another way
    EXPECT_EQ(list().rowCount(), 3);
    click("IDC_ADD_FILE");  // cancelled
    EXPECT_EQ(list().rowCount(), 3);
    click("IDC_ADD_FILE");
    // The first row still reads /lists/A.txt, although the second answer, /lists/./A.txt, sorts
    // before it. A row already listed keeps its spelling; the rule that the first in sorting order
    // wins applies to paths that arrive together.
    EXPECT_EQ(column(list(), 0),
              QStringList({"/lists/A.txt", "/lists/b.txt", "/lists/c.txt", "/root.txt"}));
    EXPECT_EQ(column(list(), 1), QStringList({"A.txt", "b.txt", "c.txt", "root.txt"}));
    EXPECT_EQ(dialogs.lastFilterList,
              QStringList({QStringLiteral("Text file (*.txt)"), QStringLiteral("All (*.*)")}));
}

TEST_F(InputListTest, ChosenFilterCarriesOverToTheNextDialog) {
    open();
    dialogs.openAnswers = {{"/l/a.txt"}, {}};
    dialogs.saveAnswers = {QStringLiteral("/l/out.txt")};
    dialogs.filterToChoose = QStringLiteral("All (*.*)");
    click("IDC_ADD_FILE");
    // From here on the scripted user leaves the filter as the dialog offers it, so what the next
    // two dialogs show can come only from the choice made in the first.
    dialogs.filterToChoose.clear();
    click("IDC_SELECT_OUTPUT");
    click("IDC_ADD_FILE");
    ASSERT_EQ(dialogs.filtersShown.size(), 3u);
    EXPECT_EQ(dialogs.filtersShown[0], QStringLiteral("Text file (*.txt)"));
    // This is the save dialog: it shows the filter picked in the open dialog, so both kinds share
    // one remembered choice.
    EXPECT_EQ(dialogs.filtersShown[1], QStringLiteral("All (*.*)"));
    EXPECT_EQ(dialogs.filtersShown[2], QStringLiteral("All (*.*)"));
}

TEST_F(InputListTest, SelectChoosesTheOutputPath) {
    open();
    output().setText(QStringLiteral("/typed/by/hand.txt"));
    // No save answer has been set, which the scripted dialogs treat as a cancel.
    click("IDC_SELECT_OUTPUT");  // cancelled: the field keeps its text
    EXPECT_EQ(output().text(), QStringLiteral("/typed/by/hand.txt"));
    // With the list filter a name without an extension gets .txt, as desktop dialogs add it.
    struct Case {
        const char* chosen;
        const char* filter;  // "" keeps the one shown
        const char* taken;
    };
    // The second case has a dot in the folder name only, which must not count as an extension:
    // /chosen.d/out still gets .txt. A name with another extension, out.lst, is kept, and with the
    // All filter nothing is added.
    const Case cases[] = {
        {"/chosen/out", "", "/chosen/out.txt"},
        {"/chosen.d/out", "", "/chosen.d/out.txt"},
        {"/chosen/out.lst", "", "/chosen/out.lst"},
        {"/chosen/out", "All (*.*)", "/chosen/out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        dialogs.saveAnswers = {QString::fromUtf8(c.chosen)};
        dialogs.filterToChoose = QString::fromUtf8(c.filter);
        click("IDC_SELECT_OUTPUT");
        EXPECT_EQ(output().text(), QString::fromUtf8(c.taken));
        EXPECT_EQ(dialog->outputPath(), QString::fromUtf8(c.taken).toStdU16String());
        // Back to the list filter for the next case.
        dialogs.filterToChoose = QStringLiteral("Text file (*.txt)");
        dialogs.saveAnswers = {QStringLiteral("/x.txt")};
        click("IDC_SELECT_OUTPUT");
    }
}

TEST_F(InputListTest, DropsOntoTheList) {
    open({QStringLiteral("/d/b.txt")});
    ASSERT_TRUE(dropFiles(list(), {"/d/c.txt", "/d/folder", "/d/B.txt", "/d/a.txt", "/d/./b.txt"}));
    EXPECT_EQ(column(list(), 0),
              QStringList({"/d/a.txt", "/d/B.txt", "/d/b.txt", "/d/c.txt", "/d/folder"}));
    EXPECT_EQ(column(list(), 1), QStringList({"a.txt", "B.txt", "b.txt", "c.txt", "folder"}));
    // A drop onto the rows area arrives at the viewport.
    ASSERT_TRUE(dropFiles(*list().viewport(), {"/e/z.txt"}));
    EXPECT_EQ(list().rowCount(), 6);

    // Only files are taken: a text drag is refused.
    QMimeData text;
    // The text looks like a path, but the data carries no URLs, and only URLs count as files.
    text.setText(QStringLiteral("/not/a/file/drop"));
    QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::instance()->notify(&list(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(InputListTest, DropsOntoTheOutputField) {
    open();
    output().setText(QStringLiteral("/old.txt"));
    // The first of the three paths replaces the whole old text. It is not inserted at the cursor,
    // as a plain line edit would do with dropped text.
    ASSERT_TRUE(dropFiles(output(), {"/first.txt", "/second.txt", "/third.txt"}));
    EXPECT_EQ(output().text(), QStringLiteral("/first.txt"));
    EXPECT_EQ(list().rowCount(), 0);

    QMimeData text;
    text.setText(QStringLiteral("typed text"));
    QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::instance()->notify(&output(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // The filter field takes no drops at all.
    EXPECT_FALSE(dropFiles(control<QLineEdit>(*dialog, "IDC_FILTER_TEXT"), {"/x.txt"}));
}

TEST_F(InputListTest, DeleteSelectsTheRowThatMovedUp) {
    struct Case {
        const char* name;
        int rows;
        std::vector<int> selected;
        QStringList remaining;
        std::vector<int> selectedAfter;
    };
    // The new selection is the row that followed the last deleted one, at its new place. With rows
    // 2 and 4 of 6 deleted that is 4 + 1 - 2 = 3, now /5. With rows 3 and 4 of 5 the same sum
    // gives 3, past the end, so the last row, 2, is taken. An emptied list and an empty selection
    // select nothing.
    const Case cases[] = {
        {"rows 2 and 4 of 6", 6, {2, 4}, {"/0", "/1", "/3", "/5"}, {3}},
        {"the last two of 5", 5, {3, 4}, {"/0", "/1", "/2"}, {2}},
        {"all of 3", 3, {0, 1, 2}, {}, {}},
        {"the first of 3", 3, {0}, {"/1", "/2"}, {0}},
        {"nothing selected", 3, {}, {"/0", "/1", "/2"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList paths;
        for (int i = 0; i < c.rows; ++i) {
            // The list sorts its paths, so the number in a path equals its row only for single
            // digits. From eleven rows on, /10 would sort before /2 and the row numbers in the
            // table would be wrong.
            paths.append(QStringLiteral("/%1").arg(i));
        }
        for (const bool byKey : {false, true}) {
            SCOPED_TRACE(byKey ? "Delete key" : "Delete button");
            // A fresh dialog for each way of deleting, so the key starts from the full list and
            // not from what the button left.
            open(paths);
            selectRows(list(), c.selected);
            if (byKey) {
                list().setFocus();
                QTest::keyClick(&list(), Qt::Key_Delete);
            } else {
                click("IDC_DELETE_FILES");
            }
            EXPECT_EQ(column(list(), 0), c.remaining);
            EXPECT_EQ(selectedRows(list()), c.selectedAfter);
        }
    }
}

TEST_F(InputListTest, KeysMoveTheSelectionByRows) {
    open({"/l/a", "/l/b", "/l/c", "/l/d"});
    list().setFocus();
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<int> selected;
    };
    // From row 1 selected, each key in turn.
    const Key keys[] = {
        {Qt::Key_Down, Qt::NoModifier, {2}},     {Qt::Key_Down, Qt::NoModifier, {3}},
        {Qt::Key_Down, Qt::NoModifier, {3}},     {Qt::Key_Up, Qt::NoModifier, {2}},
        {Qt::Key_Home, Qt::NoModifier, {0}},     {Qt::Key_Up, Qt::NoModifier, {0}},
        {Qt::Key_End, Qt::NoModifier, {3}},      {Qt::Key_Up, Qt::ShiftModifier, {2, 3}},
        {Qt::Key_Left, Qt::NoModifier, {2, 3}},  {Qt::Key_Right, Qt::NoModifier, {2, 3}},
        {Qt::Key_Space, Qt::NoModifier, {2, 3}}, {Qt::Key_Home, Qt::NoModifier, {0}},
        {Qt::Key_PageDown, Qt::NoModifier, {3}}, {Qt::Key_PageUp, Qt::NoModifier, {0}},
    };
    selectRows(list(), {1});
    // Selecting through the model leaves the current cell alone, and arrow keys start from the
    // current cell. NoUpdate sets it to row 1 without touching the selection.
    list().setCurrentCell(1, 0, QItemSelectionModel::NoUpdate);
    // The entries build on each other: each key starts from the state the one before it left. Down
    // goes from 1 to 2 to 3 and then stays at the last row; Shift+Up extends from 3 to rows 2 and
    // 3; Left, Right and Space must leave that pair as it is.
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(i);
        QTest::keyClick(&list(), keys[i].key, keys[i].modifiers);
        EXPECT_EQ(selectedRows(list()), keys[i].selected);
    }
    QTest::keyClick(&list(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selectedRows(list()), (std::vector<int>{0, 1, 2, 3}));
    QTest::keyClick(&list(), Qt::Key_Delete);
    EXPECT_EQ(list().rowCount(), 0);
    QTest::keyClick(&list(), Qt::Key_Down);  // nothing to move to
    EXPECT_TRUE(selectedRows(list()).empty());
}

TEST_F(InputListTest, TypingSelectsByFileName) {
    // Every path begins with the same folder: the names are what a user types.
    open({"/lists/alpha.txt", "/lists/beta.txt", "/lists/bravo.txt", "/lists/gamma.txt"});
    list().setFocus();
    // A search in the first column would find nothing, since each path there begins with '/'.
    QTest::keyClicks(&list(), QStringLiteral("g"));
    EXPECT_EQ(selectedRows(list()), std::vector<int>{3});
    // Qt joins letters typed within this interval into one search text. The extra 50 ms make sure
    // it has run out; otherwise the next letters would search for "gbr".
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    // The first letter alone also fits beta.txt in row 1; only both together lead to bravo.txt in
    // row 2.
    QTest::keyClicks(&list(), QStringLiteral("br"));
    EXPECT_EQ(selectedRows(list()), std::vector<int>{2}) << "letters typed together are one name";
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClicks(&list(), QStringLiteral("z"));
    EXPECT_EQ(selectedRows(list()), std::vector<int>{2}) << "no name: the selection stays";
}

TEST_F(InputListTest, ClearRemovesEveryRow) {
    open({"/a", "/b"});
    // One row is selected to show that Clear takes both rows and not just the selection.
    selectRows(list(), {0});
    click("IDC_CLEAR_FILES");
    EXPECT_EQ(list().rowCount(), 0);
    click("IDC_DELETE_FILES");  // nothing left to delete
    EXPECT_EQ(list().rowCount(), 0);
}

TEST_F(InputListTest, TipShowsACutOffPathInFull) {
    const QString longPath =
        QStringLiteral("/a/rather/long/folder/name/that/cannot/fit/into/the/column/list.txt");
    open({longPath, QStringLiteral("/s")});
    QTableWidget& view = list();
    const auto tipAt = [&view](int row, int column) {
        // A tip hides after a short delay; start each probe without one.
        QToolTip::hideText();
        // Waits in steps of 10 ms for the old tip to go, for at most 500 steps, or 5 seconds. A
        // tip still showing from the last probe would be taken for an answer to this one.
        for (int i = 0; i < 500 && QToolTip::isVisible(); ++i) {
            QTest::qWait(10);
        }
        const QRect cell = view.visualRect(view.model()->index(row, column));
        const QPoint at = cell.center();
        // visualRect gives viewport coordinates, so the event goes to the viewport, with the same
        // point in screen coordinates beside it. Sending it directly does without hovering and its
        // delay.
        QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
        QApplication::instance()->notify(view.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(0, 0), longPath);
    EXPECT_EQ(tipAt(1, 0), QString()) << "a path that fits has no tip";
    EXPECT_EQ(tipAt(1, 1), QString());
    QToolTip::hideText();
}

TEST_F(InputListTest, DroppedNameThatIsNotUtf8ReadsTheCommandLinesBytes) {
    const testing::ScratchDir scratch;  // removes names that are not UTF-8, as QDir cannot
    const std::string dir = scratch.path().string();
    const QString folderPath = QString::fromStdString(dir);
    const std::string bad = dir + "/bad\xff.txt";
    {
        std::ofstream out(bad, std::ios::binary);
        // The third range ends below its start, and this is the line the report must name. The
        // stream closes at the end of the block, so the data is on disk before a run reads it.
        out << "Good:10.0.0.0-10.0.0.255\nLoose:1,2,3,4-1,2,3,9\nx:5.6.7.8-1.2.3.4\n";
    }
    open();
    // As a file manager sends it: the raw bytes of the name, percent-encoded.
    const QByteArray uri = "file://" + QUrl::toPercentEncoding(folderPath, "/") + "/bad%FF.txt\r\n";
    ASSERT_TRUE(testing::dropUriList(list(), uri));
    ASSERT_EQ(list().rowCount(), 1);
    EXPECT_EQ(column(list(), 0), QStringList({folderPath + QStringLiteral("/bad\\xFF.txt")}))
        << "shown with the byte visible";
    EXPECT_EQ(column(list(), 1), QStringList({QStringLiteral("bad\\xFF.txt")}));
    ASSERT_EQ(dialog->inputPaths().size(), 1u);
    // The list shows \xFF as four characters, but the path kept for the run holds the single byte.
    // Taking the path from the cell text would look for another file.
    EXPECT_EQ(toNarrowString(dialog->inputPaths()[0]), bad) << "the name's own bytes";

    // The verification reads the file the command line reads, with the same report.
    QSignalSpy finished(dialog.get(), &MainDialog::runFinished);
    control<QAction>(*dialog, "IDM_VERIFY").trigger();
    ASSERT_TRUE(testing::waitForRunEnd(finished));
    const testing::CliRun cli = testing::run({"verify", bad});
    EXPECT_EQ(cli.status, 1);
    // The command line prints the raw name first. It is cut off and the shown form put in its
    // place, because decoding the byte FF as UTF-8 would lose it; everything after the name must
    // be equal.
    QString expected = QString::fromStdString(cli.out.substr(bad.size()));
    expected.prepend(folderPath + QStringLiteral("/bad\\xFF.txt"));
    EXPECT_EQ(control<QPlainTextEdit>(*dialog, "IDC_RESULT").toPlainText(), expected);
    EXPECT_TRUE(expected.contains(QStringLiteral("[ Line 3 ] Illegal IP address")));

    // So does the export, into an output whose name is not UTF-8 either, dropped on its field.
    const QByteArray outUri = "file://" + QUrl::toPercentEncoding(folderPath, "/") + "/out%FE.txt";
    ASSERT_TRUE(testing::dropUriList(output(), outUri));
    EXPECT_EQ(output().text(), folderPath + QStringLiteral("/out\\xFE.txt"));
    EXPECT_EQ(toNarrowString(dialog->outputPath()), dir + "/out\xfe.txt");
    // The spy still holds the signal of the verification. Without this the wait below could take
    // that for the end of the export.
    finished.clear();
    control<QAction>(*dialog, "IDM_EXPORT").trigger();
    ASSERT_TRUE(testing::waitForRunEnd(finished));
    const testing::CliRun cliExport = testing::run({"export", "-o", dir + "/cli.txt", bad});
    EXPECT_EQ(cliExport.status, 0) << cliExport.err;
    const std::optional<std::string> written = testing::readBytes(dir + "/out\xfe.txt");
    ASSERT_TRUE(written.has_value())
        << control<QPlainTextEdit>(*dialog, "IDC_RESULT").toPlainText().toStdString();
    EXPECT_EQ(written, testing::readBytes(dir + "/cli.txt"));
    // Two empty files would also compare equal, so this makes the comparison above mean something.
    EXPECT_FALSE(written->empty());
}

TEST_F(InputListTest, OutputPathTypedOverADroppedOneIsTakenAsTyped) {
    open();
    ASSERT_TRUE(testing::dropUriList(output(), "file:///tmp/o%FF.txt\r\n"));
    EXPECT_EQ(toNarrowString(dialog->outputPath()), std::string("/tmp/o\xff.txt"));
    output().setText(QStringLiteral("/tmp/o\\xFF.txt"));  // typed: the backslash is literal
    output().setText(QStringLiteral("/tmp/typed.txt"));
    // Once the text has changed, the field decides again, and the bytes kept from the drop must
    // not come back.
    EXPECT_EQ(dialog->outputPath(), u"/tmp/typed.txt");
}

TEST_F(InputListTest, OpenDialogNamesDecodedWithLossAreFoundOnDisk) {
    const testing::ScratchDir scratch;
    const QString folderPath = QString::fromStdString(scratch.path().string());
    const std::string bad = folderPath.toStdString() + "/list\xff.txt";
    { std::ofstream(bad, std::ios::binary) << "x:1.2.3.4-1.2.3.4\n"; }
    open();
    // Qt's own dialog lists the file as it decodes its name.
    dialogs.openAnswers = {{folderPath + QStringLiteral("/list\uFFFD.txt")}};
    // U+FFFD is what a decoder puts in place of a byte it cannot read, so no file on disk has this
    // name. The real one has to be found in its folder, for the save dialog as for the open
    // dialog.
    dialogs.saveAnswers = {folderPath + QStringLiteral("/list\uFFFD.txt")};
    click("IDC_ADD_FILE");
    ASSERT_EQ(dialog->inputPaths().size(), 1u);
    EXPECT_EQ(toNarrowString(dialog->inputPaths()[0]), bad);
    EXPECT_EQ(column(list(), 1), QStringList({QStringLiteral("list\\xFF.txt")}));
    click("IDC_SELECT_OUTPUT");
    EXPECT_EQ(toNarrowString(dialog->outputPath()), bad);
}

}  // namespace
}  // namespace quillmere
