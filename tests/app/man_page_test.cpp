// The window's man page, docs/man/quillmere.1.scd, names every menu, menu item and button of the
// window in bold, as the reader sees them (mnemonics left out): a control added without its line
// in the page fails here, as a command-line option without one fails the help coverage test.
#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QStringList>

#include "AppTestSupport.h"
#include "app/MainDialog.h"

namespace quillmere {
namespace {

// "Sort by caption(&C)", "File (&F)" and "S&top" as the menus show them: "Sort by caption",
// "File", "Stop".
QString shownText(QString text) {
    text.remove(QRegularExpression(QStringLiteral("\\s*\\(&.\\)$")));
    text.remove(QLatin1Char('&'));
    return text.trimmed();
}

QStringList controlTexts(const MainDialog& dialog) {
    QStringList texts;
    for (const QMenu* menu : dialog.findChildren<QMenu*>()) {
        texts << shownText(menu->title());
        for (const QAction* item : menu->actions()) {
            if (!item->isSeparator() && item->menu() == nullptr) {
                texts << shownText(item->text());
            }
        }
    }
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (!button->text().isEmpty()) {
            texts << shownText(button->text());
        }
    }
    texts.removeDuplicates();
    return texts;
}

TEST(WindowManPage, NamesEveryMenuItemAndButtonInBold) {
    QFile file(QStringLiteral(QUILLMERE_WINDOW_MAN_PAGE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << QUILLMERE_WINDOW_MAN_PAGE;
    const QString page = QString::fromUtf8(file.readAll());
    testing::ScriptedFileDialogs dialogs;
    const MainDialog dialog({}, dialogs);
    const QStringList texts = controlTexts(dialog);
    ASSERT_TRUE(texts.contains(QStringLiteral("Export file after verify")));
    for (const QString& text : texts) {
        EXPECT_TRUE(page.contains(QLatin1Char('*') + text + QLatin1Char('*')))
            << "the window shows \"" << text.toStdString() << "\", but docs/man/quillmere.1.scd "
            << "does not name it in bold: describe it under # THE WINDOW or # MENUS there";
    }
}

}  // namespace
}  // namespace quillmere
