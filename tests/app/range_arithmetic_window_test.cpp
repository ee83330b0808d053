// The window's range arithmetic: Options > Merge overlapping ranges, File > Allow list... with the
// list of allow files under the input list, and an export from the window with both, compared
// with the command line's on the same files.
#include <QAction>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <sstream>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/InputList.h"
#include "app/MainDialog.h"
#include "cli/Cli.h"
#include "common/Narrow.h"

namespace quillmere {
namespace {

using testing::control;
using testing::readFile;
using testing::ScriptedFileDialogs;
using testing::writeFile;

// Drives a shown MainDialog through its menu actions, buttons, keys and drops, then checks the
// allow list, the export options and the exported file. Each test gets a fresh temporary folder
// with one input list and two allow files, and a dialog already holding the input list. File
// choosers are scripted: a test fills openAnswers before it triggers the action that opens one.
// The last test runs the same files through runCli and expects the same report and the same bytes.
class RangeArithmeticWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here or at the end of SetUp keeps the test body from running, so the
        // tests may use dialog without a null check.
        ASSERT_TRUE(folder.isValid());
        writeFile(path("list.txt"),
                  "b:10.0.0.128-10.0.1.255\na:10.0.0.0-10.0.0.255\nc:10.9.0.0-10.9.0.255\n");
        // Covers the first 16 addresses of b that lie beyond a, so an export has to cut the front
        // off a range.
        writeFile(path("allow.txt"), "friend:10.0.1.0-10.0.1.15\n");
        // Covers exactly the 256 addresses of c, so an export has to drop a whole range.
        writeFile(path("allow2.txt"), "other:10.9.0.0/24\n");
        dialog = std::make_unique<MainDialog>(QStringList{path("list.txt")}, dialogs);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    QString path(const char* name) const { return QDir(folder.path()).filePath(name); }
    QListWidget& allowList() const { return control<QListWidget>(*dialog, "IDC_ALLOW_LIST"); }
    QStringList allowRows() const {
        QStringList rows;
        for (int i = 0; i < allowList().count(); ++i) {
            // The tooltip holds the full path, while the item's text is the file name alone, so
            // rows are compared by tooltip.
            rows.append(allowList().item(i)->toolTip());
        }
        return rows;
    }

    QTemporaryDir folder;
    ScriptedFileDialogs dialogs;
    // Declared last so that it is destroyed first: the dialog uses the scripted dialogs object,
    // which must outlive it, and the folder is removed only after the window is gone.
    std::unique_ptr<MainDialog> dialog;
};

TEST_F(RangeArithmeticWindowTest, MergeIsOffAtStartAndFollowsItsMark) {
    QAction& merge = control<QAction>(*dialog, "IDM_MERGE_OVERLAPS");
    EXPECT_FALSE(merge.isChecked());
    EXPECT_FALSE(dialog->exportOptions().mergeOverlaps);
    merge.trigger();
    EXPECT_TRUE(dialog->exportOptions().mergeOverlaps);
    merge.trigger();
    EXPECT_FALSE(dialog->exportOptions().mergeOverlaps);
    EXPECT_TRUE(dialog->allowPaths().empty());
    EXPECT_EQ(allowList().count(), 0);
}

TEST_F(RangeArithmeticWindowTest, AllowListsAreChosenListedAndTakenOut) {
    // One answer for each opening of the chooser, in order; the empty one stands for a cancelled
    // choice and must leave the rows as they are.
    dialogs.openAnswers = {{path("allow.txt"), path("allow2.txt")}, {path("allow.txt")}, {}};
    control<QAction>(*dialog, "IDM_ALLOW_LIST").trigger();
    control<QAction>(*dialog, "IDM_ALLOW_LIST").trigger();  // chosen again: kept once
    control<QAction>(*dialog, "IDM_ALLOW_LIST").trigger();  // cancelled
    EXPECT_EQ(allowRows(), QStringList({path("allow.txt"), path("allow2.txt")}));
    const std::vector<std::u16string> expected = {path("allow.txt").toStdU16String(),
                                                  path("allow2.txt").toStdU16String()};
    EXPECT_EQ(dialog->allowPaths(), expected);

    allowList().setFocus();
    // The Delete key acts on the selected rows, so a row is selected before the key is sent.
    allowList().item(0)->setSelected(true);
    QTest::keyClick(&allowList(), Qt::Key_Delete);
    EXPECT_EQ(allowRows(), QStringList({path("allow2.txt")}));
    control<QAction>(*dialog, "IDM_CLEAR_ALLOW_LISTS").trigger();
    EXPECT_TRUE(allowRows().isEmpty());
}

TEST_F(RangeArithmeticWindowTest, AllowListsHaveButtonsNamesTipsAndDrops) {
    auto click = [&](const char* button) {
        QTest::mouseClick(&control<QPushButton>(*dialog, button), Qt::LeftButton);
    };
    dialogs.openAnswers = {{path("allow.txt")}};
    click("IDC_ADD_ALLOW");
    // The drop mixes a new file with one already listed: the new one goes to the end and the
    // listed one keeps its place.
    ASSERT_TRUE(testing::dropFiles(allowList(), {path("allow2.txt"), path("allow.txt")}));
    EXPECT_EQ(allowRows(), QStringList({path("allow.txt"), path("allow2.txt")}))
        << "the full paths as tips, each list once";
    ASSERT_EQ(allowList().count(), 2);
    EXPECT_EQ(allowList().item(0)->text(), QStringLiteral("allow.txt")) << "the file name shown";
    EXPECT_EQ(allowList().item(1)->text(), QStringLiteral("allow2.txt"));
    EXPECT_EQ(control<InputListView>(*dialog, "IDC_INPUT_LIST").rowCount(), 1)
        << "the input list is left alone";

    allowList().item(0)->setSelected(true);
    // Removing row 0 moves allow2.txt up and selects it, which lets the next click remove it with
    // no new selection.
    click("IDC_REMOVE_ALLOW");
    EXPECT_EQ(allowRows(), QStringList({path("allow2.txt")}));
    EXPECT_TRUE(allowList().item(0)->isSelected()) << "the row that moved up is selected";
    click("IDC_REMOVE_ALLOW");
    EXPECT_TRUE(allowRows().isEmpty());
    click("IDC_REMOVE_ALLOW");  // nothing left
    dialogs.openAnswers = {{path("allow.txt"), path("allow2.txt")}};
    click("IDC_ADD_ALLOW");
    click("IDC_CLEAR_ALLOW");
    EXPECT_TRUE(allowRows().isEmpty());
    EXPECT_EQ(control<InputListView>(*dialog, "IDC_INPUT_LIST").rowCount(), 1);

    // An allow list whose name is not UTF-8 is read by its bytes, shown with the byte escaped.
    const QString odd = path("odd") + QString::fromStdU16String(fromNarrowBytes("\xff.txt"));
    // The URI is put together by hand because the name holds a lone 0xFF byte, which is not valid
    // UTF-8; percent-encoding carries it as %FF. No such file is written, so the row appears
    // without the file existing.
    ASSERT_TRUE(testing::dropUriList(allowList(),
                                     QUrl::fromLocalFile(path("odd")).toEncoded() + "%FF.txt\r\n"));
    ASSERT_EQ(allowList().count(), 1);
    EXPECT_EQ(allowList().item(0)->text(), QStringLiteral("odd\\xFF.txt"));
    EXPECT_EQ(dialog->allowPaths(), std::vector<std::u16string>{odd.toStdU16String()});
}

TEST_F(RangeArithmeticWindowTest, EmptyAllowListShowsItsFocus) {
    QImage blurred(allowList().viewport()->size(), QImage::Format_ARGB32);
    QImage focused(allowList().viewport()->size(), QImage::Format_ARGB32);
    // Focus is first sent elsewhere, so that the list gains it between the two renderings.
    control<QWidget>(*dialog, "IDC_OUTPUT_PATH").setFocus();
    allowList().viewport()->render(&blurred);
    allowList().setFocus();
    ASSERT_TRUE(allowList().hasFocus());
    allowList().viewport()->render(&focused);
    EXPECT_NE(blurred, focused) << "a focus mark is drawn in the empty box";
}

TEST_F(RangeArithmeticWindowTest, ExportWithMergeAndAllowMatchesTheCommandLine) {
    dialogs.openAnswers = {{path("allow.txt"), path("allow2.txt")}};
    control<QAction>(*dialog, "IDM_ALLOW_LIST").trigger();
    control<QAction>(*dialog, "IDM_MERGE_OVERLAPS").trigger();
    control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("window.txt"));
    // The spy must exist before the export is triggered, or an early runFinished would be missed.
    QSignalSpy finished(dialog.get(), &MainDialog::runFinished);
    control<QAction>(*dialog, "IDM_EXPORT").trigger();
    ASSERT_TRUE(testing::waitForRunEnd(finished));
    const QString pane = control<QPlainTextEdit>(*dialog, "IDC_RESULT").toPlainText();
    // Merging leaves the shared 128 addresses to a, so b starts at 10.0.1.0. The allow files then
    // take 16 addresses from b and all 256 of c: 272 allowed, and two of the three ranges are
    // written.
    EXPECT_EQ(pane, QStringLiteral("[Done] \n\nInput: 3,\n Invalid: 0,\n Output: 2\n"
                                   " Merged: 1\n Allowed: 272\n"));
    EXPECT_EQ(readFile(path("window.txt")),
              QByteArray("a:10.0.0.0-10.0.0.255\r\nb:10.0.1.16-10.0.1.255\r\n"));

    std::ostringstream out;
    std::ostringstream err;
    // Arguments start at the subcommand, with no program name, and give the allow files in the
    // order the window holds them.
    const std::vector<std::string> args = {"export",
                                           "--merge",
                                           "--allow",
                                           path("allow.txt").toStdString(),
                                           "--allow",
                                           path("allow2.txt").toStdString(),
                                           "-o",
                                           path("cli.txt").toStdString(),
                                           path("list.txt").toStdString()};
    EXPECT_EQ(runCli(args, out, err), 0) << err.str();
    EXPECT_EQ(QString::fromStdString(out.str()), pane);
    EXPECT_EQ(readFile(path("cli.txt")), readFile(path("window.txt")));
}

}  // namespace
}  // namespace quillmere
