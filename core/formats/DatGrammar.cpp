/*
 * Reads a DAT line from left to right: two addresses with their separator, then the tail, whose
 * level decides between a blocked and an allowed range. The separator between the addresses
 * settles whether a level is looked for at all. Illegal addresses are reported only once the whole
 * line has the right shape.
 */
#include "core/formats/DatGrammar.h"

#include "core/formats/FormatScan.h"

namespace quillmere {

// For ", 000 , Org" the digits are followed by a comma, so the level is 0 and the description
// "Org". For ", 127 Main St" they are not, so the level stays 0 and the description keeps its
// number.
DatTail readDatTail(std::string_view text, bool levelAllowed) {
    DatTail tail;
    if (!text.empty()) {
        if (text.front() != ',') {
            return tail;
        }
        tail.description = scan::trimFront(text.substr(1));
        if (levelAllowed) {
            // A field of digits alone is the level; anything else starts the description.
            const std::string_view description = tail.description;
            std::size_t digits = 0;
            while (digits < description.size() && scan::isDigit(description[digits])) {
                ++digits;
            }
            const std::string_view rest = scan::trimFront(description.substr(digits));
            if (digits > 0 && (rest.empty() || rest.front() == ',')) {
                for (std::size_t i = 0; i < digits; ++i) {
                    // Saturates: any longer run of digits is a level of 128 or more.
                    tail.level = tail.level >= kDatAllowLevel
                                     ? tail.level
                                     : tail.level * 10 + static_cast<unsigned>(description[i] - '0');
                }
                // The empty case needs its own branch, since substr(1) of an empty view throws.
                tail.description = rest.empty() ? rest : scan::trimFront(rest.substr(1));
            }
        }
    }
    tail.read = true;
    return tail;
}

ParsedLine parseDatLine(std::string_view line, std::string_view /*fileCaption*/) {
    std::string_view text = scan::trim(scan::lineText(line));
    if (text.empty()) {
        return {};
    }
    if (text.front() == '#' || text.starts_with("//")) {
        return {LineKind::Comment, {}, 0};
    }
    const auto first = readDottedAddress(text);
    if (!first) {
        return {};
    }
    text = scan::trimFront(text.substr(first->length));
    if (text.empty() || (text.front() != '-' && text.front() != ',')) {
        return {};
    }
    // "first , last" has no level; "first - last" may have one.
    const bool levelAllowed = text.front() == '-';
    text = scan::trimFront(text.substr(1));
    const auto last = readDottedAddress(text);
    if (!last) {
        return {};
    }
    text = scan::trimFront(text.substr(last->length));
    const DatTail tail = readDatTail(text, levelAllowed);
    if (!tail.read) {
        return {};
    }
    if (!first->legal || !last->legal) {
        return {LineKind::Illegal, {}, 0};
    }
    const PackedRange range = makeRange(first->address, last->address);
    if (tail.level >= kDatAllowLevel) {
        return {LineKind::Allow, {}, range};
    }
    // Without a description the caption is empty; the file caption does not step in.
    return {LineKind::Record, scan::trim(tail.description), range};
}

}  // namespace quillmere
