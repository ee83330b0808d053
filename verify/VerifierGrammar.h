// The verifier's line grammar: three patterns searched for in one line text, and `classifyLine`,
// which turns a line into no finding or one LineErrorKind.
//
// `entryPattern`: ':' ws* a.b.c.d ws* '-' ws* e.f.g.h ws* line-end, each octet a run of 1 to 3
// digits (captures 1 to 8). `repairablePattern`: a,b,c,d with '.' or ',' between the octets, ws*,
// then either one or more '-' and e,f,g,h (range form) or one or more '/' or '\' and a 1- or
// 2-digit prefix length (prefix form), ws*, line-end (captures 1 to 4, 9 the joint, 5 to 8 or
// 10). `addressLikePattern`: three groups "digits ws* separator ws*", digits, ws*, then either
// '-'* ws*, three groups and digits, or slashes ws* digits; unbounded runs, no line end.
// A line end is one of CR, LF, FF (CR LF taken together) or the end of the text. Search semantics
// are those of a backtracking regex search: leftmost start, greedy repeats that give back,
// alternatives in order; white space and digits are those of the C locale.
//
// The matchers are hand-written scanners that allocate nothing, keep no state between calls and
// take time linear in the text's length, so they are safe on any thread and a hostile line costs
// what an ordinary one does. The backtracking definitions live in tests/support as
// Boost.Xpressive regexes. Tested by tests/verify/verifier_grammar_test.cpp (the edge-case table)
// and tests/verify/verifier_diff_test.cpp (exhaustive and random comparison with the regexes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/Scanner.h"

namespace quillmere {

// A verifier finding. The values are fixed: the report selects its message by them.
enum class LineErrorKind : std::int32_t {
    SyntaxError = 0,
    IllegalAddress = 1,
    RepairableSyntax = 2,
};

// The first match of a pattern: index 0 is the whole match (its end is just past the line end
// that was taken), 1 to 10 the numbered captures (Capture, common/Scanner.h); those a pattern
// does not have stay unmatched.
struct PatternMatch {
    std::array<Capture, 11> captures{};
};

// Each search treats every byte of `text`, NUL included, as a character of the line; the end of
// `text` is the end of the line text. True when the pattern is found; `match` then holds the
// captures of the first match (it is left unmatched otherwise).
[[nodiscard]] bool searchEntryPattern(std::string_view text, PatternMatch& match);
[[nodiscard]] bool searchRepairablePattern(std::string_view text, PatternMatch& match);
// Only whether the pattern occurs anywhere matters, so it gives no captures.
[[nodiscard]] bool containsAddressLike(std::string_view text);

namespace detail {
// classifyLine's outcome as a number: the LineErrorKind's value, or -1 for no finding. The
// optional is made inline by the caller: returned from a function, GCC builds it in memory in
// two parts and reads it back whole, a store-forwarding stall on every line.
[[nodiscard]] int classifyLineValue(std::string_view text);
}  // namespace detail

// The outcome for one line text, which ends at its first NUL (nothing after it is examined):
// entryPattern's values decide between no finding and IllegalAddress; otherwise
// repairablePattern's between RepairableSyntax and SyntaxError; otherwise addressLikePattern
// gives SyntaxError; otherwise no finding.
[[nodiscard]] inline std::optional<LineErrorKind> classifyLine(std::string_view text) {
    const int value = detail::classifyLineValue(text);
    if (value < 0) {
        return std::nullopt;
    }
    return static_cast<LineErrorKind>(value);
}

// The outcome for a cut piece (common/LineReader.h), whose end is no line end of the file: an
// entry found at its end may be only the front of the entry written (1.2.3.25 of 1.2.3.255).
// SyntaxError when classifyLine gives any finding or when entryPattern is found in the text;
// otherwise no finding, as for a long caption or a comment. The text ends at its first NUL.
[[nodiscard]] std::optional<LineErrorKind> classifyCutLine(std::string_view text);

}  // namespace quillmere
