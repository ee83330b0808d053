#include "core/ListGrammar.h"

#include <array>
#include <bit>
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
// Where a match can begin. The first address of either pattern is four digit runs joined by
// single separators, the last three of at most three digits. Call a maximal sequence of digit
// runs so joined a chain (a run of more than three digits can only begin one). Inside a chain,
// four runs followed by a separator cannot be the first address, since neither a joint nor white
// space is a separator: only the last four runs of a chain can. So each chain of four or more
// runs gives one candidate, whose leftmost start is fixed: the start of its fourth-last run,
// three digits from the end of that run if it is longer, or back over the white space and one
// colon in front of it if it begins the chain. Candidates come in the order of their starts.
// Every strict match is such a candidate whose start is a colon, and every strict match is also
// a lenient one at the same start. So one pass over the candidates decides both patterns: the
// first candidate on which the strict pattern matches is the strict result; failing that, the
// first on which the lenient one matches.
//
// Linear time: the candidates are found with bit masks, 64 positions at a time, and each one
// reads a bounded stretch in front of its end and what follows up to the next chain's first four
// runs.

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

constexpr Capture kNone{};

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

    // Four octet runs joined by single separators from p, with their captures: their end, or
    // kFail.
    std::size_t address(std::size_t p, std::uint8_t separator, Capture* octets) const {
        for (int i = 0; i < 4; ++i) {
            const std::size_t end = boundedDigits(p, kOctetDigits);
            if (end == kFail) {
                return kFail;
            }
            octets[i] = {p, end};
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

// The strict pattern with its colon at `colon`; fills the captures as it goes.
bool matchStrictAt(Line line, std::size_t colon, ListMatch& match) {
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
    match.pattern = ListPattern::Strict;
    return true;
}

using Captures = std::array<Capture, 12>;

// The lenient pattern after its first address, which ends at p: white space, one of the two
// forms, the line end. Fills captures 5 to 8, 10 and 11 and returns the end of the match, or
// kFail.
std::size_t lenientTail(Line line, std::size_t p, Captures& captures) {
    p = line.skip(p, kSpace);
    const std::size_t joint = p;
    if (line.is(p, kHyphen)) {
        p = line.skip(p, kHyphen);
        captures[10] = {joint, p};
        p = line.address(line.skip(p, kSpace), kSeparator, &captures[5]);
        captures[11] = kNone;
    } else if (line.is(p, kSlash)) {
        p = line.skip(p, kSlash);
        captures[10] = {joint, p};
        const std::size_t length = line.skip(p, kSpace);
        p = line.boundedDigits(length, kPrefixDigits);
        captures[11] = {length, p};
        for (std::size_t i = 5; i <= 8; ++i) {
            captures[i] = kNone;
        }
    } else {
        return kFail;
    }
    return p == kFail ? kFail : line.lineEnd(p);
}

// Whether a lenient match that begins with a colon is also the strict one: the strict pattern is
// the lenient one with dots for separators and a single hyphen for the joint.
bool strictShaped(Line line, const Captures& captures) {
    // The joint first: in the prefix form captures 5 to 8 take no part.
    if (captures[10].length() != 1 || line.text[captures[10].begin] != '-') {
        return false;
    }
    for (const std::size_t octet : {1, 2, 3, 5, 6, 7}) {
        if (line.text[captures[octet].end] != '.') {
            return false;
        }
    }
    return true;
}

// Bit i of a mask stands for the byte at base + i of a block of 64; bytes at or past the end of
// the text count as NUL, which belongs to no class and so ends every run as the end does.
struct BlockMasks {
    std::uint64_t digits = 0;
    std::uint64_t separators = 0;
};

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// Of eight bytes in a word, those at or above `bound` (1 to 0x80), as their high bits. Exact for
// every byte value: no carry crosses from one byte into the next.
constexpr std::uint64_t bytesAtLeast(std::uint64_t word, unsigned bound) {
    return (((word & ~kHighBits) + kOnes * (0x80u - bound)) | word) & kHighBits;
}

constexpr std::uint64_t bytesEqual(std::uint64_t word, unsigned char c) {
    const std::uint64_t x = word ^ (kOnes * c);
    return ~(((x & ~kHighBits) + ~kHighBits) | x) & kHighBits;
}

// The eight high bits of a word gathered into its lowest byte.
constexpr std::uint64_t gatherHighBits(std::uint64_t highBits) {
    return (highBits * 0x0002040810204081u) >> 56;
}

// The eight bytes from `at`, the first in the lowest byte; bytes past the end of the text read as
// NUL. Near the end, the last eight bytes are loaded and shifted (a line has at least
// kShortestLenient bytes here), which avoids reading past the text and a byte-wise copy.
std::uint64_t loadWord(Line line, std::size_t at) {
    const bool whole = at + 8 <= line.size;
    std::uint64_t word;
    std::memcpy(&word, line.text + (whole ? at : line.size - 8), sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return whole ? word : word >> (8 * (at + 8 - line.size));
}

// Adds the masks of the eight bytes of `word`, which begin at byte 8 * i of the block.
void addWord(BlockMasks& masks, std::uint64_t word, unsigned i) {
    const std::uint64_t digits = bytesAtLeast(word, '0') & ~bytesAtLeast(word, '9' + 1);
    // '.' and ',' differ only in bit 1.
    const std::uint64_t separators = bytesEqual(word | kOnes * 0x02u, '.');
    masks.digits |= gatherHighBits(digits) << (8 * i);
    masks.separators |= gatherHighBits(separators) << (8 * i);
}

BlockMasks blockMasks(Line line, std::size_t base) {
    BlockMasks masks;
    if (base + 64 <= line.size) {
        for (unsigned i = 0; i < 8; ++i) {
            addWord(masks, loadWord(line, base + 8 * i), i);
        }
        return masks;
    }
    for (unsigned i = 0; base + 8 * i < line.size; ++i) {
        addWord(masks, loadWord(line, base + 8 * i), i);
    }
    return masks;
}

// Bit i of the result is bit i - k of the 128-bit pair (previous, current).
constexpr std::uint64_t fromBehind(std::uint64_t current, std::uint64_t previous, unsigned k) {
    return (current << k) | (previous >> (64 - k));
}

// Bit i of the result is bit i + k of the pair (current, next).
constexpr std::uint64_t fromAhead(std::uint64_t current, std::uint64_t next, unsigned k) {
    return (current >> k) | (next << (64 - k));
}

// Finds the candidates (see the top of this file) block by block. For each run the masks tell
// whether it is linked (it continues a chain: a separator and a digit in front of it, and at most
// three digits); a run's last digit is marked when the run, the one before and the one before
// that are all linked: that run ends a chain of four runs or more. Masks of the previous block
// carry bits across the boundary; those of the next block give the look-ahead.
class CandidateFinder {
public:
    explicit CandidateFinder(Line line) : m_line(line), m_next(blockMasks(line, 0)) {}

    // The position of the last digit of the next candidate, or kFail.
    std::size_t next() {
        while (m_pending == 0) {
            if (m_base >= m_line.size) {
                return kFail;
            }
            scanBlock();
        }
        const std::size_t at = m_base - 64 + static_cast<std::size_t>(std::countr_zero(m_pending));
        m_pending &= m_pending - 1;
        return at;
    }

private:
    // Marks the digits of a run that begins at a marked position, up to its third digit, so that
    // the end of a longer run, which cannot be linked, is never marked.
    [[nodiscard]] std::uint64_t throughRun(std::uint64_t starts, std::uint64_t previousStarts,
                                           std::uint64_t digits, std::uint64_t digitBehind) const {
        return starts | (fromBehind(starts, previousStarts, 1) & digits) |
               (fromBehind(starts, previousStarts, 2) & digits & digitBehind);
    }

    void scanBlock() {
        const BlockMasks current = m_next;
        m_next = blockMasks(m_line, m_base + 64);
        const std::uint64_t d = current.digits;
        const std::uint64_t dBehind1 = fromBehind(d, m_previous.digits, 1);
        const std::uint64_t dBehind2 = fromBehind(d, m_previous.digits, 2);
        const std::uint64_t sBehind1 = fromBehind(current.separators, m_previous.separators, 1);
        const std::uint64_t dAhead1 = fromAhead(d, m_next.digits, 1);
        const std::uint64_t sAhead1 = fromAhead(current.separators, m_next.separators, 1);

        const std::uint64_t runStarts = d & ~dBehind1;
        const std::uint64_t runEnds = d & ~dAhead1;
        // Starts of runs with a separator and a digit in front. Whether the run has at most three
        // digits shows at its end: throughRun marks no further.
        const std::uint64_t linked = runStarts & sBehind1 & dBehind2;
        // Ends of linked runs; of linked runs after a linked run; and after two of them.
        const std::uint64_t ends1 = throughRun(linked, m_linked, d, dBehind1) & runEnds;
        const std::uint64_t starts2 = fromBehind(ends1, m_ends1, 2) & linked;
        const std::uint64_t ends2 = throughRun(starts2, m_starts2, d, dBehind1) & runEnds;
        const std::uint64_t starts3 = fromBehind(ends2, m_ends2, 2) & linked;
        const std::uint64_t ends3 = throughRun(starts3, m_starts3, d, dBehind1) & runEnds;
        // A chain that goes on, or ends in front of a separator, gives no match.
        m_pending = ends3 & ~sAhead1;

        m_previous = current;
        m_linked = linked;
        m_ends1 = ends1;
        m_starts2 = starts2;
        m_ends2 = ends2;
        m_starts3 = starts3;
        m_base += 64;
    }

    const Line m_line;
    std::size_t m_base = 0;  // the next block to scan
    BlockMasks m_previous;
    BlockMasks m_next;
    std::uint64_t m_linked = 0;
    std::uint64_t m_ends1 = 0;
    std::uint64_t m_starts2 = 0;
    std::uint64_t m_ends2 = 0;
    std::uint64_t m_starts3 = 0;
    std::uint64_t m_pending = 0;  // candidates of the last scanned block not yet handed out
};

// The start of the digit run that ends at `end`, looking back at most `most` digits.
std::size_t runBegin(Line line, std::size_t end, std::size_t most) {
    std::size_t begin = end;
    const std::size_t limit = end > most ? end - most : 0;
    while (begin > limit && (kClasses[line.text[begin - 1]] & kDigit) != 0) {
        --begin;
    }
    return begin;
}

// The start of one of a chain's linked runs, which ends at `end`: a separator stands in front.
std::size_t linkedRunBegin(Line line, std::size_t end) {
    std::size_t begin = end - 1;
    while ((kClasses[line.text[begin - 1]] & kDigit) != 0) {
        --begin;
    }
    return begin;
}

// The candidate whose chain's last digit is at `last`: whether the lenient pattern matches there;
// if so, all its captures. With `colonOnly`, only a candidate that begins with a colon is of
// interest.
bool matchCandidate(Line line, std::size_t last, bool colonOnly, Captures& captures) {
    // Back over the last four runs (the last three of at most three digits) and their
    // separators.
    std::size_t end = last + 1;
    for (std::size_t octet = 4; octet > 1; --octet) {
        const std::size_t begin = linkedRunBegin(line, end);
        captures[octet] = {begin, end};
        end = begin - 1;
    }
    // Four digits tell a run that is too long.
    const std::size_t firstBegin = runBegin(line, end, kOctetDigits + 1);
    std::size_t start = firstBegin;
    bool colon = false;
    if (end - firstBegin > kOctetDigits) {
        // Only a chain's first run can be longer; the leftmost start that still fits is three
        // digits from its end.
        start = end - kOctetDigits;
    } else if (firstBegin < 2 || (kClasses[line.text[firstBegin - 1]] & kSeparator) == 0 ||
               (kClasses[line.text[firstBegin - 2]] & kDigit) == 0) {
        // The run begins the chain (a start in front of a linked run would need its separator):
        // back over white space and one colon.
        while (start > 0 && (kClasses[line.text[start - 1]] & kSpace) != 0) {
            --start;
        }
        if (start > 0 && line.text[start - 1] == ':') {
            --start;
            colon = true;
        }
    }
    if (colonOnly && !colon) {
        return false;
    }
    captures[1] = {end - firstBegin > kOctetDigits ? end - kOctetDigits : firstBegin, end};
    const std::size_t matchEnd = lenientTail(line, captures[4].end, captures);
    if (matchEnd == kFail) {
        return false;
    }
    captures[0] = {start, matchEnd};
    captures[9] = {start, colon ? start + 1 : start};
    return true;
}

// The search proper. Kept out of line so that the exit for short lines (most of them blank)
// does not pay for its stack frame.
[[gnu::noinline]] ListPattern searchLine(Line line, ListMatch& match) {
    // Most lines of a list are canonical, with no colon in the caption: try the first colon
    // before looking for candidates.
    const void* firstColon = std::memchr(line.text, ':', line.size);
    if (firstColon != nullptr) {
        const auto colon =
            static_cast<std::size_t>(static_cast<const unsigned char*>(firstColon) - line.text);
        if (colon + kShortestStrict <= line.size && matchStrictAt(line, colon, match)) {
            return match.pattern;
        }
    }

    CandidateFinder finder(line);
    Captures captures;
    bool haveLenient = false;
    for (std::size_t last = finder.next(); last != kFail; last = finder.next()) {
        if (!matchCandidate(line, last, haveLenient, captures)) {
            continue;
        }
        // The strict pattern matches only where the lenient one does, at a colon.
        if (line.text[captures[0].begin] == ':' && strictShaped(line, captures)) {
            match.captures = captures;
            match.pattern = ListPattern::Strict;
            return match.pattern;
        }
        if (!haveLenient) {
            haveLenient = true;
            match.captures = captures;
            match.pattern = ListPattern::Lenient;
            // A strict match further on would need a colon of its own.
            const std::size_t after = captures[0].begin + 1;
            if (std::memchr(line.text + after, ':', line.size - after) == nullptr) {
                return match.pattern;
            }
        }
    }
    if (haveLenient) {
        return match.pattern;
    }
    match = ListMatch{};
    return ListPattern::None;
}

}  // namespace

ListPattern matchListLine(std::string_view text, ListMatch& match) {
    const Line line{reinterpret_cast<const unsigned char*>(text.data()), text.size()};
    if (line.size < kShortestLenient) {
        match = ListMatch{};
        return ListPattern::None;
    }
    return searchLine(line, match);
}

}  // namespace quillmere
