// Fuzz target for parseDatLine on arbitrary bytes: no crash, no read outside the text, the same
// result twice, nothing read past the first line break, blanks in front changing nothing, and
// outcomes of the grammar's shape: a comment exactly when the line starts with '#' or "//"; a
// record's caption trimmed and inside the line, and the record written back as
// "first - last , 0 , caption" reading as the same record; an allowed range written back with
// level 128 allowed again; an illegal line only with an octet above 255.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/formats/DatGrammar.h"
#include "core/formats/FormatScan.h"
#include "fuzz/GrammarFuzzing.h"

namespace {

using namespace quillmere;
using fuzzing::require;

// Whether the text holds a run of exactly three digits worth more than 255.
bool hasOctetAbove255(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t run = i;
        while (run < text.size() && scan::isDigit(text[run])) {
            ++run;
        }
        if (run - i == 3 && digitRunValue(text.data() + i, text.data() + run) > 255) {
            return true;
        }
        i = run == i ? i + 1 : run;
    }
    return false;
}

// Every check of one input line, read with the file caption `caption`.
void checkInput(std::string_view line, std::string_view caption) {
    const ParsedLine parsed = parseDatLine(line, caption);
    require(fuzzing::sameParsed(parsed, parseDatLine(line, caption)), "same twice");
    fuzzing::requireFields(parsed, line, caption);
    const std::string_view text = scan::lineText(line);
    require(fuzzing::sameParsed(parsed, parseDatLine(text, caption)),
            "nothing read past the line break");
    const std::string indented = " \t" + std::string(line);
    const ParsedLine shifted = parseDatLine(indented, caption);
    require(fuzzing::sameParsed(parsed, shifted), "blanks in front change nothing");

    const std::string_view body = scan::trim(text);
    const bool comment = body.starts_with('#') || body.starts_with("//");
    require(comment == (parsed.kind == LineKind::Comment), "a comment exactly by its mark");
    if (parsed.kind != LineKind::None && parsed.kind != LineKind::Comment) {
        require(!body.empty() && scan::isDigit(body.front()), "an entry starts with an address");
    }
    const std::string first = fuzzing::dotted(rangeFirst(parsed.range));
    const std::string last = fuzzing::dotted(rangeLast(parsed.range));
    switch (parsed.kind) {
        case LineKind::Record: {
            require(fuzzing::inside(parsed.caption, text), "caption inside the line text");
            require(scan::trim(parsed.caption) == parsed.caption, "caption trimmed");
            const std::string written =
                first + " - " + last + " , 0 , " + std::string(parsed.caption);
            const ParsedLine again = parseDatLine(written, caption);
            require(again.kind == LineKind::Record && again.range == parsed.range &&
                        again.caption == parsed.caption,
                    "a record written back reads the same");
            break;
        }
        case LineKind::Allow: {
            const ParsedLine again = parseDatLine(first + " - " + last + " , 128", {});
            require(again.kind == LineKind::Allow && again.range == parsed.range,
                    "an allowed range written back is allowed");
            break;
        }
        case LineKind::Illegal:
            require(hasOctetAbove255(body), "illegal only with an octet above 255");
            break;
        case LineKind::None:
        case LineKind::Comment:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::checkLineInput(data, size, checkInput);
}
