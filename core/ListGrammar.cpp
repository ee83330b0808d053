#include "core/ListGrammar.h"

#include <array>
#include <cstdint>
#include <cstring>

// Why a scanner can stand in for the backtracking search: every repeat in both patterns is
// followed by an element that cannot begin with a character the repeat takes (white space is
// followed by a digit, '-' or a slash; a digit run by a separator, white space, a joint or the
// line end; a '-' run by white space or a digit; a slash run likewise). Giving a character back
// therefore puts it in front of an element that rejects it, so each repeat matches exactly its
// maximal run or the start fails. The only real give-back is the trailing white space in front of
// the line end, handled by lineEnd. The two forms of the lenient joint begin with different
// characters, so at most one of them can apply.
//
// Linear time: one start position is evaluated per digit run (the starts from a colon or white
// space that lead to the same first digit share its outcome, and so do the later starts inside
// the first octet's digit run), and each evaluation reads a bounded number of runs, each of which
// belongs to one evaluation or a small constant number of them.

namespace quillmere {
namespace {

enum CharClass : std::uint8_t {
    kDigit = 1u << 0,
    kSpace = 1u << 1,  // The C locale's white space: space, tab, LF, VT, FF, CR.
    kBreak = 1u << 2,  // LF, CR, FF: where a line break can begin.
    kDot = 1u << 3,
    kComma = 1u << 4,
    kSlash = 1u << 5,  // '/' or '\'.
    kHyphen = 1u << 6,
};

constexpr std::uint8_t kSeparator = kDot | kComma;

// Bytes 0x80 to 0xFF belong to no class, as in the C locale.
constexpr std::array<std::uint8_t, 256> kClasses = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = '0'; c <= '9'; ++c) {
        table[static_cast<std::size_t>(c)] = kDigit;
    }
    for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        table[static_cast<unsigned char>(c)] |= kSpace;
    }
    for (const char c : {'\n', '\r', '\f'}) {
        table[static_cast<unsigned char>(c)] |= kBreak;
    }
    table['.'] = kDot;
    table[','] = kComma;
    table['/'] = kSlash;
    table['\\'] = kSlash;
    table['-'] = kHyphen;
    return table;
}();

constexpr std::size_t kFail = static_cast<std::size_t>(-1);

// The shortest texts the patterns can match: ":1.2.3.4-5.6.7.8" and "1.2.3.4/8".
constexpr std::size_t kShortestStrict = 16;
constexpr std::size_t kShortestLenient = 9;

constexpr std::size_t kOctetDigits = 3;
constexpr std::size_t kPrefixDigits = 2;

struct Line {
    const unsigned char* text;
    std::size_t size;

    [[nodiscard]] bool is(std::size_t p, std::uint8_t classes) const {
        return p < size && (kClasses[text[p]] & classes) != 0;
    }

    [[nodiscard]] std::size_t skip(std::size_t p, std::uint8_t classes) const {
        while (p < size && (kClasses[text[p]] & classes) != 0) {
            ++p;
        }
        return p;
    }

    // End of a run of 1 to maxDigits digits at p, or kFail. A longer run fails: a repeat that
    // gives a digit back leaves a digit in front of the next element, which never takes one.
    [[nodiscard]] std::size_t boundedDigits(std::size_t p, std::size_t maxDigits) const {
        std::size_t q = p;
        while (q < size && (kClasses[text[q]] & kDigit) != 0) {
            if (q - p == maxDigits) {
                return kFail;
            }
            ++q;
        }
        return q == p ? kFail : q;
    }

    // Four octet runs joined by single separators from p, into captures[0..3]; their end or
    // kFail.
    [[nodiscard]] std::size_t address(std::size_t p, std::uint8_t separator,
                                      Capture* captures) const {
        for (int i = 0; i < 4; ++i) {
            const std::size_t end = boundedDigits(p, kOctetDigits);
            if (end == kFail) {
                return kFail;
            }
            captures[i] = {p, end};
            p = end;
            if (i < 3) {
                if (!is(p, separator)) {
                    return kFail;
                }
                ++p;
            }
        }
        return p;
    }

    // Optional white space, then a line break or the end of the text; the end of the match or
    // kFail. The white space takes its whole run first; only at the end of the text does the end
    // element match there. Otherwise it gives back up to its last line-break character, which is
    // then the line break (a CR LF pair at the end of a run ends with that LF).
    [[nodiscard]] std::size_t lineEnd(std::size_t p) const {
        std::size_t lastBreak = kFail;
        while (p < size && (kClasses[text[p]] & kSpace) != 0) {
            if ((kClasses[text[p]] & kBreak) != 0) {
                lastBreak = p;
            }
            ++p;
        }
        if (p == size) {
            return size;
        }
        return lastBreak == kFail ? kFail : lastBreak + 1;
    }
};

constexpr Capture kNone{};

// The strict pattern with its colon at `colon`.
bool matchStrictAt(const Line& line, std::size_t colon, ListMatch& match) {
    auto& captures = match.captures;
    std::size_t p = line.address(line.skip(colon + 1, kSpace), kDot, &captures[1]);
    if (p == kFail) {
        return false;
    }
    p = line.skip(p, kSpace);
    // Exactly one '-': a second one would stand where white space or a digit must follow.
    if (!line.is(p, kHyphen)) {
        return false;
    }
    captures[10] = {p, p + 1};
    p = line.address(line.skip(p + 1, kSpace), kDot, &captures[5]);
    if (p == kFail) {
        return false;
    }
    const std::size_t end = line.lineEnd(p);
    if (end == kFail) {
        return false;
    }
    captures[0] = {colon, end};
    captures[9] = {colon, colon + 1};
    captures[11] = kNone;
    return true;
}

// The lenient pattern from `start`, whose first octet is the digit run [first, firstEnd) of 1 to
// 3 digits; `colon` tells whether the match begins with the optional colon.
bool matchLenientAt(const Line& line, std::size_t start, bool colon, std::size_t first,
                    std::size_t firstEnd, ListMatch& match) {
    auto& captures = match.captures;
    // The caller has seen the first run: it ends at a non-digit, within three digits.
    if (!line.is(firstEnd, kSeparator)) {
        return false;
    }
    std::size_t p = line.address(first, kSeparator, &captures[1]);
    if (p == kFail) {
        return false;
    }
    p = line.skip(p, kSpace);
    const std::size_t joint = p;
    std::size_t end = kFail;
    if (line.is(p, kHyphen)) {
        p = line.skip(p, kHyphen);
        captures[10] = {joint, p};
        p = line.address(line.skip(p, kSpace), kSeparator, &captures[5]);
        if (p == kFail) {
            return false;
        }
        end = line.lineEnd(p);
        captures[11] = kNone;
    } else if (line.is(p, kSlash)) {
        p = line.skip(p, kSlash);
        captures[10] = {joint, p};
        const std::size_t length = line.skip(p, kSpace);
        p = line.boundedDigits(length, kPrefixDigits);
        if (p == kFail) {
            return false;
        }
        captures[11] = {length, p};
        end = line.lineEnd(p);
        for (std::size_t i = 5; i <= 8; ++i) {
            captures[i] = kNone;
        }
    }
    if (end == kFail) {
        return false;
    }
    captures[0] = {start, end};
    captures[9] = {start, colon ? start + 1 : start};
    return true;
}

}  // namespace

ListPattern matchListLine(std::string_view text, ListMatch& match) {
    const Line line{reinterpret_cast<const unsigned char*>(text.data()), text.size()};

    if (line.size >= kShortestStrict) {
        // A strict match begins at its colon, and no colon closer than kShortestStrict to the
        // end can begin one.
        const std::size_t lastStart = line.size - kShortestStrict;
        for (std::size_t s = 0; s <= lastStart; ++s) {
            const void* colon = std::memchr(line.text + s, ':', lastStart + 1 - s);
            if (colon == nullptr) {
                break;
            }
            s = static_cast<std::size_t>(static_cast<const unsigned char*>(colon) - line.text);
            if (matchStrictAt(line, s, match)) {
                match.pattern = ListPattern::Strict;
                return match.pattern;
            }
        }
    }

    std::size_t s = 0;
    while (s + kShortestLenient <= line.size) {
        const unsigned char c = line.text[s];
        std::size_t p = s;
        if (c == ':') {
            ++p;
        } else if ((kClasses[c] & (kSpace | kDigit)) == 0) {
            ++s;
            continue;
        }
        // Every start from s up to the first digit q reaches q with the same rest of the text,
        // so they all share one outcome.
        const std::size_t q = line.skip(p, kSpace);
        if (!line.is(q, kDigit)) {
            s = q > s ? q : s + 1;
            continue;
        }
        const std::size_t runEnd = line.skip(q, kDigit);
        if (runEnd - q > kOctetDigits) {
            // Too long for an octet from here on, up to its last three digits.
            s = runEnd - kOctetDigits;
            continue;
        }
        if (matchLenientAt(line, s, p != s, q, runEnd, match)) {
            match.pattern = ListPattern::Lenient;
            return match.pattern;
        }
        // A later start inside the run gives a shorter first octet with the same rest.
        s = runEnd;
    }

    match = ListMatch{};
    return ListPattern::None;
}

}  // namespace quillmere
