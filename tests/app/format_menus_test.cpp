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

// Triggers a MainDialog's actions by object name and checks the effect on the actions themselves,
// on exportOptions() and, after a run, on the output file and the result pane. Choices stay in
// force within a test, so later steps build on earlier ones and their order matters. A run reports
// its end with a signal, and its file and messages are read only after that.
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

    // Gives an empty string if no item is checked, which then fails the caller's comparison; a
    // second checked item is reported here. The ASSERT_ macros need a function returning void,
    // hence EXPECT_ and ADD_FAILURE.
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
        // The spy must exist before the trigger, or the signal of a run that ends quickly could go
        // unseen.
        QSignalSpy finished(dialog.get(), &MainDialog::runFinished);
        control<QAction>(*dialog, command).trigger();
        ASSERT_TRUE(testing::waitForRunEnd(finished)) << command << " did not end";
    }

    QTemporaryDir folder;
    ScriptedFileDialogs dialogs;
    // Declared last, so the dialog is destroyed before the scripted dialogs it was given and the
    // folder.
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
    // Triggering the checked item again must leave it checked; a checkable action without an
    // exclusive group would toggle off.
    control<QAction>(*dialog, "menuOutputFormat_nft").trigger();
    EXPECT_EQ(checked("menuOutputFormat"), QStringLiteral("nftables set")) << "radio items";
}

TEST_F(FormatMenusTest, AddressFamilyIsIpv4AtStart) {
    open({});
    EXPECT_EQ(texts("menuAddressFamily"), (QStringList{"IPv4", "IPv6", "Both, IPv4 first"}));
    EXPECT_EQ(checked("menuAddressFamily"), QStringLiteral("IPv4"));
    for (const char* item :
         {"menuAddressFamily_4", "menuAddressFamily_6", "menuAddressFamily_all"}) {
        EXPECT_TRUE(control<QAction>(*dialog, item).isEnabled()) << item;
    }
    EXPECT_EQ(dialog->exportOptions().family, AddressFamily::V4);
    control<QAction>(*dialog, "menuAddressFamily_6").trigger();
    EXPECT_EQ(dialog->exportOptions().family, AddressFamily::V6);
}

TEST_F(FormatMenusTest, BothFamiliesWriteTheIpv4LinesThenTheIpv6Ones) {
    ASSERT_TRUE(folder.isValid());
    // The IPv6 line stands first, so the order in the output comes from the option and not from
    // the file. Addresses are written anew, not copied: 0db8 comes out as db8.
    writeFile(path("list.txt"), "Net:2001:0db8::-2001:db8::ff\nv4:1.2.3.0-1.2.3.255\n");
    open({path("list.txt")});
    control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("out.txt"));
    control<QAction>(*dialog, "menuAddressFamily_all").trigger();
    runFromMenu("IDM_EXPORT");
    EXPECT_EQ(readFile(path("out.txt")),
              "v4:1.2.3.0-1.2.3.255\r\nNet:2001:db8::-2001:db8::ff\r\n");
}

TEST_F(FormatMenusTest, Ipv6RunsReadTheIpv6Lines) {
    ASSERT_TRUE(folder.isValid());
    // One IPv4 line, one IPv6 line and one with a zone id; the export must write only the second.
    writeFile(path("list.txt"), "v4:1.2.3.0-1.2.3.255\nNet:2001:0db8::-2001:db8::ff\n"
                                "bad:fe80::1%eth0-fe80::2\n");
    open({path("list.txt")});
    control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("out.txt"));
    control<QAction>(*dialog, "menuAddressFamily_6").trigger();
    runFromMenu("IDM_EXPORT");
    EXPECT_EQ(readFile(path("out.txt")), "Net:2001:db8::-2001:db8::ff\r\n");
    // The address map stays IPv4: the pane says so and no map window opens.
    control<QAction>(*dialog, "IDM_SHOW_ADDRESS_MAP").trigger();
    EXPECT_EQ(control<QPlainTextEdit>(*dialog, "IDC_RESULT").toPlainText(),
              QStringLiteral("The address map is IPv4 only: choose Options > Address family > "
                             "IPv4 to draw it."));
    // Read by content: the line with a zone id is no entry, which the IPv6 verification reports
    // and the IPv4 one does not see.
    control<QAction>(*dialog, "menuInputFormat_auto").trigger();
    // The family is still IPv6 from above. Before the second verification only the family changes,
    // so it alone explains the different result.
    runFromMenu("IDM_VERIFY");
    EXPECT_TRUE(control<QPlainTextEdit>(*dialog, "IDC_RESULT").toPlainText().contains(
        QStringLiteral("[ Line 3 ] Syntax error")));
    control<QAction>(*dialog, "menuAddressFamily_4").trigger();
    runFromMenu("IDM_VERIFY");
    EXPECT_TRUE(control<QPlainTextEdit>(*dialog, "IDC_RESULT").toPlainText().contains(
        QStringLiteral("no error")));
}

TEST_F(FormatMenusTest, MergedOutputFormatsGreyTheOptionsTheyIgnore) {
    ASSERT_TRUE(folder.isValid());
    writeFile(path("list.txt"), "a:1.2.3.0-1.2.3.127\nb:1.2.3.0-1.2.3.127\nc:1.2.3.128-1.2.3.255\n");
    open({path("list.txt")});
    const char* const ignored[] = {"IDM_SORT_CAPTION", "IDM_SORT_ADDRESS",
                                   "IDM_REMOVE_DUPLICATES"};
    const char* const kept[] = {"IDM_MERGE_OVERLAPS", "IDM_OVERWRITE", "IDM_APPEND"};
    const auto enabled = [this](const char* name) {
        return control<QAction>(*dialog, name).isEnabled();
    };
    // Turned off first: greyed, the run still sorts and removes duplicates.
    for (const char* name : ignored) {
        control<QAction>(*dialog, name).trigger();
        EXPECT_FALSE(control<QAction>(*dialog, name).isChecked()) << name;
    }
    struct Case {
        const char* item;
        bool merged;
    };
    // The order greys the options, frees them and greys them again. ipset must stay last, because
    // the export after the loop runs with the format left chosen.
    const Case kCases[] = {
        {"menuOutputFormat_cidr", true},  {"menuOutputFormat_list", false},
        {"menuOutputFormat_range", true}, {"menuOutputFormat_nft", true},
        {"menuOutputFormat_dat", false},  {"menuOutputFormat_ipset", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.item);
        control<QAction>(*dialog, c.item).trigger();
        for (const char* name : ignored) {
            EXPECT_EQ(enabled(name), !c.merged) << name;
        }
        for (const char* name : kept) {
            EXPECT_TRUE(enabled(name)) << name;
        }
        const ExportOptions options = dialog->exportOptions();
        // The three items were unchecked above, yet a merged format reports them as on. List and
        // DAT give back the user's own choice, which is off.
        EXPECT_EQ(options.sortByCaption, c.merged);
        EXPECT_EQ(options.sortByAddress, c.merged);
        EXPECT_EQ(options.removeDuplicates, c.merged);
    }
    // ipset is chosen: the run's summary is the command line's without the refused options.
    control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("out.txt"));
    runFromMenu("IDM_EXPORT");
    // The duplicate is the 1 counted as invalid; the two halves left over join into 1 output
    // network.
    EXPECT_EQ(control<QPlainTextEdit>(*dialog, "IDC_RESULT").toPlainText(),
              QStringLiteral("[Done] \n\nInput: 3,\n Invalid: 1,\n Output: 1\n"));
    // The script fills a second set and swaps it in, so the set in use is never half filled. With
    // -exist, create accepts a set that is already there and may hold old entries, hence the
    // flush. After the swap the old contents carry the -new name and are destroyed.
    EXPECT_EQ(readFile(path("out.txt")),
              QByteArray("create quillmere hash:net family inet maxelem 2147483648 -exist\n"
                         "create quillmere-new hash:net family inet maxelem 2147483648 -exist\n"
                         "flush quillmere-new\n"
                         "add quillmere-new 1.2.3.0/24\n"
                         "swap quillmere-new quillmere\n"
                         "destroy quillmere-new\n"));
}

TEST_F(FormatMenusTest, AFileThatGaveNoEntryIsToldBelowTheSummary) {
    ASSERT_TRUE(folder.isValid());
    writeFile(path("hosts.txt"), "h1:10.0.0.1\nh2:10.0.0.2\nh3:10.0.0.3\n");
    // Mostly unread, but it gave an entry: only the command line tells of it.
    writeFile(path("some.txt"), "h1:10.0.0.1\nh2:10.0.0.2\nok:1.2.3.0-1.2.3.255\n");
    open({path("hosts.txt"), path("some.txt")});
    control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("out.txt"));
    runFromMenu("IDM_EXPORT");
    // The whole pane is compared, so a notice about some.txt would fail here. The unread lines are
    // not counted as invalid.
    EXPECT_EQ(control<QPlainTextEdit>(*dialog, "IDC_RESULT").toPlainText(),
              QStringLiteral("[Done] \n\nInput: 1,\n Invalid: 0,\n Output: 1\n") +
                  path("hosts.txt") +
                  QStringLiteral(": 3 lines are no entries of the list format (first at line 1); "
                                 "Options > Input format > Automatic reads CIDR, DAT and single "
                                 "addresses\n"));
    EXPECT_EQ(readFile(path("out.txt")), QByteArray("ok:1.2.3.0-1.2.3.255\r\n"));
    // Read as they are, the notice goes.
    control<QAction>(*dialog, "menuInputFormat_auto").trigger();
    runFromMenu("IDM_EXPORT");
    // All 6 lines are entries now. h1 and h2 stand in both files, so 2 go as duplicates and 4
    // remain.
    EXPECT_EQ(control<QPlainTextEdit>(*dialog, "IDC_RESULT").toPlainText(),
              QStringLiteral("[Done] \n\nInput: 6,\n Invalid: 2,\n Output: 4\n"));
}

TEST_F(FormatMenusTest, RunsReadTheChosenFormats) {
    ASSERT_TRUE(folder.isValid());
    const std::string dat =
        "001.002.003.000 - 001.002.003.127 , 000 , low half\n"
        "1.2.3.128 - 1.2.3.255 , 000 , high half\n"
        "not an entry 9.9.9.9 here\n";
    const std::string gzip = testing::compress(testing::Compression::Gzip, dat);
    // The length is passed because compressed data can hold zero bytes, at which a QByteArray made
    // from the pointer alone would end.
    writeFile(path("list.dat.gz"), QByteArray(gzip.data(), static_cast<qsizetype>(gzip.size())));
    open({path("list.dat.gz")});
    control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("out.txt"));
    control<QAction>(*dialog, "menuInputFormat_dat").trigger();
    control<QAction>(*dialog, "menuOutputFormat_cidr").trigger();
    runFromMenu("IDM_EXPORT");
    EXPECT_EQ(readFile(path("out.txt")), QByteArray("1.2.3.0/24\n"));
    // The third line counts neither as input nor as invalid; only the verification below tells of
    // it.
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
