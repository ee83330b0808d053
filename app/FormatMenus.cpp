/*
 * Builds three radio submenus from tables and reads the choices back as enum values. One template
 * makes each submenu and stores the row's enum value as an integer in the item; the getters find
 * the checked item of the group and cast that integer back. The menu items are thus the only place
 * where the choice is kept.
 */
#include "app/FormatMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QVariant>

namespace quillmere {
namespace {

// The menu texts, by the formats' option names, each with its mnemonic.
QString inputText(InputFormat format) {
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a format is added. A value outside the enum gives an empty text.
    switch (format) {
        case InputFormat::List:
            return QStringLiteral("&List");
        case InputFormat::Dat:
            return QStringLiteral("&DAT");
        case InputFormat::Cidr:
            return QStringLiteral("&CIDR");
        case InputFormat::Auto:
            return QStringLiteral("&Automatic");
    }
    return {};
}

QString outputText(OutputFormat format) {
    switch (format) {
        case OutputFormat::List:
            return QStringLiteral("&List");
        case OutputFormat::Dat:
            return QStringLiteral("&DAT");
        case OutputFormat::Cidr:
            return QStringLiteral("&CIDR");
        case OutputFormat::Ranges:
            return QStringLiteral("&Ranges");
        case OutputFormat::Nft:
            return QStringLiteral("&nftables set");
        case OutputFormat::Ipset:
            return QStringLiteral("&ipset");
    }
    return {};
}

// A submenu of `options` with one exclusive checkable item per row, the first one checked; each
// item carries its format as data.
template <typename Rows, typename Text>
QActionGroup* addRadioMenu(QMenu& options, const QString& title, const QString& name,
                           const Rows& rows, Text text) {
    // `options` owns the submenu, which in turn owns the group and the items, so nothing needs
    // deleting by hand.
    QMenu* menu = options.addMenu(title);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (const auto& row : rows) {
        QAction* item = menu->addAction(text(row.format));
        // Object names join the submenu's name and the row's, as in "menuAddressFamily_all", so
        // that an item can be found without its visible text.
        item->setObjectName(
            name + QLatin1Char('_') +
            QString::fromUtf8(row.name.data(), static_cast<qsizetype>(row.name.size())));
        item->setCheckable(true);
        // checkedData and the casts in the getters rely on this being the enum's own integer
        // value.
        item->setData(static_cast<int>(row.format));
        group->addAction(item);
    }
    // Needs at least one row. The first row of a table is the default, so reordering a table
    // changes what is checked at start.
    group->actions().front()->setChecked(true);
    return group;
}

// The address families, as the radio rows take them.
struct FamilyRow {
    // Named `format` because addRadioMenu reads `format` and `name` from every row type.
    AddressFamily format;
    std::string_view name;
};
constexpr FamilyRow kFamilies[] = {
    {AddressFamily::V4, "4"}, {AddressFamily::V6, "6"}, {AddressFamily::All, "all"}};

QString familyText(AddressFamily family) {
    switch (family) {
        case AddressFamily::V4:
            return QStringLiteral("IPv&4");
        case AddressFamily::V6:
            return QStringLiteral("IPv&6");
        case AddressFamily::All:
            return QStringLiteral("&Both, IPv4 first");
    }
    return {};
}

// The group is exclusive and starts with a checked item, so a click moves the check but cannot
// clear it. Should nothing be checked, the result is 0.
int checkedData(const QActionGroup& group) {
    const QAction* checked = group.checkedAction();
    return checked != nullptr ? checked->data().toInt() : 0;
}

}  // namespace

FormatMenus::FormatMenus(QMenu& options) {
    options.addSeparator();
    m_input = addRadioMenu(options, QStringLiteral("I&nput format"),
                           QStringLiteral("menuInputFormat"), inputFormats(), &inputText);
    m_output = addRadioMenu(options, QStringLiteral("&Output format"),
                            QStringLiteral("menuOutputFormat"), outputFormats(), &outputText);
    m_family = addRadioMenu(options, QStringLiteral("Address famil&y"),
                            QStringLiteral("menuAddressFamily"), kFamilies, &familyText);
}

AddressFamily FormatMenus::family() const {
    return static_cast<AddressFamily>(checkedData(*m_family));
}

InputFormat FormatMenus::inputFormat() const {
    return static_cast<InputFormat>(checkedData(*m_input));
}

OutputFormat FormatMenus::outputFormat() const {
    return static_cast<OutputFormat>(checkedData(*m_output));
}

// Existing state is not reported: the first item was checked in the constructor, before a caller
// could connect. The connections end with `context`, and each holds its own copy of `changed`.
void FormatMenus::onOutputFormatChange(QObject& context, std::function<void()> changed) const {
    for (QAction* item : m_output->actions()) {
        QObject::connect(item, &QAction::toggled, &context, [changed](bool checked) {
            // A change toggles two items, the old one off and the new one on; only the second
            // leads to a call, so there is one per change.
            if (checked) {
                changed();
            }
        });
    }
}

}  // namespace quillmere
