#include "core/formats/ListGrammar.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/Scanner.h"

// Why a scanner can stand in for the backtracking search: every repeat in both patterns is
// followed by an element that cannot begin with a character the repeat takes (white space is
// followed by a digit, '-' or a slash; a digit run by a separator, white space, a joint or the
// line end; a '-' run by white space or a digit; a slash run likewise). Giving a character back
// therefore puts it in front of an element that rejects it, so each repeat matches exactly its
// maximal run or the start fails. The only real give-back is the trailing white space in front of
// the line end, handled by ScanText::lineEnd. The two forms of the lenient joint begin with
// different characters, so at most one of them can apply.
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

constexpr std::size_t kFail = kNoPosition;

// The shortest texts the patterns can match: ":1.2.3.4-5.6.7.8" and "1.2.3.4/8".
constexpr std::size_t kShortestStrict = 16;
constexpr std::size_t kShortestLenient = 9;

constexpr std::size_t kOctetDigits = 3;
constexpr std::size_t kPrefixDigits = 2;

constexpr Capture kNone{};

// Four octet runs joined by single separators from p, with their captures: their end, or kFail.
std::size_t addressAt(ScanText line, std::size_t p, std::uint8_t separator, Capture* octets) {
    for (int i = 0; i < 4; ++i) {
        const std::size_t end = line.digitRunEnd(p, kOctetDigits);
        if (end == kFail) {
            return kFail;
        }
        octets[i] = {p, end};
        p = end;
        if (i < 3) {
            if (!line.at(p, separator)) {
                return kFail;
            }
            ++p;
        }
    }
    return p;
}

// The strict pattern with its colon at `colon`; fills the captures as it goes.
bool matchStrictAt(ScanText line, std::size_t colon, ListMatch& match) {
    auto& captures = match.captures;
    std::size_t p = addressAt(line, line.skip(colon + 1, kSpace), kDot, &captures[1]);
    if (p == kFail) {
        return false;
    }
    p = line.skip(p, kSpace);
    // Exactly one '-': a second one would stand where white space or a digit must follow.
    if (!line.at(p, kHyphen)) {
        return false;
    }
    captures[10] = {p, p + 1};
    p = addressAt(line, line.skip(p + 1, kSpace), kDot, &captures[5]);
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
std::size_t lenientTail(ScanText line, std::size_t p, Captures& captures) {
    p = line.skip(p, kSpace);
    const std::size_t joint = p;
    if (line.at(p, kHyphen)) {
        p = line.skip(p, kHyphen);
        captures[10] = {joint, p};
        p = addressAt(line, line.skip(p, kSpace), kSeparator, &captures[5]);
        captures[11] = kNone;
    } else if (line.at(p, kSlash)) {
        p = line.skip(p, kSlash);
        captures[10] = {joint, p};
        const std::size_t length = line.skip(p, kSpace);
        p = line.digitRunEnd(length, kPrefixDigits);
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
bool strictShaped(ScanText line, const Captures& captures) {
    // The joint first: in the prefix form captures 5 to 8 take no part.
    if (captures[10].length() != 1 || line.data[captures[10].begin] != '-') {
        return false;
    }
    for (const std::size_t octet : {1, 2, 3, 5, 6, 7}) {
        if (line.data[captures[octet].end] != '.') {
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

BlockMasks blockMasksAt(ScanText line, std::size_t base) {
    const auto masks = blockMasks<4, BytesIn<kDigit>, BytesIn<kSeparator>>(line, base);
    return {masks[0], masks[1]};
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
    explicit CandidateFinder(ScanText line) : m_line(line), m_next(blockMasksAt(line, 0)) {}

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
        m_next = blockMasksAt(m_line, m_base + 64);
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

    const ScanText m_line;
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

// The start of one of a chain's linked runs, which ends at `end`: a separator stands in front.
std::size_t linkedRunBegin(ScanText line, std::size_t end) {
    return line.skipBack(end - 1, kDigit);
}

// The candidate whose chain's last digit is at `last`: whether the lenient pattern matches there;
// if so, all its captures. With `colonOnly`, only a candidate that begins with a colon is of
// interest.
bool matchCandidate(ScanText line, std::size_t last, bool colonOnly, Captures& captures) {
    // Back over the last four runs (the last three of at most three digits) and their
    // separators.
    std::size_t end = last + 1;
    for (std::size_t octet = 4; octet > 1; --octet) {
        const std::size_t begin = linkedRunBegin(line, end);
        captures[octet] = {begin, end};
        end = begin - 1;
    }
    // Four digits tell a run that is too long.
    const std::size_t firstBegin = line.digitRunBegin(end, kOctetDigits + 1);
    std::size_t start = firstBegin;
    bool colon = false;
    if (end - firstBegin > kOctetDigits) {
        // Only a chain's first run can be longer; the leftmost start that still fits is three
        // digits from its end.
        start = end - kOctetDigits;
    } else if (!line.before(firstBegin, kSeparator) || !line.before(firstBegin - 1, kDigit)) {
        // The run begins the chain (a start in front of a linked run would need its separator):
        // back over white space and one colon.
        start = line.skipBack(start, kSpace);
        if (start > 0 && line.data[start - 1] == ':') {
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
[[gnu::noinline]] ListPattern searchLine(ScanText line, ListMatch& match) {
    // Most lines of a list are canonical, with no colon in the caption: try the first colon
    // before looking for candidates.
    const void* firstColon = std::memchr(line.data, ':', line.size);
    if (firstColon != nullptr) {
        const auto colon =
            static_cast<std::size_t>(static_cast<const unsigned char*>(firstColon) - line.data);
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
        if (line.data[captures[0].begin] == ':' && strictShaped(line, captures)) {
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
            if (std::memchr(line.data + after, ':', line.size - after) == nullptr) {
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
    const ScanText line(text);
    if (line.size < kShortestLenient) {
        match = ListMatch{};
        return ListPattern::None;
    }
    return searchLine(line, match);
}

namespace {

// The address of four octet captures, or nothing when one is above 255 (an address of 8 bits per
// octet could only hold another address than the one written). Accumulated without branches on
// the values: the lengths of the runs already cost their mispredictions.
std::optional<Address> captureAddress(std::string_view line, const ListMatch& match,
                                      std::size_t firstCapture) {
    Address address = 0;
    unsigned tooLarge = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const unsigned octet = captureValue(line, match.captures[firstCapture + i]);
        tooLarge |= octet >> 8;
        address = (address << 8) | (octet & 0xFFu);
    }
    if (tooLarge != 0) {
        return std::nullopt;
    }
    return address;
}

}  // namespace

std::optional<PackedRange> entryRange(std::string_view line, const ListMatch& match) {
    const std::optional<Address> first = captureAddress(line, match, 1);
    if (!first) {
        return std::nullopt;
    }
    const Capture& joint = match.captures[10];
    if (joint.matched() && joint.length() > 0 && line[joint.begin] == '-') {
        const std::optional<Address> last = captureAddress(line, match, 5);
        if (!last) {
            return std::nullopt;
        }
        return makeRange(*first, *last);
    }
    const unsigned prefixLength = captureValue(line, match.captures[11]);
    if (prefixLength > 32) {
        return std::nullopt;
    }
    // Shifting a 32-bit value by 32 is undefined: /32 is the one address by itself.
    const Address last = prefixLength == 32 ? *first : *first | (0xFFFFFFFFu >> prefixLength);
    return makeRange(*first, last);
}

}  // namespace quillmere
