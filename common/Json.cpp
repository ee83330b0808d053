#include "common/Json.h"

#include <algorithm>

#include "common/Narrow.h"

namespace quillmere {

std::string jsonString(std::string_view bytes) {
    std::string out;
    appendJsonString(out, bytes);
    return out;
}

void appendJsonString(std::string& out, std::string_view bytes) {
    out += '"';
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) {
            return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
        })) {
        out += bytes;
        out += '"';
        return;
    }
    const std::u16string units = fromNarrowBytes(bytes);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t unit = units[i];
        // fromNarrowBytes keeps an invalid byte as a lone low surrogate U+DC80 + byte; a low
        // surrogate after a high one is half of a character beyond the BMP.
        const bool afterHigh = i > 0 && units[i - 1] >= 0xD800 && units[i - 1] <= 0xDBFF;
        if (unit >= 0xDC80 && unit <= 0xDCFF && !afterHigh) {
            unit = 0xFFFD;
        }
        if (unit == u'"' || unit == u'\\') {
            out += '\\';
            out += static_cast<char>(unit);
        } else if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out += kHex[(unit >> shift) & 0xF];
            }
        }
    }
    out += '"';
}

}  // namespace quillmere
