// Fuzz target for parseCidrLine and parseSingleAddressLine on arbitrary bytes: no crash, no
// read outside the text, the same result twice, nothing read past the first line break, and
// outcomes of each grammar's shape.
// - parseCidrLine: blanks in front change nothing; a comment exactly when the line starts with
//   '#' or ';'; a record's caption is the file caption or a trimmed, non-empty part of the line
//   after a '#'; a prefix gives a whole network and a lone address one address; the record
//   written back as "first-last # caption" reads as the same record; an illegal line only with
//   an octet above 255 or a prefix length above 32.
// - parseSingleAddressLine: a record is one address, its caption the line's front up to a colon,
//   and "caption:a.b.c.d" written back reads as the same record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/formats/CidrGrammar.h"
#include "core/formats/FormatScan.h"
#include "fuzz/GrammarFuzzing.h"

namespace {

using namespace quillmere;
using fuzzing::require;

// Whether the text holds a run of exactly `length` digits worth more than `most`, right after
// `before` when that is not NUL.
bool hasRunAbove(std::string_view text, std::size_t length, unsigned most, char before) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t run = i;
        while (run < text.size() && scan::isDigit(text[run])) {
            ++run;
        }
        if (run - i == length && digitRunValue(text.data() + i, text.data() + run) > most &&
            (before == '\0' || (i > 0 && text[i - 1] == before))) {
            return true;
        }
        i = run == i ? i + 1 : run;
    }
    return false;
}

void checkCidr(std::string_view line, std::string_view fileCaption) {
    const ParsedLine parsed = parseCidrLine(line, fileCaption);
    require(fuzzing::sameParsed(parsed, parseCidrLine(line, fileCaption)), "same twice");
    fuzzing::requireFields(parsed, line, fileCaption);
    const std::string_view text = scan::lineText(line);
    require(fuzzing::sameParsed(parsed, parseCidrLine(text, fileCaption)),
            "nothing read past the line break");
    const std::string indented = " \t" + std::string(line);
    require(fuzzing::sameParsed(parsed, parseCidrLine(indented, fileCaption)),
            "blanks in front change nothing");

    const std::string_view body = scan::trim(text);
    const bool comment = body.starts_with('#') || body.starts_with(';');
    require(comment == (parsed.kind == LineKind::Comment), "a comment exactly by its mark");
    require(parsed.kind != LineKind::Allow, "no allowed ranges");
    if (parsed.kind == LineKind::Record || parsed.kind == LineKind::Illegal) {
        require(!body.empty() && scan::isDigit(body.front()), "an entry starts with an address");
    }
    const std::string_view entry = body.substr(0, body.find('#'));
    if (parsed.kind == LineKind::Illegal) {
        require(hasRunAbove(entry, 3, 255, '\0') || hasRunAbove(entry, 2, 32, '/'),
                "illegal only with an octet above 255 or a prefix above 32");
    }
    if (parsed.kind != LineKind::Record) {
        return;
    }
    const Address first = rangeFirst(parsed.range);
    const Address last = rangeLast(parsed.range);
    if (parsed.caption.data() != fileCaption.data()) {
        require(fuzzing::inside(parsed.caption, text), "caption inside the line text");
        require(!parsed.caption.empty() && scan::trim(parsed.caption) == parsed.caption,
                "a comment caption is trimmed and not empty");
        const std::size_t at = static_cast<std::size_t>(parsed.caption.data() - text.data());
        require(text.substr(0, at).find('#') != std::string_view::npos, "caption after a '#'");
    }
    if (entry.find('/') != std::string_view::npos) {
        const Address host = first ^ last;
        require((host & (host + 1)) == 0 && (first & host) == 0, "a prefix is a whole network");
    } else if (entry.find('-') == std::string_view::npos) {
        require(first == last, "a lone address is one address");
    }
    std::string written = fuzzing::dotted(first) + "-" + fuzzing::dotted(last);
    if (parsed.caption.data() != fileCaption.data()) {
        written += " # " + std::string(parsed.caption);
    }
    const ParsedLine again = parseCidrLine(written, fileCaption);
    require(again.kind == LineKind::Record && again.range == parsed.range &&
                again.caption == parsed.caption,
            "a record written back reads the same");
}

void checkSingleAddress(std::string_view line, std::string_view fileCaption) {
    const ParsedLine parsed = parseSingleAddressLine(line, fileCaption);
    require(fuzzing::sameParsed(parsed, parseSingleAddressLine(line, fileCaption)), "same twice");
    fuzzing::requireFields(parsed, line, fileCaption);
    const std::string_view text = scan::lineText(line);
    require(fuzzing::sameParsed(parsed, parseSingleAddressLine(text, fileCaption)),
            "nothing read past the line break");
    require(parsed.kind != LineKind::Allow && parsed.kind != LineKind::Comment,
            "a single address or nothing");
    if (parsed.kind == LineKind::Illegal) {
        require(hasRunAbove(text, 3, 255, '\0'), "illegal only with an octet above 255");
    }
    if (parsed.kind != LineKind::Record) {
        return;
    }
    require(rangeFirst(parsed.range) == rangeLast(parsed.range), "one address");
    require(parsed.caption.data() == text.data(), "the caption starts the line");
    require(parsed.caption.size() < text.size() && text[parsed.caption.size()] == ':',
            "a colon ends the caption");
    const std::string written =
        std::string(parsed.caption) + ":" + fuzzing::dotted(rangeFirst(parsed.range));
    const ParsedLine again = parseSingleAddressLine(written, fileCaption);
    require(again.kind == LineKind::Record && again.range == parsed.range &&
                again.caption == parsed.caption,
            "a single address written back reads the same");
}

// Every check of one input line, read with the file caption `caption`.
void checkInput(std::string_view line, std::string_view caption) {
    checkCidr(line, caption);
    checkCidr(line, {});
    checkSingleAddress(line, caption);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::checkLineInput(data, size, checkInput);
}
