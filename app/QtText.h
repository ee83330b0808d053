// The system's UTF-16 texts as Qt strings. Pure, safe on any thread.
#pragma once

#include <QString>
#include <QStringView>
#include <string_view>

namespace quillmere {

[[nodiscard]] inline QString toQString(std::u16string_view text) {
    return QStringView(text.data(), static_cast<qsizetype>(text.size())).toString();
}

}  // namespace quillmere
