// The Options menu's Input format and Output format submenus: their items, List at start, one
// checked item each, and the run that reads them (a gzipped DAT list exported as CIDR blocks,
// verified in the DAT format).
#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include "AppTestSupport.h"
#include "app/MainDialog.h"
#include "tests/support/Compressed.h"

namespace quillmere {
namespace {

using testing::control;
using testing::readFile;
using testing::ScriptedFileDialogs;
using testing::writeFile;

class FormatMenusTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return QDir(folder.path()).filePath(name); }

    void open(const QStringList& inputs) {
        dialog = std::make_unique<MainDialog>(inputs, dialogs);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    QStringList texts(const char* menu) const {
        QStringList result;
        for (const QAction* item : control<QMenu>(*dialog, menu).actions()) {
            result << QString(item->text()).remove(QLatin1Char('&'));
        }
        return result;
    }

    QString checked(const char* menu) const {
        QString result;
        for (const QAction* item : control<QMenu>(*dialog, menu).actions()) {
            EXPECT_TRUE(item->isCheckable());
            if (item->actionGroup() == nullptr) {
                ADD_FAILURE() << "a radio item belongs to a group";
                continue;
            }
            EXPECT_TRUE(item->actionGroup()->isExclusive());
            if (item->isChecked()) {
                EXPECT_TRUE(result.isEmpty()) << "one checked item";
                result = QString(item->text()).remove(QLatin1Char('&'));
            }
        }
        return result;
    }

    void runFromMenu(const char* command) {
        QSignalSpy finished(dialog.get(), &MainDialog::runFinished);
        control<QAction>(*dialog, command).trigger();
        ASSERT_TRUE(testing::waitForRunEnd(finished)) << command << " did not end";
    }

    QTemporaryDir folder;
    ScriptedFileDialogs dialogs;
    std::unique_ptr<MainDialog> dialog;
};

TEST_F(FormatMenusTest, ItemsAndStartUpState) {
    open({});
    EXPECT_EQ(texts("menuInputFormat"), (QStringList{"List", "DAT", "CIDR", "Automatic"}));
    EXPECT_EQ(texts("menuOutputFormat"),
              (QStringList{"List", "DAT", "CIDR", "Ranges", "nftables set", "ipset"}));
    EXPECT_EQ(checked("menuInputFormat"), QStringLiteral("List"));
    EXPECT_EQ(checked("menuOutputFormat"), QStringLiteral("List"));
    control<QAction>(*dialog, "menuOutputFormat_nft").trigger();
    EXPECT_EQ(checked("menuOutputFormat"), QStringLiteral("nftables set"));
    control<QAction>(*dialog, "menuOutputFormat_nft").trigger();
    EXPECT_EQ(checked("menuOutputFormat"), QStringLiteral("nftables set")) << "radio items";
}

TEST_F(FormatMenusTest, RunsReadTheChosenFormats) {
    ASSERT_TRUE(folder.isValid());
    const std::string dat =
        "001.002.003.000 - 001.002.003.127 , 000 , low half\n"
        "1.2.3.128 - 1.2.3.255 , 000 , high half\n"
        "not an entry 9.9.9.9 here\n";
    const std::string gzip = testing::compress(testing::Compression::Gzip, dat);
    writeFile(path("list.dat.gz"), QByteArray(gzip.data(), static_cast<qsizetype>(gzip.size())));
    open({path("list.dat.gz")});
    control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("out.txt"));
    control<QAction>(*dialog, "menuInputFormat_dat").trigger();
    control<QAction>(*dialog, "menuOutputFormat_cidr").trigger();
    runFromMenu("IDM_EXPORT");
    EXPECT_EQ(readFile(path("out.txt")), QByteArray("1.2.3.0/24\n"));
    EXPECT_EQ(control<QPlainTextEdit>(*dialog, "IDC_RESULT").toPlainText(),
              QStringLiteral("[Done] \n\nInput: 2,\n Invalid: 0,\n Output: 1\n"));
    runFromMenu("IDM_VERIFY");
    EXPECT_TRUE(control<QPlainTextEdit>(*dialog, "IDC_RESULT")
                    .toPlainText()
                    .endsWith(QStringLiteral(" : following error was found\n[ Line 3 ] Syntax "
                                             "error\n\n")))
        << control<QPlainTextEdit>(*dialog, "IDC_RESULT").toPlainText().toStdString();
}

}  // namespace
}  // namespace quillmere
