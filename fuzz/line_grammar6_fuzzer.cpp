// Fuzz target for the IPv6 line grammars (core/formats/LineGrammar6.h) on arbitrary bytes: no
// crash, no read outside the text, the same result twice, nothing read past the first line
// break (list, cidr, dat), and outcomes of each grammar's shape:
// - no range or caption without an entry, and a caption inside the line or the file caption;
// - list: a record's caption is the line's front up to a colon, and "caption:first-last" written
//   back in canonical text reads as the same record, or (a caption ending in ":" and hex groups)
//   with a front of the caption;
// - cidr: a record written back as "first-last # caption" (or without a comment for the file
//   caption) reads as the same record;
// - auto: a record or allowed range of one of the four forms it tries, the same one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/formats/FormatScan.h"
#include "core/formats/LineGrammar6.h"
#include "fuzz/GrammarFuzzing.h"

namespace {

using namespace quillmere;
using fuzzing::require;

bool same(const ParsedLine6& a, const ParsedLine6& b) {
    return a.kind == b.kind && a.first == b.first && a.last == b.last && a.caption == b.caption;
}

void requireFields(const ParsedLine6& parsed, std::string_view line, std::string_view fileCaption) {
    if (parsed.kind != LineKind::Record) {
        require(parsed.caption.empty(), "no caption without a record");
    }
    if (parsed.kind != LineKind::Record && parsed.kind != LineKind::Allow) {
        require(parsed.first == 0 && parsed.last == 0, "no range without an entry");
    }
    require(fuzzing::inside(parsed.caption, line) || fuzzing::inside(parsed.caption, fileCaption),
            "caption inside the line or the file caption");
}

// The grammar's result on `line`, checked for what every grammar keeps.
ParsedLine6 checked(LineGrammar6 grammar, std::string_view line, std::string_view fileCaption) {
    const ParsedLine6 parsed = grammar(line, fileCaption);
    require(same(parsed, grammar(line, fileCaption)), "the same result twice");
    requireFields(parsed, line, fileCaption);
    // The automatic format's comment test, as the IPv4 one's, looks at the piece's front past
    // line breaks (a piece only ever ends with one).
    const std::string_view text = scan::lineText(line);
    if (text.size() < line.size() && grammar != &parseAutoLine6) {
        const fuzzing::ExactText cut(text);
        require(same(parsed, grammar(cut.view(), fileCaption)), "nothing read past the line break");
    }
    return parsed;
}

void checkList(std::string_view line, std::string_view fileCaption) {
    const ParsedLine6 parsed = checked(&parseListLine6, line, fileCaption);
    if (parsed.kind != LineKind::Record) {
        return;
    }
    require(parsed.caption.data() == line.data(), "the caption is the line's front");
    require(line.size() > parsed.caption.size() && line[parsed.caption.size()] == ':',
            "a colon after the caption");
    const std::string again = std::string(parsed.caption) + ":" + address6Text(parsed.first) + "-" +
                              address6Text(parsed.last) + "\n";
    const fuzzing::ExactText written(again);
    const ParsedLine6 reread = parseListLine6(written.view(), fileCaption);
    // Or, where the caption ends in a colon and hex groups that join the first address in the
    // longest address part (docs/guarantees.md), as a shorter caption: a front of this one.
    const bool sameRecord = reread.kind == LineKind::Record && reread.first == parsed.first &&
                            reread.last == parsed.last && reread.caption == parsed.caption;
    const bool longerAddress =
        reread.kind == LineKind::Record && reread.caption.size() < parsed.caption.size() &&
        parsed.caption.starts_with(reread.caption) && parsed.caption[reread.caption.size()] == ':';
    require(sameRecord || longerAddress, "a list record written back reads the same");
}

void checkCidr(std::string_view line, std::string_view fileCaption) {
    const ParsedLine6 parsed = checked(&parseCidrLine6, line, fileCaption);
    if (parsed.kind != LineKind::Record) {
        return;
    }
    std::string again = address6Text(parsed.first) + "-" + address6Text(parsed.last);
    if (parsed.caption.data() != fileCaption.data()) {
        again += " # " + std::string(parsed.caption);
    }
    const fuzzing::ExactText written(again + "\n");
    const ParsedLine6 reread = parseCidrLine6(written.view(), fileCaption);
    require(reread.kind == LineKind::Record && reread.first == parsed.first &&
                reread.last == parsed.last && reread.caption == parsed.caption,
            "a cidr record written back reads the same");
}

void checkAuto(std::string_view line, std::string_view fileCaption) {
    const ParsedLine6 parsed = checked(&parseAutoLine6, line, fileCaption);
    if (parsed.kind != LineKind::Record && parsed.kind != LineKind::Allow) {
        return;
    }
    bool found = false;
    for (const LineGrammar6 grammar : {&parseCidrLine6, &parseListLine6, &parseDatLine6}) {
        found = found || same(parsed, grammar(line, fileCaption));
    }
    // Else the fourth form: one address after the caption's colon.
    require(found || (parsed.kind == LineKind::Record && parsed.first == parsed.last &&
                      parsed.caption.data() == line.data()),
            "an auto entry is one of its forms'");
    (void)checked(&parseDatLine6, line, fileCaption);
}

// Every check of one input line, read with the file caption `caption`.
void checkInput(std::string_view line, std::string_view caption) {
    checkList(line, caption);
    checkCidr(line, caption);
    checkCidr(line, {});
    checkAuto(line, caption);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::checkLineInput(data, size, checkInput);
}
