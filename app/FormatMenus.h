// The Options menu's radio submenus "Input format" (List, DAT, CIDR, Automatic) and "Output format"
// (List, DAT, CIDR, Ranges, nftables set, ipset), one item per row of the format tables
// (core/formats/InputFormat.h, core/output/OutputFormat.h), List checked at start, so that the
// window's default run reads and writes the list format. Built by code after the items of
// MainDialog.ui, behind a separator; owned by the menu. Window thread only. A third radio submenu,
// "Address family" (IPv4, IPv6, both, IPv4 first), has IPv4 checked. The verification and the
// export take the checked family (core/Export6.h for IPv6); the address map, IPv4 only, is
// refused with a message. Tested by tests/app/format_menus_test.cpp.
#pragma once

#include <functional>

#include "common/AddressFamily.h"
#include "core/formats/InputFormat.h"
#include "core/output/OutputFormat.h"

class QActionGroup;
class QMenu;
class QObject;

namespace quillmere {

class FormatMenus {
public:
    // Appends the separator and both submenus to `options`.
    explicit FormatMenus(QMenu& options);

    // The checked items now.
    [[nodiscard]] InputFormat inputFormat() const;
    [[nodiscard]] OutputFormat outputFormat() const;
    [[nodiscard]] AddressFamily family() const;

    // Calls `changed` (in `context`, on the window thread) each time another output format is
    // checked, by the user or by code.
    void onOutputFormatChange(QObject& context, std::function<void()> changed) const;

private:
    QActionGroup* m_input;
    QActionGroup* m_output;
    QActionGroup* m_family;
};

}  // namespace quillmere
