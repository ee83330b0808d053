// The main dialog as built from MainDialog.ui: title, size, placement, controls, menus, start-up
// states, the keys and commands that end it or must not, and the Options menu's toggles.
#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/DialogUnits.h"
#include "app/FileDialogs.h"
#include "app/InputList.h"
#include "app/MainDialog.h"
#include "app/ResourceIds.h"
#include "app/ResultPane.h"
#include "app/StartOptions.h"
#include "common/Texts.h"

namespace quillmere {
namespace {

using testing::control;
using testing::ScriptedFileDialogs;

// Each test gets a dialog of its own with an empty input list, already visible, since the tests on
// focus, geometry and visibility need a window on screen. The scripted dialogs are declared first
// so that they outlive the dialog that uses them.
class MainDialogTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs against a
    // window that never appeared.
    void SetUp() override {
        dialog = std::make_unique<MainDialog>(QStringList(), dialogs);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    QAction& action(const char* name) { return control<QAction>(*dialog, name); }

    ScriptedFileDialogs dialogs;
    std::unique_ptr<MainDialog> dialog;
};

TEST(DialogUnits, QuarterAverageWidthAndEighthHeight) {
    const DialogBaseUnits base{6, 13};
    // 6 px per 4 units across, 13 px per 8 units down, each value rounded to the nearest pixel.
    EXPECT_EQ(mapDialogRect(QRect(6, 16, 158, 118), base), QRect(9, 26, 237, 192));
    // An exact half goes up: 228 * 13 / 8 = 370.5 gives 371, where cutting off would give 370. The
    // next line has the same across, 1 * 6 / 4 = 1.5 giving 2.
    EXPECT_EQ(mapDialogSize(QSize(334, 228), base), QSize(501, 371));
    EXPECT_EQ(mapDialogRect(QRect(1, 1, 2, 3), base), QRect(2, 2, 3, 5));
    // The pixel values of a real font differ between systems, so only what must hold for each of
    // them is checked.
    const DialogBaseUnits font = dialogBaseUnits(QApplication::font());
    EXPECT_GT(font.averageCharWidth, 0);
    EXPECT_EQ(font.charHeight, QFontMetrics(QApplication::font()).height());
}

TEST(FileDialogFilters, PairsOfTheStringTable) {
    // The text is a row of pairs, description and patterns, with '@' after each part and one more
    // '@' at the end. Semicolons between patterns become spaces, the form Qt's file dialogs read.
    EXPECT_EQ(fileDialogFilters(text(IDS_FILE_FILTER)),
              QStringList({QStringLiteral("Text file (*.txt)"), QStringLiteral("All (*.*)")}));
    // A description without its pattern gets it, so that the dialog can read it.
    EXPECT_EQ(fileDialogFilters(u"Lists@*.txt;*.lst@@"),
              QStringList({QStringLiteral("Lists (*.txt *.lst)")}));
    // The end mark alone holds no pair, so the list is empty and has no blank entry.
    EXPECT_TRUE(fileDialogFilters(u"@@").isEmpty());
}

TEST_F(MainDialogTest, TitleSizeAndPlacement) {
    EXPECT_EQ(dialog->windowTitle(), testing::versionedTitle());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "the window keeps its size";
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));

    // The form is laid out as 334 by 228 dialog units, so its pixel size follows the font and has
    // to be calculated here. With a base of 6 by 13 it would be 501 by 371.
    const DialogBaseUnits base = dialogBaseUnits(dialog->font());
    EXPECT_EQ(control<QWidget>(*dialog, "client").size(), mapDialogSize(QSize(334, 228), base));

    const QRect screen = dialog->screen()->geometry();
    const QRect frame = dialog->frameGeometry();
    // Centred on the whole screen and with the window frame counted in. The division drops a half
    // pixel: a frame 507 wide on a screen of 1280 starts at 773 / 2 = 386.
    EXPECT_EQ(frame.x(), screen.x() + (screen.width() - frame.width()) / 2);
    EXPECT_EQ(frame.y(), screen.y() + (screen.height() - frame.height()) / 2);
}

TEST_F(MainDialogTest, ControlsWithTheirKindTextAndId) {
    struct Case {
        const char* name;
        const char* className;
        const char* text;
        int id;
    };
    // The class names are those of the running objects, so a list or field that came up as its
    // plain Qt base class fails here. The labels share one id, so their object names are what
    // tells them apart.
    const Case cases[] = {
        {"IDC_INPUT_LIST", "quillmere::InputListView", "", IDC_INPUT_LIST},
        {"IDC_ALLOW_LIST", "quillmere::AllowListView", "", IDC_ALLOW_LIST},
        {"IDC_ADD_ALLOW", "QPushButton", "Add", IDC_ADD_ALLOW},
        {"IDC_REMOVE_ALLOW", "QPushButton", "Remove", IDC_REMOVE_ALLOW},
        {"IDC_CLEAR_ALLOW", "QPushButton", "Clear", IDC_CLEAR_ALLOW},
        {"IDC_ADD_FILE", "QPushButton", "Add File", IDC_ADD_FILE},
        {"IDC_DELETE_FILES", "QPushButton", "Delete", IDC_DELETE_FILES},
        {"IDC_CLEAR_FILES", "QPushButton", "Clear", IDC_CLEAR_FILES},
        {"IDC_OUTPUT_PATH", "quillmere::OutputPathEdit", "", IDC_OUTPUT_PATH},
        {"IDC_SELECT_OUTPUT", "QPushButton", "Select", IDC_SELECT_OUTPUT},
        {"IDC_FILTER_TEXT", "QLineEdit", "", IDC_FILTER_TEXT},
        {"IDC_CLEAR_FILTER", "QPushButton", "Clear", IDC_CLEAR_FILTER},
        {"IDC_FILTER_AND", "QRadioButton", "AND", IDC_FILTER_AND},
        {"IDC_FILTER_OR", "QRadioButton", "OR", IDC_FILTER_OR},
        {"IDC_FILTER_EXCLUDE", "QCheckBox", "Exclude", IDC_FILTER_EXCLUDE},
        {"IDC_RESULT", "quillmere::ResultPane", "", IDC_RESULT},
        {"labelInputList", "QLabel", "Input file list", IDC_STATIC},
        {"labelAllowList", "QLabel", "Allow lists (File > Allow list...)", IDC_STATIC},
        {"labelOutputFile", "QLabel", "Output file", IDC_STATIC},
        {"labelCaptionFilter", "QLabel", "Caption Filter", IDC_STATIC},
        {"labelExecutionResult", "QLabel", "Execution result", IDC_STATIC},
    };
    const QWidget& client = control<QWidget>(*dialog, "client");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QWidget& widget = control<QWidget>(*dialog, c.name);
        EXPECT_STREQ(widget.metaObject()->className(), c.className);
        // One common parent means one coordinate system. The containment check below depends on
        // it, and so does the layout test that follows, which compares geometries directly.
        EXPECT_EQ(widget.parentWidget(), &client);
        EXPECT_TRUE(widget.isVisible());
        EXPECT_TRUE(client.rect().contains(widget.geometry())) << "inside the window";
        EXPECT_EQ(widget.property("controlId").toInt(), c.id);
        // Widgets without a text property, such as the lists and the result pane, return an
        // invalid value and are passed over. The line edits do have one, but it holds what the
        // user enters and not a caption, so they are left out by class name.
        const QVariant shown = widget.property("text");
        if (shown.isValid() && std::string_view(c.className) != "quillmere::OutputPathEdit" &&
            std::string_view(c.className) != "QLineEdit") {
            EXPECT_EQ(shown.toString(), QString::fromUtf8(c.text));
        }
    }
}

// Where a user looks for each control, whatever the font: the inputs in a left column from top
// to bottom, every label just above what it names, each button beside or below the field it
// acts on, and the result pane to the right of everything else. No two controls overlap.
TEST_F(MainDialogTest, ControlsStandWhereAUserFindsThem) {
    auto at = [&](const char* name) { return control<QWidget>(*dialog, name).geometry(); };
    // QRect::bottom is the last row of pixels inside, top + height - 1. Two controls that touch
    // still pass: one at 0 with height 10 ends at 9, below 10, where the next starts. An overlap
    // of a single pixel fails.
    auto above = [](const QRect& upper, const QRect& lower) {
        return upper.bottom() < lower.top();
    };
    auto leftOf = [](const QRect& a, const QRect& b) { return a.right() < b.left(); };
    // True when the vertical ranges share at least one pixel, so controls of different height on
    // one line count as a row: 10 to 20 and 18 to 30 overlap at 18 to 20.
    auto sameRow = [](const QRect& a, const QRect& b) {
        return a.top() <= b.bottom() && b.top() <= a.bottom();
    };

    struct Labelled {
        const char* label;
        const char* control;
    };
    for (const Labelled& l : {Labelled{"labelInputList", "IDC_INPUT_LIST"},
                              Labelled{"labelAllowList", "IDC_ALLOW_LIST"},
                              Labelled{"labelOutputFile", "IDC_OUTPUT_PATH"},
                              Labelled{"labelCaptionFilter", "IDC_FILTER_TEXT"},
                              Labelled{"labelExecutionResult", "IDC_RESULT"}}) {
        SCOPED_TRACE(l.label);
        EXPECT_TRUE(above(at(l.label), at(l.control)));
        EXPECT_EQ(at(l.label).left(), at(l.control).left()) << "the label starts where it names";
    }

    // Each list's buttons next to the list they act on: the input list's under it, the allow
    // lists' beside their box, one below the other.
    const char* column[] = {"IDC_INPUT_LIST",  "IDC_ADD_FILE",    "IDC_ALLOW_LIST",
                            "IDC_OUTPUT_PATH", "IDC_FILTER_TEXT", "IDC_FILTER_AND"};
    // Each entry is compared with the one before it, starting from the second. As "above" carries
    // over from pair to pair, this puts the whole column in order.
    for (std::size_t i = 1; i < std::size(column); ++i) {
        SCOPED_TRACE(column[i]);
        EXPECT_TRUE(above(at(column[i - 1]), at(column[i])));
    }

    // The list buttons in one row, in reading order, ending where the list ends.
    EXPECT_TRUE(sameRow(at("IDC_ADD_FILE"), at("IDC_CLEAR_FILES")));
    EXPECT_TRUE(leftOf(at("IDC_ADD_FILE"), at("IDC_DELETE_FILES")));
    EXPECT_TRUE(leftOf(at("IDC_DELETE_FILES"), at("IDC_CLEAR_FILES")));
    EXPECT_EQ(at("IDC_CLEAR_FILES").right(), at("IDC_INPUT_LIST").right());
    for (const char* button : {"IDC_ADD_ALLOW", "IDC_REMOVE_ALLOW", "IDC_CLEAR_ALLOW"}) {
        SCOPED_TRACE(button);
        // The three buttons stand one below the other, yet each must share some height with the
        // box, so the stack may not reach past it by a whole button.
        EXPECT_TRUE(sameRow(at("IDC_ALLOW_LIST"), at(button)));
        EXPECT_TRUE(leftOf(at("IDC_ALLOW_LIST"), at(button)));
        EXPECT_EQ(at(button).right(), at("IDC_INPUT_LIST").right());
    }
    EXPECT_TRUE(above(at("IDC_ADD_ALLOW"), at("IDC_REMOVE_ALLOW")));
    EXPECT_TRUE(above(at("IDC_REMOVE_ALLOW"), at("IDC_CLEAR_ALLOW")));
    EXPECT_GE(at("IDC_ALLOW_LIST").height(),
              3 * control<QListWidget>(*dialog, "IDC_ALLOW_LIST").fontMetrics().height())
        << "three rows show";
    // Each field's button right of it, on its row; AND, OR and Exclude in order below the filter.
    EXPECT_TRUE(sameRow(at("IDC_OUTPUT_PATH"), at("IDC_SELECT_OUTPUT")));
    EXPECT_TRUE(leftOf(at("IDC_OUTPUT_PATH"), at("IDC_SELECT_OUTPUT")));
    EXPECT_TRUE(sameRow(at("IDC_FILTER_TEXT"), at("IDC_CLEAR_FILTER")));
    EXPECT_TRUE(leftOf(at("IDC_FILTER_TEXT"), at("IDC_CLEAR_FILTER")));
    EXPECT_TRUE(sameRow(at("IDC_FILTER_AND"), at("IDC_FILTER_EXCLUDE")));
    EXPECT_TRUE(leftOf(at("IDC_FILTER_AND"), at("IDC_FILTER_OR")));
    EXPECT_TRUE(leftOf(at("IDC_FILTER_OR"), at("IDC_FILTER_EXCLUDE")));

    // The result pane: beside the whole left column, from the list's top to below the buttons.
    const QRect pane = at("IDC_RESULT");
    EXPECT_EQ(pane.top(), at("IDC_INPUT_LIST").top());
    EXPECT_GE(pane.bottom(), at("IDC_FILTER_AND").bottom());

    const QWidget& client = control<QWidget>(*dialog, "client");
    // Direct children only, because the lists and the pane have inner widgets, such as viewports
    // and scroll bars, that naturally overlap their owners.
    const QList<QWidget*> controls = client.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    const QStringList paneColumn = {QStringLiteral("IDC_RESULT"),
                                    QStringLiteral("labelExecutionResult")};
    for (const QWidget* left : controls) {
        if (!paneColumn.contains(left->objectName()) && left->isVisible()) {
            EXPECT_TRUE(leftOf(left->geometry(), pane)) << left->objectName().toStdString();
        }
        for (const QWidget* other : controls) {
            // Comparing the addresses takes each pair once and keeps a control from being tested
            // against itself, which would always intersect. Hidden widgets take no room and are
            // passed over.
            if (left < other && left->isVisible() && other->isVisible()) {
                EXPECT_FALSE(left->geometry().intersects(other->geometry()))
                    << left->objectName().toStdString() << " and "
                    << other->objectName().toStdString();
            }
        }
    }
}

TEST_F(MainDialogTest, TabOrderFollowsTheForm) {
    const QStringList expected = {
        "IDC_INPUT_LIST",  "IDC_ADD_FILE",      "IDC_DELETE_FILES",   "IDC_CLEAR_FILES",
        "IDC_ALLOW_LIST",  "IDC_ADD_ALLOW",     "IDC_REMOVE_ALLOW",   "IDC_CLEAR_ALLOW",
        "IDC_OUTPUT_PATH", "IDC_SELECT_OUTPUT", "IDC_FILTER_TEXT",    "IDC_CLEAR_FILTER",
        "IDC_FILTER_AND",  "IDC_FILTER_OR",     "IDC_FILTER_EXCLUDE", "IDC_RESULT"};
    QWidget* first = &control<QWidget>(*dialog, "IDC_INPUT_LIST");
    QStringList chain;
    QWidget* widget = first;
    // The focus chain is a ring, so the walk ends when it is back at its start. The test has to
    // stand at the end of the loop, since at the beginning both pointers are equal and nothing
    // would be visited.
    do {
        // The ring also holds labels, containers and inner widgets. Only the names that matter are
        // kept, in the order they are met, so the comparison below checks both order and
        // completeness.
        if (expected.contains(widget->objectName())) {
            chain.append(widget->objectName());
        }
        widget = widget->nextInFocusChain();
    } while (widget != first);
    EXPECT_EQ(chain, expected);
    EXPECT_EQ(QApplication::focusWidget(), first) << "the list has the focus at start";
}

TEST_F(MainDialogTest, MenusWithTheirCommands) {
    // One expected entry of a menu. A submenu is listed like a command but with id 0, and its own
    // entries are not looked into here.
    struct Item {
        const char* name;  // nullptr for a separator
        const char* text;
        int id;
        bool checkable;
        bool checked;
        const char* keys;  // the shortcuts, in QKeySequence::PortableText joined by "; "
    };
    struct Popup {
        const char* title;
        std::vector<Item> items;
    };
    const Popup popups[] = {
        {"File (&F)",
         {{"IDM_ALLOW_LIST", "&Allow list...", IDM_ALLOW_LIST, false, false, ""},
          {"IDM_CLEAR_ALLOW_LISTS", "&Clear allow lists", IDM_CLEAR_ALLOW_LISTS, false, false, ""},
          {nullptr, "", 0, false, false, ""},
          {"IDM_EXIT", "Exit(&X)", IDM_EXIT, false, false, "Ctrl+Q"}}},
        {"Options(&O)",
         {{"IDM_SORT_CAPTION", "Sort by caption(&C)", IDM_SORT_CAPTION, true, true, ""},
          {"IDM_SORT_ADDRESS", "Sort by IP address(&I)", IDM_SORT_ADDRESS, true, true, ""},
          {nullptr, "", 0, false, false, ""},
          {"IDM_REMOVE_DUPLICATES", "Remove duplicated IP addresses(&D)", IDM_REMOVE_DUPLICATES,
           true, true, ""},
          {"IDM_MERGE_OVERLAPS", "&Merge overlapping ranges", IDM_MERGE_OVERLAPS, true, false, ""},
          {nullptr, "", 0, false, false, ""},
          {"IDM_OVERWRITE", "Overwrite(&R)", IDM_OVERWRITE, true, true, ""},
          {"IDM_APPEND", "Append data(&A)", IDM_APPEND, true, false, ""},
          {nullptr, "", 0, false, false, ""},
          {"menuInputFormat", "I&nput format", 0, false, false, ""},
          {"menuOutputFormat", "&Output format", 0, false, false, ""},
          {"menuAddressFamily", "Address famil&y", 0, false, false, ""}}},
        {"Execute(&E)",
         {{"IDM_VERIFY", "Verify input files(&C)", IDM_VERIFY, false, false, "Ctrl+Shift+V"},
          {nullptr, "", 0, false, false, ""},
          {"IDM_EXPORT", "Export file(&O)", IDM_EXPORT, false, false, "Ctrl+E"},
          {nullptr, "", 0, false, false, ""},
          {"IDM_VERIFY_EXPORT", "Export file after verify(&S)", IDM_VERIFY_EXPORT, false, false,
           "Ctrl+Shift+E"},
          {nullptr, "", 0, false, false, ""},
          {"IDM_STOP", "S&top", IDM_STOP, false, false, "Esc; Ctrl+."},
          {nullptr, "", 0, false, false, ""},
          {"IDM_SHOW_ADDRESS_MAP", "Show address &map", IDM_SHOW_ADDRESS_MAP, false, false,
           "Ctrl+M"}}},
    };
    const QMenuBar& bar = control<QMenuBar>(*dialog, "IDR_MAINMENU");
    EXPECT_FALSE(bar.isNativeMenuBar());
    const QList<QAction*> titles = bar.actions();
    // ASSERT and not EXPECT, since the loop indexes three titles; the same goes for the menu
    // pointer and the item count below, which are used right after they are checked.
    ASSERT_EQ(titles.size(), 3);
    for (int p = 0; p < 3; ++p) {
        const Popup& popup = popups[p];
        SCOPED_TRACE(popup.title);
        EXPECT_EQ(titles[p]->text(), QString::fromUtf8(popup.title));
        ASSERT_NE(titles[p]->menu(), nullptr);
        EXPECT_TRUE(titles[p]->isEnabled());
        const QList<QAction*> items = titles[p]->menu()->actions();
        ASSERT_EQ(items.size(), static_cast<qsizetype>(popup.items.size()));
        for (std::size_t i = 0; i < popup.items.size(); ++i) {
            const Item& item = popup.items[i];
            const QAction& shown = *items[static_cast<qsizetype>(i)];
            SCOPED_TRACE(item.text);
            if (item.name == nullptr) {
                EXPECT_TRUE(shown.isSeparator());
                // A separator has no name, text or id of its own, so the remaining checks do not
                // apply to it.
                continue;
            }
            EXPECT_EQ(shown.objectName(), QString::fromUtf8(item.name));
            EXPECT_EQ(shown.text(), QString::fromUtf8(item.text));
            // A property that was never set reads as 0, which is what the table gives for the
            // submenus.
            EXPECT_EQ(shown.property("commandId").toInt(), item.id);
            EXPECT_EQ(shown.isCheckable(), item.checkable);
            EXPECT_EQ(shown.isChecked(), item.checked);
            EXPECT_EQ(shown.actionGroup(), nullptr) << "plain check marks, no radio bullets";
            QStringList keys;
            // The order counts as well: Stop must have Esc before Ctrl+. for the joined text to
            // match. PortableText gives the same spelling on each platform and in each language.
            for (const QKeySequence& key : shown.shortcuts()) {
                keys << key.toString(QKeySequence::PortableText);
            }
            EXPECT_EQ(keys.join(QStringLiteral("; ")), QString::fromUtf8(item.keys));
        }
    }
}

TEST_F(MainDialogTest, EveryMenuItemHasAMnemonicOfItsOwn) {
    // findChildren searches all levels, so the submenus are checked as well as the three main
    // ones. The letters start afresh for each menu, as a mnemonic only has to be unique among the
    // items shown together.
    for (const QMenu* menu : dialog->findChildren<QMenu*>()) {
        SCOPED_TRACE(menu->title().toStdString());
        QList<QChar> letters;
        for (const QAction* item : menu->actions()) {
            if (item->isSeparator()) {
                continue;
            }
            const QString shown = item->text();
            const qsizetype amp = shown.indexOf(QLatin1Char('&'));
            // Requires a letter after the '&', so the next line cannot read past the end of the
            // text.
            ASSERT_TRUE(amp >= 0 && amp + 1 < shown.size()) << shown.toStdString();
            // Case makes no difference to a mnemonic, so it must make none here. The Options menu,
            // for example, gives c, i, d, m, r, a, n, o and y, nine different letters.
            const QChar letter = shown[amp + 1].toLower();
            EXPECT_FALSE(letters.contains(letter)) << shown.toStdString() << ": taken in its menu";
            letters.append(letter);
        }
    }
}

TEST_F(MainDialogTest, ShortcutsStartTheirCommands) {
    struct Case {
        const char* name;
        QKeyCombination key;
        bool withRow;
        const char* pane;
        const char* focus = "IDC_INPUT_LIST";
    };
    // The pre-checks answer at once, so each run command shows which one the key chose.
    const Case cases[] = {
        {"Ctrl+Shift+V verifies", Qt::CTRL | Qt::SHIFT | Qt::Key_V, false, "Select Input file"},
        {"Ctrl+E exports", Qt::CTRL | Qt::Key_E, true, "Select Output file"},
        {"Ctrl+Shift+E verifies and exports", Qt::CTRL | Qt::SHIFT | Qt::Key_E, true,
         "Select Output file"},
        {"Ctrl+Shift+E checks the list first", Qt::CTRL | Qt::SHIFT | Qt::Key_E, false,
         "Select Input file"},
        // A text field's own Ctrl+E (to the line's end) gives way to the command.
        {"Ctrl+E in the output field", Qt::CTRL | Qt::Key_E, true, "Select Output file",
         "IDC_OUTPUT_PATH"},
        {"Ctrl+E in the filter field", Qt::CTRL | Qt::Key_E, false, "Select Input file",
         "IDC_FILTER_TEXT"},
        {"Ctrl+Shift+V in the pane", Qt::CTRL | Qt::SHIFT | Qt::Key_V, false, "Select Input file",
         "IDC_RESULT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& list = control<InputListView>(*dialog, "IDC_INPUT_LIST");
        // Rows left by an earlier case would change which message comes up, so each case starts
        // from an empty list.
        list.setRowCount(0);
        if (c.withRow) {
            // The file need not exist. With the output field empty, the checks before a run stop
            // it at "Select Output file" and nothing is read.
            addInputPath(list, QStringLiteral("/l/a.txt"));
        }
        QWidget& focus = control<QWidget>(*dialog, c.focus);
        focus.setFocus();
        // As the shortcut map asks a focused widget first (a text field takes Ctrl+E where the
        // platform's key bindings are Emacs-like, as on X11): the field leaves the key alone.
        QKeyEvent asked(QEvent::ShortcutOverride, c.key.key(), c.key.keyboardModifiers());
        // A new event counts as accepted. Only after clearing that does isAccepted say whether the
        // widget claimed the key for itself.
        asked.ignore();
        QApplication::sendEvent(&focus, &asked);
        EXPECT_FALSE(asked.isAccepted());
        // Overwrites the message of the case before. Several cases expect the same text, so a
        // shortcut that did nothing would otherwise pass on what was left in the pane.
        dialog->resultPane().showResult(u"before");
        QTest::keyClick(&focus, c.key.key(), c.key.keyboardModifiers());
        // The input list is checked before the output field, so the text tells how far the command
        // came: no row gives "Select Input file", a row without an output path gives "Select
        // Output file".
        EXPECT_EQ(dialog->resultPane().toPlainText(), QString::fromUtf8(c.pane));
    }
    // Ctrl+Q is File > Exit.
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    QTest::keyClick(&control<QWidget>(*dialog, "IDC_FILTER_TEXT"), Qt::Key_Q, Qt::ControlModifier);
    // Exactly one signal: the shortcut must not end the dialog twice.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(MainDialogTest, StartUpStates) {
    const auto& list = control<InputListView>(*dialog, "IDC_INPUT_LIST");
    EXPECT_EQ(list.rowCount(), 0);
    ASSERT_EQ(list.columnCount(), 2);
    EXPECT_EQ(list.horizontalHeaderItem(0)->text(), QStringLiteral("File path"));
    EXPECT_EQ(list.horizontalHeaderItem(1)->text(), QStringLiteral("File name"));
    EXPECT_EQ(list.columnWidth(0), 72);
    const int scrollBar = list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &list);
    // The second column takes what is left after the frame on both sides, the first column and the
    // room for a vertical scroll bar. With a width of 237, a frame of 1 and a bar of 16 that is
    // 237 - 2 - 16 - 72 = 147. Keeping the bar's room free means that no horizontal bar is needed
    // once the vertical one appears.
    EXPECT_EQ(list.columnWidth(1), list.width() - 2 * list.frameWidth() - scrollBar - 72);
    EXPECT_TRUE(list.showGrid());
    EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(list.horizontalHeader()->sectionsClickable()) << "no sorting by header";

    EXPECT_TRUE(control<QRadioButton>(*dialog, "IDC_FILTER_AND").isChecked());
    EXPECT_FALSE(control<QRadioButton>(*dialog, "IDC_FILTER_OR").isChecked());
    EXPECT_FALSE(control<QCheckBox>(*dialog, "IDC_FILTER_EXCLUDE").isChecked());
    EXPECT_TRUE(control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").text().isEmpty());
    EXPECT_TRUE(control<QLineEdit>(*dialog, "IDC_FILTER_TEXT").text().isEmpty());
    // A line edit takes drops unless told not to; here a dropped file would end up as filter text.
    EXPECT_FALSE(control<QLineEdit>(*dialog, "IDC_FILTER_TEXT").acceptDrops());
    const auto& pane = control<QPlainTextEdit>(*dialog, "IDC_RESULT");
    EXPECT_TRUE(pane.toPlainText().isEmpty());
    EXPECT_TRUE(pane.isReadOnly());
    EXPECT_EQ(pane.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_FALSE(dialog->isRunning());

    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        // QDialog passes Enter to its default button, and a button with autoDefault can become
        // that by itself. Both must be off for each button, or Enter in a text field would press
        // one, which EscapeAndEnterLeaveTheWindowOpen rules out.
        EXPECT_FALSE(button->isDefault());
        EXPECT_FALSE(button->autoDefault());
    }

    // What an export would read now.
    const ExportOptions options = dialog->exportOptions();
    // Read from the menu marks and the filter buttons, so these values must agree with the ticks
    // that MenusWithTheirCommands expects at start.
    EXPECT_TRUE(options.sortByCaption);
    EXPECT_TRUE(options.sortByAddress);
    EXPECT_TRUE(options.removeDuplicates);
    EXPECT_FALSE(options.mergeOverlaps);
    EXPECT_FALSE(options.appendOutput);
    EXPECT_TRUE(options.filterAnd);
    EXPECT_FALSE(options.filterExclude);
}

TEST_F(MainDialogTest, EscapeAndEnterLeaveTheWindowOpen) {
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    auto& list = control<QWidget>(*dialog, "IDC_INPUT_LIST");
    auto& output = control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH");
    // The cast gives both entries the same pointer type; without it the element type of the braced
    // list could not be deduced.
    for (QWidget* focus : {&list, static_cast<QWidget*>(&output)}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Escape);
        QTest::keyClick(focus, Qt::Key_Return);
        QTest::keyClick(focus, Qt::Key_Enter);
    }
    EXPECT_TRUE(dialog->isVisible());
    // By default QDialog ends on Escape, so an open window and the missing signal together show
    // that the key was caught.
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_EQ(dialogs.calls, 0) << "Enter pressed no button";

    // Enter on a focused push button presses that button, as in any dialog.
    auto& addFile = control<QPushButton>(*dialog, "IDC_ADD_FILE");
    addFile.setFocus();
    QTest::keyClick(&addFile, Qt::Key_Return);
    // One call in all, counting from the check above, where it was still 0. No answer was
    // scripted, so the file dialog counts as cancelled and the list stays empty.
    EXPECT_EQ(dialogs.calls, 1);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(MainDialogTest, ExitAndCloseBoxEndTheDialog) {
    struct Case {
        const char* name;
        std::function<void(MainDialog&)> end;
    };
    const Case cases[] = {
        {"File > Exit", [](MainDialog& d) { control<QAction>(d, "IDM_EXIT").trigger(); }},
        {"close box", [](MainDialog& d) { d.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFileDialogs answers;
        // A window of its own, because exec() has to start it, while the fixture's dialog is
        // already shown. The answers are declared before it and so outlive it.
        MainDialog window(QStringList(), answers);
        // exec() does not return while the dialog is open, so the action that ends it must be
        // queued beforehand. A timer of 0 ms fires as soon as the dialog's event loop runs.
        QTimer::singleShot(0, &window, [&window, &c] { c.end(window); });
        const int result = window.exec();  // returns only when the dialog has ended
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(window.isVisible());
    }
}

TEST_F(MainDialogTest, IndependentToggles) {
    struct Case {
        const char* name;
        // A pointer to member lets one loop read a different option for each action.
        bool ExportOptions::*field;
    };
    const Case cases[] = {
        {"IDM_SORT_CAPTION", &ExportOptions::sortByCaption},
        {"IDM_SORT_ADDRESS", &ExportOptions::sortByAddress},
        {"IDM_REMOVE_DUPLICATES", &ExportOptions::removeDuplicates},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        action(c.name).trigger();
        EXPECT_FALSE(action(c.name).isChecked());
        EXPECT_FALSE(dialog->exportOptions().*c.field);
        // The other two must still be on, so that a command wired to the wrong option, or to more
        // than one, is found.
        for (const Case& other : cases) {
            if (&other != &c) {
                EXPECT_TRUE(dialog->exportOptions().*other.field) << other.name;
            }
        }
        // The second trigger also restores the state the next case relies on, with all three on.
        action(c.name).trigger();
        EXPECT_TRUE(action(c.name).isChecked());
        EXPECT_TRUE(dialog->exportOptions().*c.field);
    }
    // All three off is allowed.
    for (const Case& c : cases) {
        action(c.name).trigger();
    }
    const ExportOptions off = dialog->exportOptions();
    EXPECT_FALSE(off.sortByCaption || off.sortByAddress || off.removeDuplicates);
}

TEST_F(MainDialogTest, OverwriteAppendPair) {
    QAction& overwrite = action("IDM_OVERWRITE");
    QAction& append = action("IDM_APPEND");
    // Reads both marks at once, so each check also rules out that both or neither are set.
    const auto marks = [&] { return std::pair(overwrite.isChecked(), append.isChecked()); };

    overwrite.trigger();  // the checked one: nothing changes
    EXPECT_EQ(marks(), std::pair(true, false));
    append.trigger();
    EXPECT_EQ(marks(), std::pair(false, true));
    EXPECT_TRUE(dialog->exportOptions().appendOutput);
    // A checkable action unticks itself when it is triggered, and these two belong to no action
    // group that would prevent it. The dialog has to set the mark again, or a second click on
    // Append would leave neither chosen.
    append.trigger();
    EXPECT_EQ(marks(), std::pair(false, true));
    overwrite.trigger();
    EXPECT_EQ(marks(), std::pair(true, false));
    EXPECT_FALSE(dialog->exportOptions().appendOutput);
}

TEST_F(MainDialogTest, FilterButtons) {
    auto& andButton = control<QRadioButton>(*dialog, "IDC_FILTER_AND");
    auto& orButton = control<QRadioButton>(*dialog, "IDC_FILTER_OR");
    auto& exclude = control<QCheckBox>(*dialog, "IDC_FILTER_EXCLUDE");
    QTest::mouseClick(&orButton, Qt::LeftButton);
    EXPECT_TRUE(orButton.isChecked());
    // Only OR was clicked; AND goes off by itself because radio buttons of one group exclude each
    // other. OR has no field of its own in the options: it is filterAnd being false.
    EXPECT_FALSE(andButton.isChecked());
    EXPECT_FALSE(dialog->exportOptions().filterAnd);
    QTest::mouseClick(&exclude, Qt::LeftButton);
    EXPECT_TRUE(dialog->exportOptions().filterExclude);
    QTest::mouseClick(&andButton, Qt::LeftButton);
    EXPECT_TRUE(dialog->exportOptions().filterAnd);
    QTest::mouseClick(&exclude, Qt::LeftButton);
    EXPECT_FALSE(dialog->exportOptions().filterExclude);

    // Clear empties the filter text and leaves the buttons alone.
    auto& filter = control<QLineEdit>(*dialog, "IDC_FILTER_TEXT");
    // OR is chosen first because AND is the state at start. If Clear reset the buttons as well, it
    // would show only from here.
    QTest::mouseClick(&orButton, Qt::LeftButton);
    QTest::keyClicks(&filter, QStringLiteral("JP US"));
    // The text comes back as typed, with the space in it.
    EXPECT_EQ(dialog->filterText(), u"JP US");
    QTest::mouseClick(&control<QPushButton>(*dialog, "IDC_CLEAR_FILTER"), Qt::LeftButton);
    EXPECT_TRUE(filter.text().isEmpty());
    EXPECT_TRUE(orButton.isChecked());
}

TEST(StartOption, HelpAndVersionOnlyAsTheOneArgument) {
    struct Case {
        const char* name;
        std::vector<const char*> argv;
        // The exit status if the option was handled, or empty if the program should go on and open
        // its window.
        std::optional<int> status;
        const char* startOfOutput;
    };
    // The two options count only when they stand alone and are spelled in full. With any other
    // argument beside them they are file names, as are -h and ./--help, so that no file given on
    // the command line is swallowed.
    const Case cases[] = {
        {"--help", {"quillmere", "--help"}, 0, "Usage: quillmere [FILE]..."},
        {"--version", {"quillmere", "--version"}, 0, "quillmere "},
        {"no argument", {"quillmere"}, std::nullopt, ""},
        {"a file named --help", {"quillmere", "./--help"}, std::nullopt, ""},
        {"--help beside a file", {"quillmere", "--help", "a.txt"}, std::nullopt, ""},
        {"a file beside --version", {"quillmere", "a.txt", "--version"}, std::nullopt, ""},
        {"-h is a file", {"quillmere", "-h"}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        EXPECT_EQ(runStartOption(static_cast<int>(c.argv.size()), c.argv.data(), out), c.status);
        // Each text starts with "", so for the cases without a status this check says nothing; the
        // check for empty output below covers them.
        EXPECT_TRUE(out.str().starts_with(c.startOfOutput)) << out.str();
        if (!c.status) {
            EXPECT_TRUE(out.str().empty());
            // And every argument is a path.
            EXPECT_EQ(commandLinePaths(static_cast<int>(c.argv.size()), c.argv.data()).size(),
                      static_cast<qsizetype>(c.argv.size()) - 1);
        }
    }
    std::ostringstream version;
    ASSERT_EQ(runStartOption(2, std::vector<const char*>{"quillmere", "--version"}.data(), version),
              0);
    // The loop looks only at the beginning; this pins the whole output, one line with a single
    // line end.
    EXPECT_EQ(version.str(), "quillmere " + std::string(kProjectVersion) + "\n");
}

TEST_F(MainDialogTest, FitsASmallScreenWithEveryControlReachable) {
    // Taken before the first call to fitInto, as the size to compare with afterwards.
    const QSize fixed = dialog->size();
    // A screen that holds the window: the fixed size stays, nothing scrolls.
    dialog->fitInto(QRect(0, 0, fixed.width() + 200, fixed.height() + 200));
    EXPECT_EQ(dialog->size(), fixed);
    // The scroll area is made only when it is needed, so a window that fits has none at all.
    EXPECT_EQ(dialog->findChild<QScrollArea*>(), nullptr);

    // The available area of 1280 x 800 pixels at a scale factor of 2, less a panel.
    const QRect area(0, 0, 640, 380);
    dialog->fitInto(area);
    // Lets waiting layout and resize events run, so the sizes read below are the final ones.
    QTest::qWait(0);
    auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("clientScrollArea"));
    ASSERT_NE(scroll, nullptr) << "the contents scroll";
    // The frame is measured and not just the contents, since a title bar or border outside the
    // area would be out of reach as well.
    EXPECT_LE(dialog->frameGeometry().width(), area.width());
    EXPECT_LE(dialog->frameGeometry().height(), area.height());
    EXPECT_LE(dialog->height(), fixed.height());
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "still one size, no sizing border";
    const DialogBaseUnits base = dialogBaseUnits(dialog->font());
    // Only the window shrinks. The client widget keeps its full size inside the scroll area, so
    // the layout is the same on each screen.
    EXPECT_EQ(control<QWidget>(*dialog, "client").size(), mapDialogSize(QSize(334, 228), base))
        << "the controls keep their size and place";
    for (const char* name : {"IDC_INPUT_LIST", "IDC_OUTPUT_PATH", "IDC_FILTER_TEXT",
                             "IDC_FILTER_AND", "IDC_FILTER_OR", "IDC_FILTER_EXCLUDE",
                             "IDC_RESULT", "IDC_CLEAR_FILTER", "IDC_ADD_FILE"}) {
        SCOPED_TRACE(name);
        QWidget& widget = control<QWidget>(*dialog, name);
        scroll->ensureWidgetVisible(&widget, 0, 0);
        // The position is translated into the viewport's coordinates, where (0, 0) is the top left
        // corner of the visible part, whatever the scroll position. Touching the visible part is
        // enough here, as a large control such as the result pane may not fit in it whole.
        const QRect inViewport(widget.mapTo(scroll->viewport(), QPoint(0, 0)), widget.size());
        EXPECT_TRUE(scroll->viewport()->rect().intersects(inViewport)) << "reachable by scrolling";
    }
    // Tab into a control scrolls it into view.
    control<QWidget>(*dialog, "IDC_CLEAR_FILTER").setFocus(Qt::OtherFocusReason);
    // Giving the button the focus may already have scrolled down. Back at the top, only the Tab
    // key itself can bring the next control into view.
    scroll->verticalScrollBar()->setValue(0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // The control after IDC_CLEAR_FILTER in the order that TabOrderFollowsTheForm lists.
    EXPECT_EQ(focused->objectName(), QStringLiteral("IDC_FILTER_AND"));
    const QRect shown(focused->mapTo(scroll->viewport(), QPoint(0, 0)), focused->size());
    // Stricter than above: a small control that receives the focus must be visible in full and not
    // just touch the edge.
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown));
}

}  // namespace
}  // namespace quillmere
