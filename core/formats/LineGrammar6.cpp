#include "core/formats/LineGrammar6.h"

#include <array>
#include <optional>

#include "core/formats/DatGrammar.h"
#include "core/formats/FormatScan.h"

namespace quillmere {
namespace {

// The characters of an IPv6 address text: hex digits, colons and the dots of an embedded IPv4
// address.
bool isAddress6Char(char c) { return c == ':' || c == '.' || hexDigitValue(c) >= 0; }

// The characters an address part is made of (addresses, '-', '/', the digits of a length, blanks).
bool isAddressPartChar(char c) {
    return isAddress6Char(c) || c == '-' || c == '/' || c == ' ' || c == '\t';
}

enum class PartForm { None, Illegal, PackedRange, Prefix, Single };

struct AddressPart {
    PartForm form = PartForm::None;
    Address6 first = 0;
    Address6 last = 0;
    unsigned length = 128;  // the prefix length of the Prefix form
};

// Reads all of `text` (its outer blanks already dropped) as `first-last` (blanks allowed around
// the '-'), `addr/len` (no blanks, a length of 1 to 3 digits; above 128 is Illegal) or, when
// `single`, one address.
AddressPart readAddressPart(std::string_view text, bool single) {
    AddressPart part;
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        const auto first = parseAddress6(scan::trim(text.substr(0, dash)));
        const auto last = parseAddress6(scan::trim(text.substr(dash + 1)));
        if (first && last) {
            part = {PartForm::PackedRange, *first, *last, 128};
        }
        return part;
    }
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        const auto base = parseAddress6(text.substr(0, slash));
        const std::string_view digits = text.substr(slash + 1);
        if (!base || digits.empty() || digits.size() > 3) {
            return part;
        }
        for (const char c : digits) {
            if (!scan::isDigit(c)) {
                return part;
            }
        }
        const unsigned length = digitRunValue(digits.data(), digits.data() + digits.size());
        if (length > 128) {
            part.form = PartForm::Illegal;
            return part;
        }
        return {PartForm::Prefix, *base, prefixLast6(*base, length), length};
    }
    if (single) {
        if (const auto address = parseAddress6(text)) {
            part = {PartForm::Single, *address, *address, 128};
        }
    }
    return part;
}

// `caption:address-part`: the longest suffix after a colon that reads as an address part
// (`single`: also one address). The first address of a prefix stays as written.
ParsedLine6 readCaptioned(std::string_view line, bool single) {
    std::string_view text = scan::lineText(line);
    while (!text.empty() && scan::isSpace(text.back())) {
        text.remove_suffix(1);
    }
    // The address part and its colon lie inside the last run of address-part characters.
    std::size_t floor = text.size();
    while (floor > 0 && isAddressPartChar(text[floor - 1])) {
        --floor;
    }
    for (std::size_t colon = floor; colon < text.size(); ++colon) {
        if (text[colon] != ':') {
            continue;
        }
        const AddressPart part = readAddressPart(scan::trim(text.substr(colon + 1)), single);
        if (part.form == PartForm::Illegal) {
            return {LineKind::Illegal, {}, 0, 0};
        }
        if (part.form != PartForm::None) {
            return {LineKind::Record, text.substr(0, colon), part.first, part.last};
        }
    }
    return {};
}

// The caption-less address line of the automatic format: `caption:addr`.
ParsedLine6 parseSingleAddressLine6(std::string_view line, std::string_view /*fileCaption*/) {
    return readCaptioned(line, true);
}

// The address text at the front of `text`: its run of address characters.
std::size_t addressTextLength(std::string_view text) {
    std::size_t length = 0;
    while (length < text.size() && isAddress6Char(text[length])) {
        ++length;
    }
    return length;
}

// The grammars that the automatic format tries, in order.
constexpr std::array<LineGrammar6, 4> kAutoOrder{&parseCidrLine6, &parseListLine6, &parseDatLine6,
                                                 &parseSingleAddressLine6};

}  // namespace

ParsedLine6 parseListLine6(std::string_view line, std::string_view /*fileCaption*/) {
    return readCaptioned(line, false);
}

ParsedLine6 parseCidrLine6(std::string_view line, std::string_view fileCaption) {
    std::string_view text = scan::trim(scan::lineText(line));
    if (text.empty()) {
        return {};
    }
    if (text.front() == '#' || text.front() == ';') {
        return {LineKind::Comment, {}, 0, 0};
    }
    std::string_view caption = fileCaption;
    if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
        const std::string_view comment = scan::trim(text.substr(hash + 1));
        if (!comment.empty()) {
            caption = comment;
        }
        text = scan::trim(text.substr(0, hash));
    }
    const AddressPart part = readAddressPart(text, true);
    switch (part.form) {
        case PartForm::None:
            return {};
        case PartForm::Illegal:
            return {LineKind::Illegal, {}, 0, 0};
        case PartForm::Prefix:
            return {LineKind::Record, caption, prefixFirst6(part.first, part.length), part.last};
        case PartForm::PackedRange:
        case PartForm::Single:
            break;
    }
    return {LineKind::Record, caption, part.first, part.last};
}

ParsedLine6 parseDatLine6(std::string_view line, std::string_view /*fileCaption*/) {
    std::string_view text = scan::trim(scan::lineText(line));
    if (text.empty()) {
        return {};
    }
    if (text.front() == '#' || text.starts_with("//")) {
        return {LineKind::Comment, {}, 0, 0};
    }
    const std::size_t firstLength = addressTextLength(text);
    const auto first = parseAddress6(text.substr(0, firstLength));
    if (!first) {
        return {};
    }
    text = scan::trimFront(text.substr(firstLength));
    if (text.empty() || (text.front() != '-' && text.front() != ',')) {
        return {};
    }
    // "first , last" has no level; "first - last" may have one.
    const bool levelAllowed = text.front() == '-';
    text = scan::trimFront(text.substr(1));
    const std::size_t lastLength = addressTextLength(text);
    const auto last = parseAddress6(text.substr(0, lastLength));
    if (!last) {
        return {};
    }
    const DatTail tail = readDatTail(scan::trimFront(text.substr(lastLength)), levelAllowed);
    if (!tail.read) {
        return {};
    }
    if (tail.level >= kDatAllowLevel) {
        return {LineKind::Allow, {}, *first, *last};
    }
    return {LineKind::Record, scan::trim(tail.description), *first, *last};
}

ParsedLine6 parseAutoLine6(std::string_view line, std::string_view fileCaption) {
    const std::string_view text = scan::trimFront(line);
    if (line.starts_with("//") || (!text.empty() && (text.front() == '#' || text.front() == ';'))) {
        return {LineKind::Comment, {}, 0, 0};
    }
    bool illegal = false;
    for (const LineGrammar6 grammar : kAutoOrder) {
        const ParsedLine6 parsed = grammar(line, fileCaption);
        if (parsed.kind == LineKind::Record || parsed.kind == LineKind::Allow) {
            return parsed;
        }
        illegal = illegal || parsed.kind == LineKind::Illegal;
    }
    return {illegal ? LineKind::Illegal : LineKind::None, {}, 0, 0};
}

bool holdsIpv6Address(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isAddress6Char(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        int colons = 0;
        int groups = 0;
        while (end < text.size() && isAddress6Char(text[end])) {
            colons += text[end] == ':' ? 1 : 0;
            groups += text[end] != ':' && (end == i || text[end - 1] == ':') ? 1 : 0;
            ++end;
        }
        std::string_view run = text.substr(i, end - i);
        i = end;
        if (colons < 2 || groups < 2) {
            continue;
        }
        if (run.front() == ':' && !run.starts_with("::")) {
            run.remove_prefix(1);
        }
        if (parseAddress6(run)) {
            return true;
        }
    }
    return false;
}

LineGrammar6 lineGrammar6(InputFormat format) {
    switch (format) {
        case InputFormat::List:
            return &parseListLine6;
        case InputFormat::Dat:
            return &parseDatLine6;
        case InputFormat::Cidr:
            return &parseCidrLine6;
        case InputFormat::Auto:
            break;
    }
    return &parseAutoLine6;
}

}  // namespace quillmere
