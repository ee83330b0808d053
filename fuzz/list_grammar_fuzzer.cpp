// Fuzz target for matchListLine on arbitrary bytes: no crash, no read outside the text, the same
// result on a second call, and a match whose captures have the shape the grammar gives them
// (ordered, inside the text, the caption ending where the match begins, only white space between
// the elements that allow it, a line end after the last one). The differential target
// list_diff_fuzzer.cpp compares the positions themselves with the reference.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/formats/ListGrammar.h"

namespace {

using quillmere::Capture;
using quillmere::ListMatch;
using quillmere::ListPattern;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "list grammar invariant broken: %s\n", what);
    std::abort();
}

void require(bool condition, const char* what) {
    if (!condition) {
        fail(what);
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isBreak(char c) { return c == '\n' || c == '\r' || c == '\f'; }

bool allOf(std::string_view text, std::size_t from, std::size_t to, bool (*test)(char)) {
    for (std::size_t i = from; i < to; ++i) {
        if (!test(text[i])) {
            return false;
        }
    }
    return true;
}

// A digit run of 1 to `most` digits, inside the text.
void requireDigits(std::string_view text, const Capture& run, std::size_t most) {
    require(run.matched() && run.begin < run.end && run.end <= text.size(), "digit run placed");
    require(run.length() <= most, "digit run length");
    require(allOf(text, run.begin, run.end, isDigit), "digit run holds digits");
}

// Only white space from `from` to `to`, which must not go backwards.
void requireSpaceBetween(std::string_view text, std::size_t from, std::size_t to) {
    require(from <= to && to <= text.size(), "elements in order");
    require(allOf(text, from, to, isSpace), "only white space between elements");
}

// Four octets joined by one separator each.
void requireAddress(std::string_view text, const Capture* octets, bool strict) {
    for (int i = 0; i < 4; ++i) {
        requireDigits(text, octets[i], 3);
        if (i < 3) {
            require(octets[i + 1].begin == octets[i].end + 1, "one separator between octets");
            const char separator = text[octets[i].end];
            require(separator == '.' || (!strict && separator == ','), "separator");
        }
    }
}

void checkMatch(std::string_view text, const ListMatch& match) {
    const auto& c = match.captures;
    const bool strict = match.pattern == ListPattern::Strict;
    require(c[0].matched() && c[0].begin <= c[0].end && c[0].end <= text.size(), "whole match");
    // Capture 9 begins the match, so the caption is exactly the text in front of it.
    require(c[9].matched() && c[9].begin == c[0].begin, "capture 9 begins the match");
    if (strict || c[9].length() == 1) {
        require(c[9].length() == 1 && text[c[9].begin] == ':', "capture 9 is the colon");
    } else {
        require(c[9].length() == 0 && text[c[9].begin] != ':', "no colon left out");
    }
    requireSpaceBetween(text, c[9].end, c[1].begin);
    requireAddress(text, &c[1], strict);
    require(c[10].matched() && c[10].length() >= 1, "joint");
    requireSpaceBetween(text, c[4].end, c[10].begin);
    const bool range = text[c[10].begin] == '-';
    std::size_t last = 0;
    if (range) {
        require(!strict || c[10].length() == 1, "strict joint is one hyphen");
        require(allOf(text, c[10].begin, c[10].end, [](char x) { return x == '-'; }), "hyphen run");
        require(!c[11].matched(), "no prefix length in the range form");
        requireSpaceBetween(text, c[10].end, c[5].begin);
        requireAddress(text, &c[5], strict);
        last = c[8].end;
    } else {
        require(!strict, "prefix form only in the lenient pattern");
        require(allOf(text, c[10].begin, c[10].end, [](char x) { return x == '/' || x == '\\'; }),
                "slash run");
        for (int i = 5; i <= 8; ++i) {
            require(!c[static_cast<std::size_t>(i)].matched(), "no last address in prefix form");
        }
        requireDigits(text, c[11], 2);
        requireSpaceBetween(text, c[10].end, c[11].begin);
        last = c[11].end;
    }
    // After the last run: white space up to the end of the text, or up to a line break.
    requireSpaceBetween(text, last, c[0].end);
    require(c[0].end == text.size() || (c[0].end > last && isBreak(text[c[0].end - 1])),
            "line end");
}

bool sameMatch(const ListMatch& a, const ListMatch& b, std::size_t shift) {
    if (a.pattern != b.pattern) {
        return false;
    }
    for (std::size_t i = 0; i < a.captures.size(); ++i) {
        const Capture& x = a.captures[i];
        const Capture& y = b.captures[i];
        if (x.matched() != y.matched() ||
            (x.matched() && (x.begin != y.begin + shift || x.end != y.end + shift))) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Far beyond one line read (1,023 bytes); longer inputs only slow the search down.
    if (size > 64 * 1024) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ListMatch match;
    const ListPattern pattern = quillmere::matchListLine(text, match);
    require(pattern == match.pattern, "result and match agree");

    ListMatch again;
    again.captures[3] = {1, 2};
    quillmere::matchListLine(text, again);
    require(sameMatch(match, again, 0), "second call gives the same match");

    if (pattern == ListPattern::None) {
        for (const Capture& capture : match.captures) {
            require(capture.begin == Capture::kNoCapture && capture.end == Capture::kNoCapture,
                    "no captures without a match");
        }
        return 0;
    }
    checkMatch(text, match);

    // The text from the match start holds the same match at its start: the strict pattern is
    // found there only if it was found in the whole text.
    ListMatch fromStart;
    const std::size_t start = match.captures[0].begin;
    quillmere::matchListLine(text.substr(start), fromStart);
    require(sameMatch(match, fromStart, start), "the same match from the match start");
    return 0;
}
