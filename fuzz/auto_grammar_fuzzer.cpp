// Fuzz target for parseAutoLine, the automatic input format, on arbitrary bytes: no crash, no
// read outside the text, the same result twice, and the outcome the format's rule gives from
// the grammars it tries: a comment exactly when the line starts with "//" or its first
// non-blank character is '#' or ';'; else the list grammar's record (its caption, its last
// address, and its first address, taken down to a network only for a prefix with a blank
// caption), or for a blank caption the CIDR grammar's record of the line (a bare prefix is a CIDR
// line); else the DAT, CIDR or single-address grammar's entry, the first that gives one;
// else an illegal line exactly when one of them found the line illegal, else nothing.
// The grammars themselves are checked by dat_grammar, cidr_grammar and list_grammar.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/formats/CidrGrammar.h"
#include "core/formats/DatGrammar.h"
#include "core/formats/FormatScan.h"
#include "core/formats/InputFormat.h"
#include "fuzz/GrammarFuzzing.h"

namespace {

using namespace quillmere;
using fuzzing::require;

bool isEntry(const ParsedLine& parsed) {
    return parsed.kind == LineKind::Record || parsed.kind == LineKind::Allow;
}

void checkListRecord(const ParsedLine& parsed, const ParsedLine& list, const ParsedLine& cidr) {
    require(parsed.kind == LineKind::Record, "a list record stays a record");
    if (scan::trim(list.caption).empty() && cidr.kind == LineKind::Record &&
        fuzzing::sameParsed(parsed, cidr) && parsed.caption.data() == cidr.caption.data()) {
        return;
    }
    require(parsed.caption.data() == list.caption.data() &&
                parsed.caption.size() == list.caption.size(),
            "the list caption");
    require(rangeLast(parsed.range) == rangeLast(list.range), "the list's last address");
    const Address first = rangeFirst(parsed.range);
    const Address written = rangeFirst(list.range);
    if (!scan::trim(list.caption).empty()) {
        require(first == written, "a captioned line keeps its first address");
        return;
    }
    // Taken down to a network: only low bits cleared, as a prefix clears them.
    std::uint32_t host = first ^ written;
    host |= host >> 1;
    host |= host >> 2;
    host |= host >> 4;
    host |= host >> 8;
    host |= host >> 16;
    require((first & host) == 0 && (written & ~host) == first, "first address down to a network");
}

// Every check of one input line, read with the file caption `caption`.
void checkInput(std::string_view line, std::string_view caption) {
    const ParsedLine parsed = parseAutoLine(line, caption);
    require(fuzzing::sameParsed(parsed, parseAutoLine(line, caption)), "same twice");
    fuzzing::requireFields(parsed, line, caption);

    const std::string_view front = scan::trimFront(line);
    const bool comment = line.starts_with("//") || front.starts_with('#') || front.starts_with(';');
    require(comment == (parsed.kind == LineKind::Comment), "a comment exactly by its mark");
    if (comment) {
        return;
    }
    const ParsedLine list = parseListLine(line, caption);
    if (list.kind == LineKind::Record) {
        checkListRecord(parsed, list, parseCidrLine(line, caption));
        return;
    }
    const std::array<ParsedLine, 3> others{parseDatLine(line, caption),
                                           parseCidrLine(line, caption),
                                           parseSingleAddressLine(line, caption)};
    bool illegal = list.kind == LineKind::Illegal;
    for (const ParsedLine& other : others) {
        if (isEntry(other)) {
            require(fuzzing::sameParsed(parsed, other) &&
                        parsed.caption.data() == other.caption.data(),
                    "the first grammar's entry");
            return;
        }
        illegal = illegal || other.kind == LineKind::Illegal;
    }
    require(parsed.kind == (illegal ? LineKind::Illegal : LineKind::None),
            "illegal exactly when a grammar found it so");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::checkLineInput(data, size, checkInput);
}
