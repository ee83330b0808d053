/*
 * Looks up fixed message patterns by id and fills in their numbers. The views that text returns
 * point at string literals, so they stay valid for the whole program and can be passed straight to
 * formatText, which builds a new string.
 */
#include "common/Texts.h"

#include <string>

namespace quillmere {

std::u16string_view text(TextId id) {
    switch (id) {
        case IDS_SELECT_INPUT:
            return u"Select Input file";
        case IDS_SELECT_OUTPUT:
            return u"Select Output file";
        case IDS_READ_FAILED:
            return u" : failed to read file";
        case IDS_WRITE_FAILED:
            return u" : failed to write file";
        case IDS_COLUMN_PATH:
            return u"File path";
        case IDS_COLUMN_NAME:
            return u"File name";
        case IDS_FILE_FILTER:
            return u"Text file (*.txt)@*.txt@All (*.*)@*.*@@";
        case IDS_EXPORT_SUMMARY:
            return u"[Done] \n\nInput: %d,\n Invalid: %d,\n Output: %d\n";
        case IDS_RUNNING:
            return u"Running...";
        case IDS_ERRORS_FOUND:
            return u" : following error was found";
        case IDS_NO_ERROR:
            return u" : no error";
        case IDS_LINE_SYNTAX_ERROR:
            return u"[ Line %d ] Syntax error";
        case IDS_LINE_ILLEGAL_ADDRESS:
            return u"[ Line %d ] Illegal IP address";
        case IDS_LINE_REPAIRABLE:
            return u"[ Line %d ] Syntax error (auto repair possible)";
        case IDS_SUMMARY_MERGED:
            return u" Merged: %d\n";
        case IDS_SUMMARY_ALLOWED:
            return u" Allowed: %d\n";
    }
    // Reached only by a value that has no case above, such as 40011.
    return {};
}

std::u16string formatText(std::u16string_view pattern, std::initializer_list<std::int64_t> values) {
    std::u16string out;
    // 20 characters hold the longest 64-bit value, -9223372036854775808 with its sign, so the
    // output never outgrows this reservation.
    out.reserve(pattern.size() + 20 * values.size());
    const auto* value = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Once the values run out, the percent sign is copied like any other character: "%d of %d"
        // with the single value 3 gives "3 of %d".
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u'd' &&
            value != values.end()) {
            for (char c : std::to_string(*value++)) {
                out.push_back(static_cast<char16_t>(c));
            }
            // Steps over the 'd'; the loop's own increment passes the percent sign.
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

}  // namespace quillmere
