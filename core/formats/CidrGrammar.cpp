/*
 * Turns one line of text into a range with a caption, or into the reason why there is none. Both
 * parsers cut the line at its first line break, check its whole shape and only then look at
 * whether the addresses are legal, so a malformed line gives an empty result even when its address
 * is illegal too. Captions are views into the arguments and live no longer than those.
 */
#include "core/formats/CidrGrammar.h"

#include "core/formats/FormatScan.h"

namespace quillmere {

ParsedLine parseCidrLine(std::string_view line, std::string_view fileCaption) {
    std::string_view text = scan::trim(scan::lineText(line));
    if (text.empty()) {
        return {};
    }
    if (text.front() == '#' || text.front() == ';') {
        return {LineKind::Comment, {}, 0};
    }
    std::string_view caption = fileCaption;
    // The first '#' ends the address part, so later ones belong to the caption. An empty comment
    // leaves the file caption in place.
    if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
        const std::string_view comment = scan::trim(text.substr(hash + 1));
        if (!comment.empty()) {
            caption = comment;
        }
        text = scan::trim(text.substr(0, hash));
    }
    const auto first = readDottedAddress(text);
    if (!first) {
        return {};
    }
    text = scan::trimFront(text.substr(first->length));
    bool legal = first->legal;
    PackedRange range = makeRange(first->address, first->address);
    if (!text.empty() && text.front() == '/') {
        text.remove_prefix(1);
        std::size_t digits = 0;
        // Counts up to three digits so that "/123" is seen as too long and refused, while "/33"
        // has a legal shape and becomes Illegal below. Blanks may precede the '/', but "/ 8" has
        // no digit and is refused.
        while (digits < text.size() && scan::isDigit(text[digits]) && digits < 3) {
            ++digits;
        }
        if (digits == 0 || digits > 2) {
            return {};
        }
        const unsigned prefix = digitRunValue(text.data(), text.data() + digits);
        text.remove_prefix(digits);
        if (prefix > 32) {
            legal = false;
        } else {
            // Shifting a 32-bit value by 32 is undefined: /32 has no host bits.
            const Address host = prefix == 32 ? 0u : 0xFFFFFFFFu >> prefix;
            range = makeRange(first->address & ~host, first->address | host);
        }
    } else if (!text.empty() && text.front() == '-') {
        text = scan::trimFront(text.substr(1));
        const auto last = readDottedAddress(text);
        if (!last) {
            return {};
        }
        text.remove_prefix(last->length);
        legal = legal && last->legal;
        range = makeRange(first->address, last->address);
    }
    if (!scan::trim(text).empty()) {
        return {};
    }
    if (!legal) {
        return {LineKind::Illegal, {}, 0};
    }
    return {LineKind::Record, caption, range};
}

// Works from the end of the line, so the caption may itself hold colons, digits and dots. The file
// caption is not used, even when the text before the colon is empty.
ParsedLine parseSingleAddressLine(std::string_view line, std::string_view /*fileCaption*/) {
    const std::string_view text = scan::lineText(line);
    std::string_view body = text;
    while (!body.empty() && scan::isSpace(body.back())) {
        body.remove_suffix(1);
    }
    // The address runs back from the end over digits and dots, then blanks, then the colon.
    std::size_t start = body.size();
    while (start > 0 && (scan::isDigit(body[start - 1]) || body[start - 1] == '.')) {
        --start;
    }
    const auto address = readDottedAddress(body.substr(start));
    // The address must fill the whole run of digits and dots: "x:1.2.3.4.5" is refused.
    if (!address || start + address->length != body.size()) {
        return {};
    }
    std::size_t colon = start;
    while (colon > 0 && scan::isSpace(body[colon - 1])) {
        --colon;
    }
    if (colon == 0 || body[colon - 1] != ':') {
        return {};
    }
    if (!address->legal) {
        return {LineKind::Illegal, {}, 0};
    }
    return {LineKind::Record, body.substr(0, colon - 1),
            makeRange(address->address, address->address)};
}

}  // namespace quillmere
