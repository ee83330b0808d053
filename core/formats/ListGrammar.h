// The export's list line grammar: the strict and lenient entry patterns, searched for in one
// line text, with their numbered captures.
//
// `strictEntryPattern`: caption ':' a.b.c.d '-' e.f.g.h, white space allowed around the address
// part, then a line end. `lenientEntryPattern`, tried only when the strict one is found nowhere:
// optional ':', separators '.' or ',', one or more '-' (range form) or a run of '/' and '\' with
// a 1- or 2-digit prefix length (prefix form). Search semantics: leftmost start, greedy repeats
// that give back, alternatives in order, exactly as a backtracking regex search would give.
//
// The matcher is a hand-written scanner, linear in the line length, that allocates nothing and
// keeps no state between calls, so it is safe on any thread. It gives exactly the results of the
// backtracking search of the two patterns as Boost.Xpressive regexes, which live only in the
// tests (tests/support/ListReference.h). Tested by tests/core/list_grammar_test.cpp (the edge
// cases) and tests/core/list_grammar_diff_test.cpp (against the regexes), fuzzed by
// fuzz/list_grammar_fuzzer.cpp and fuzz/list_diff_fuzzer.cpp, timed by bench/grammar_bench.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "common/Address.h"
#include "common/Scanner.h"

namespace quillmere {

enum class ListPattern { None, Strict, Lenient };

// Captures (Capture, common/Scanner.h: [begin, end) offsets into the line text, kNoCapture for
// one that takes no part) 1 to 11 at indexes 1 to 11 (index 0 is the whole match). 1-4 first
// address octets, 5-8 last address octets (range form), 9 the colon or the empty text where the
// match begins, 10 the joint ('-' run or slash run), 11 the prefix length (prefix form).
struct ListMatch {
    ListPattern pattern = ListPattern::None;
    std::array<Capture, 12> captures{};
};

// Searches `text` (the line up to its first NUL) for the strict pattern, then, only if it is
// found nowhere, for the lenient one. Returns the pattern that matched (None if neither) and
// fills `match` with it and its captures; after None every capture is kNoCapture. Any length and
// any bytes; the text is only read.
ListPattern matchListLine(std::string_view text, ListMatch& match);

// The range of a matched line: first address from captures 1-4; last address from captures 5-8
// (range form, capture 10 starts with '-') or the first address with its lowest 32 - n bits set,
// n the prefix length of capture 11 (prefix form; the first address is not rounded down).
// Nothing when an octet is above 255 or n above 32.
[[nodiscard]] std::optional<PackedRange> entryRange(std::string_view line, const ListMatch& match);

}  // namespace quillmere
