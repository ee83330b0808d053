#include "verify/VerifierGrammar.h"

#include <bit>
#include <cstring>

#include "common/Address.h"
#include "common/Scanner.h"

// Why the scanners give exactly the backtracking results.
//
// entryPattern and repairablePattern have one way to match at a given start, or none: every
// repeat is followed by an element that the repeated characters cannot satisfy, so giving back
// one character always fails at once. An octet run must therefore take a whole digit run of 1 to
// 3 digits (a run of 4 or more fails at that start), optional white space takes its whole run,
// a '-' or slash run is taken whole. Only the trailing white space before the line end gives
// back: it matches when its run reaches the end of the text, or else down to its last line-break
// character. So each start is a deterministic parse.
//
// entryPattern starts at a colon; a parse never passes another colon, so trying every colon in
// order costs one pass. repairablePattern can start anywhere; its match ends where its trailing
// white space holds a line break or reaches the end of the text, so the scanner finds those
// places (a handful in a line) and parses backwards from each: the parse is unique there too,
// and the search start is the leftmost one from which the first octet run is at most 3 digits.
// The leftmost of those starts is the first match. addressLikePattern needs only existence: a
// deterministic automaton built at compile time from the pattern runs once over the text.

namespace quillmere {
namespace {

constexpr std::size_t kNone = kNoPosition;

// The octet run that starts at i: its end (kNone if there is none) and its value. The run takes
// all the digits there and must have 1 to 3: a shorter take would leave a digit where the next
// element needs a non-digit.
struct Octet {
    std::size_t end;
    unsigned value;
};

Octet octetAt(const ScanText& line, std::size_t i) {
    // One pass for the run and its value: this parse runs at every colon of a line full of them.
    std::size_t j = i;
    unsigned value = 0;
    while (j - i < 4 && line.at(j, kDigit)) {
        value = value * 10 + digitValue(line.data[j]);
        ++j;
    }
    if (j == i || j - i == 4) {
        return {kNone, 0};
    }
    return {j, value};
}

// Start of the digit run that ends at `end` when it is a whole run of 1 to `longest` digits.
std::size_t wholeRunStart(const ScanText& line, std::size_t end, std::size_t longest) {
    const std::size_t b = line.digitRunBegin(end, longest + 1);
    return (b == end || end - b > longest) ? kNone : b;
}

// The first octet run of repairablePattern: starts are tried left to right, and the first one
// that leaves at most 3 digits of the run is taken, so it may begin inside a longer run.
std::size_t firstOctetStart(const ScanText& line, std::size_t end) {
    const std::size_t b = line.digitRunBegin(end, 3);
    return b == end ? kNone : b;
}

// Bit k of each mask stands for the character at `from` + k, of the 32 from there; positions past
// the end of the text are in no mask.
struct Window {
    std::uint32_t digits = 0;
    std::uint32_t dots = 0;
    std::uint32_t hyphens = 0;
    // The 32 characters, NUL past the text's end, and 16 more NULs for reads of a run's digits.
    alignas(16) unsigned char bytes[48];
};

Window readWindow(const ScanText& line, std::size_t from) {
    Window window;
    const auto masks = blockMasks<2, BytesIn<kDigit>, BytesOf<'.'>, BytesOf<'-'>>(line, from);
    window.digits = static_cast<std::uint32_t>(masks[0]);
    window.dots = static_cast<std::uint32_t>(masks[1]);
    window.hyphens = static_cast<std::uint32_t>(masks[2]);
    // This runs at every colon of a line full of them: copies of fixed sizes, which the compiler
    // turns into a few moves, where a copy of the length left would be a library call.
    const std::size_t available = line.size - from;
    std::memset(window.bytes + 16, 0, 32);
    if (available >= 32) {
        std::memcpy(window.bytes, line.data + from, 32);
    } else if (available >= 16) {
        // The second 16 bytes end at the text's end, overlapping the first; the rest stays NUL.
        const std::size_t second = available - 16;
        std::memcpy(window.bytes, line.data + from, 16);
        std::memcpy(window.bytes + second, line.data + from + second, 16);
    } else {
        std::memset(window.bytes, 0, 16);
        std::memcpy(window.bytes, line.data + from, available);
    }
    return window;
}

constexpr std::size_t kUndecided = kNone - 1;

// Recognises the common form of entryPattern's octets, "a.b.c.d-e.f.g.h" with no white space at
// the hyphen, in the 32 characters from its first digit at i, with bit operations on masks: no
// branch depends on an octet's length, which varies from one octet to the next and would be
// mispredicted. In that form the first seven characters that are no digits are the separators
// (the fourth the hyphen, the others dots), the eighth ends the last octet, and no digit run
// between them is longer than 3. Returns the end of the last octet, or kUndecided for any other
// text, which the character-wise parse then decides.
template <typename Record>
std::size_t entryOctetsFast(const ScanText& line, std::size_t i, Record&& record) {
    const Window window = readWindow(line, i);
    // rest[k]: the non-digits after the first k of them; the lowest bit of rest[k] ends octet k+1.
    std::uint32_t rest[9];
    rest[0] = ~window.digits;
    for (unsigned k = 0; k < 8; ++k) {
        rest[k + 1] = rest[k] & (rest[k] - 1);
    }
    const std::uint32_t separators = rest[0] ^ rest[7];
    const std::uint32_t hyphen = rest[3] ^ rest[4];
    const std::uint32_t terminator = rest[7] ^ rest[8];
    const std::uint32_t digits = window.digits & (terminator - 1);
    const bool canonical = terminator != 0 && (separators & ~window.dots) == hyphen &&
                           (hyphen & window.hyphens) != 0 &&
                           ((separators | terminator) & (separators << 1)) == 0 &&
                           (digits & (digits >> 1) & (digits >> 2) & (digits >> 3)) == 0;
    if (!canonical) {
        return kUndecided;
    }
    // Weights of the three digits that a run of 1, 2 or 3 can hold; a character after the run
    // weighs 0 and is read only to keep the sum free of branches.
    static constexpr unsigned kWeights[4][3] = {{0, 0, 0}, {1, 0, 0}, {10, 1, 0}, {100, 10, 1}};
    unsigned start = 0;
    for (unsigned k = 0; k < 8; ++k) {
        const auto end = static_cast<unsigned>(std::countr_zero(rest[k]));
        const unsigned length = end - start;
        const unsigned char* d = window.bytes + start;
        const unsigned value = digitValue(d[0]) * kWeights[length][0] +
                               digitValue(d[1]) * kWeights[length][1] +
                               digitValue(d[2]) * kWeights[length][2];
        record(k + 1, i + start, i + end, value);
        start = end + 1;
    }
    return i + start - 1;
}

// Parses entryPattern from the colon at `colon`. `record(k, begin, end, value)` receives each
// octet capture; returns where the match ends, or kNone. `tryFast` allows the mask-based reading
// of the common form first.
template <typename Record>
std::size_t entryAt(const ScanText& line, std::size_t colon, bool tryFast, Record&& record) {
    std::size_t i = line.skip(colon + 1, kSpace);
    if (!line.at(i, kDigit)) {
        return kNone;
    }
    if (tryFast) {
        const std::size_t fast = entryOctetsFast(line, i, record);
        if (fast != kUndecided) {
            return line.lineEnd(fast);
        }
    }
    for (std::size_t k = 1; k <= 8; ++k) {
        const Octet octet = octetAt(line, i);
        if (octet.end == kNone) {
            return kNone;
        }
        record(k, i, octet.end, octet.value);
        i = octet.end;
        if (k == 4) {
            i = line.skip(i, kSpace);
            if (!line.is(i, '-')) {
                return kNone;
            }
            i = line.skip(i + 1, kSpace);
        } else if (k != 8) {
            if (!line.is(i, '.')) {
                return kNone;
            }
            ++i;
        }
    }
    return line.lineEnd(i);
}

// The bits of `mask` below its highest one; none for an empty mask.
constexpr std::uint64_t belowHighest(std::uint64_t mask) {
    return mask == 0 ? 0 : std::bit_floor(mask) - 1;
}

// Tries entryPattern at every colon in order; the first that matches is the first match.
template <typename Record>
bool findEntry(std::string_view text, Record&& record) {
    const ScanText line(text);
    // A parse from a colon takes no other colon, so a match has its '-' and its line end (a
    // line-break character, or the end of the text) before the next colon. Of the colons of 64
    // bytes, all but the last have their next colon there too, and can match only if a '-' and a
    // line-break character lie above them there; the others are not tried. A line full of colons
    // with neither between them then costs one try per 64 bytes. A block with one colon, as
    // ordinary lines have, keeps it without a look at the other bytes.
    const auto hopeful = [&line](std::size_t base, std::uint64_t colons) {
        if ((colons & (colons - 1)) == 0) [[likely]] {
            return colons;
        }
        const auto [hyphens, breaks] =
            blockMasks<4, BytesOf<'-'>, BytesOf<'\n', '\r', '\f'>>(line, base);
        return (colons & belowHighest(hyphens) & belowHighest(breaks)) | std::bit_floor(colons);
    };
    // The mask-based reading costs the same at every colon, while the character-wise parse costs
    // what it reads; only the first colons tried get it, so that a line of many colons stays
    // linear.
    int fastTries = 2;
    return forEachPosition<BytesOf<':'>>(line, hopeful, [&](std::size_t colon) {
        const std::size_t end = entryAt(line, colon, fastTries-- > 0, record);
        if (end == kNone) {
            return false;
        }
        record(0, colon, end, 0);
        return true;
    });
}

// The four octets separated by '.' or ',' whose last run ends at `end`, into captures first to
// first + 3 through `record(k, begin, end)`; returns where the first octet starts, or kNone. The
// end address's first octet follows white space or a joint, so it is a whole run; the start
// address's first octet is where the search starts.
template <typename Record>
std::size_t octetsBefore(const ScanText& line, std::size_t end, std::size_t first, bool searchStart,
                         Record&& record) {
    for (std::size_t k = first + 3; k > first; --k) {
        const std::size_t b = wholeRunStart(line, end, 3);
        if (b == kNone || !line.before(b, kSeparator)) {
            return kNone;
        }
        record(k, b, end);
        end = b - 1;
    }
    const std::size_t b = searchStart ? firstOctetStart(line, end) : wholeRunStart(line, end, 3);
    if (b == kNone) {
        return kNone;
    }
    record(first, b, end);
    return b;
}

// The repairablePattern match whose last digit run ends at q, parsed backwards; returns its
// start, or kNone. `record(k, begin, end)` receives captures 1 to 10.
template <typename Record>
std::size_t repairableEndingAt(const ScanText& line, std::size_t q, Record&& record) {
    const std::size_t last = wholeRunStart(line, q, 3);
    if (last == kNone) {
        return kNone;
    }
    std::size_t jointEnd;
    std::uint8_t joint;
    if (line.before(last, kSeparator)) {
        const std::size_t b5 = octetsBefore(line, q, 5, false, record);
        if (b5 == kNone) {
            return kNone;
        }
        jointEnd = line.skipBack(b5, kSpace);
        joint = kHyphen;
    } else {
        if (q - last > 2) {
            return kNone;
        }
        record(10, last, q);
        jointEnd = line.skipBack(last, kSpace);
        joint = kSlash;
    }
    const std::size_t jointBegin = line.skipBack(jointEnd, joint);
    if (jointBegin == jointEnd) {
        return kNone;
    }
    record(9, jointBegin, jointEnd);
    return octetsBefore(line, line.skipBack(jointBegin, kSpace), 1, true, record);
}

// The address-like automaton. Its NFA has one position per element of the pattern (Glushkov
// construction); the DFA over six character classes is made from it at compile time. Only
// existence is asked, so the search start is implicit (the first positions stay reachable at
// every character) and the first accepting state ends the scan.
enum : std::uint8_t {
    kOtherClass,
    kDigitClass,
    kSpaceClass,
    kSeparatorClass,
    kHyphenClass,
    kSlashClass,
    kClassCount,
};

enum class Repeat : std::uint8_t { One, Star, Plus };

struct Element {
    std::uint8_t charClass;
    Repeat repeat;
};

constexpr Element kDigits{kDigitClass, Repeat::Plus};
constexpr Element kBlanks{kSpaceClass, Repeat::Star};
constexpr Element kOneSeparator{kSeparatorClass, Repeat::One};

// The address part: the group "digits ws* separator ws*" three times, then digits and ws*.
constexpr std::array kAddressPart = {
    kDigits, kBlanks, kOneSeparator, kBlanks,       kDigits, kBlanks, kOneSeparator,
    kBlanks, kDigits, kBlanks,       kOneSeparator, kBlanks, kDigits, kBlanks,
};
// The range form: '-'*, ws*, the group three times, digits.
constexpr std::array kRangeForm = {
    Element{kHyphenClass, Repeat::Star},
    kBlanks,
    kDigits,
    kBlanks,
    kOneSeparator,
    kBlanks,
    kDigits,
    kBlanks,
    kOneSeparator,
    kBlanks,
    kDigits,
    kBlanks,
    kOneSeparator,
    kBlanks,
    kDigits,
};
// The prefix form: slashes, ws*, digits.
constexpr std::array kPrefixForm = {Element{kSlashClass, Repeat::Plus}, kBlanks, kDigits};

constexpr std::size_t kPositions = kAddressPart.size() + kRangeForm.size() + kPrefixForm.size();
static_assert(kPositions <= 64);

struct Nfa {
    std::array<std::uint8_t, kPositions> charClass{};
    std::array<std::uint64_t, kPositions> follow{};
    std::uint64_t first = 0;
    std::uint64_t accept = 0;
};

// Positions that can come first from element `from` of `sequence` on (placed at `base`);
// `reachesEnd` tells whether all the rest may be empty.
template <std::size_t N>
constexpr std::uint64_t firstPositions(const std::array<Element, N>& sequence, std::size_t base,
                                       std::size_t from, bool& reachesEnd) {
    std::uint64_t set = 0;
    for (std::size_t i = from; i < N; ++i) {
        set |= std::uint64_t{1} << (base + i);
        if (sequence[i].repeat != Repeat::Star) {
            reachesEnd = false;
            return set;
        }
    }
    reachesEnd = true;
    return set;
}

template <std::size_t N>
constexpr void addSequence(Nfa& nfa, const std::array<Element, N>& sequence, std::size_t base,
                           std::uint64_t continuation, bool endAccepts) {
    for (std::size_t i = 0; i < N; ++i) {
        nfa.charClass[base + i] = sequence[i].charClass;
        bool reachesEnd = false;
        std::uint64_t follow = firstPositions(sequence, base, i + 1, reachesEnd);
        if (sequence[i].repeat != Repeat::One) {
            follow |= std::uint64_t{1} << (base + i);
        }
        if (reachesEnd) {
            follow |= continuation;
            if (endAccepts) {
                nfa.accept |= std::uint64_t{1} << (base + i);
            }
        }
        nfa.follow[base + i] = follow;
    }
}

constexpr Nfa buildAddressLikeNfa() {
    constexpr std::size_t rangeBase = kAddressPart.size();
    constexpr std::size_t prefixBase = rangeBase + kRangeForm.size();
    Nfa nfa;
    bool unused = false;
    const std::uint64_t forms = firstPositions(kRangeForm, rangeBase, 0, unused) |
                                firstPositions(kPrefixForm, prefixBase, 0, unused);
    addSequence(nfa, kAddressPart, 0, forms, false);
    addSequence(nfa, kRangeForm, rangeBase, 0, true);
    addSequence(nfa, kPrefixForm, prefixBase, 0, true);
    nfa.first = firstPositions(kAddressPart, 0, 0, unused);
    return nfa;
}

constexpr std::size_t kMaxStates = 128;
constexpr std::uint8_t kStartState = 0;
constexpr std::uint8_t kAcceptState = 1;

struct Dfa {
    std::array<std::uint64_t, kMaxStates> sets{};
    // next[state * 8 + class]
    std::array<std::uint8_t, kMaxStates * 8> next{};
    std::size_t size = 0;
};

constexpr Dfa buildAddressLikeDfa() {
    constexpr Nfa nfa = buildAddressLikeNfa();
    std::array<std::uint64_t, kClassCount> ofClass{};
    for (std::size_t p = 0; p < kPositions; ++p) {
        ofClass[nfa.charClass[p]] |= std::uint64_t{1} << p;
    }
    Dfa dfa;
    dfa.sets[kStartState] = 0;
    dfa.sets[kAcceptState] = ~std::uint64_t{0};
    dfa.size = 2;
    for (std::size_t state = 0; state < dfa.size; ++state) {
        for (std::size_t c = 0; c < kClassCount; ++c) {
            std::size_t target = kAcceptState;
            if (state != kAcceptState) {
                std::uint64_t reachable = nfa.first;
                for (std::size_t p = 0; p < kPositions; ++p) {
                    if ((dfa.sets[state] >> p) & 1) {
                        reachable |= nfa.follow[p];
                    }
                }
                const std::uint64_t set = reachable & ofClass[c];
                if ((set & nfa.accept) == 0) {
                    target = 0;
                    while (target < dfa.size && dfa.sets[target] != set) {
                        ++target;
                    }
                    if (target == dfa.size) {
                        // Too many states fails the constant evaluation: the array bound.
                        dfa.sets[dfa.size++] = set;
                    }
                }
            }
            dfa.next[state * 8 + c] = static_cast<std::uint8_t>(target);
        }
    }
    return dfa;
}

constexpr Dfa kAddressLike = buildAddressLikeDfa();

constexpr std::array<std::uint8_t, 256> kDfaClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (std::size_t c = 0; c < 256; ++c) {
        const std::uint8_t bits = kCharClasses[c];
        classes[c] = (bits & kDigit)       ? kDigitClass
                     : (bits & kSpace)     ? kSpaceClass
                     : (bits & kSeparator) ? kSeparatorClass
                     : (bits & kHyphen)    ? kHyphenClass
                     : (bits & kSlash)     ? kSlashClass
                                           : kOtherClass;
    }
    return classes;
}();

// The automaton three characters a step, which divides the chain of dependent table reads that
// bounds its speed by three. An entry is the next state's row offset (state * 216); a row is
// indexed by the three characters' classes as a number in base 6. The accepting state absorbs,
// so an acceptance inside a triple is still seen after it; the last characters of the text are
// padded with characters of no class, which lead nowhere.
constexpr std::size_t kTripleRow = kClassCount * kClassCount * kClassCount;
constexpr std::uint16_t kAcceptRow = kAcceptState * kTripleRow;

constexpr std::array<std::uint16_t, kAddressLike.size* kTripleRow> kAddressLikeTriples = [] {
    std::array<std::uint16_t, kAddressLike.size * kTripleRow> triples{};
    for (std::size_t state = 0; state < kAddressLike.size; ++state) {
        for (std::size_t triple = 0; triple < kTripleRow; ++triple) {
            std::size_t next = state;
            for (const std::size_t c : {triple / 36, triple / 6 % 6, triple % 6}) {
                next = kAddressLike.next[next * 8 + c];
            }
            triples[state * kTripleRow + triple] = static_cast<std::uint16_t>(next * kTripleRow);
        }
    }
    return triples;
}();

// The class of a character, times the weight of its place in a triple.
template <std::size_t Weight>
constexpr std::array<std::uint8_t, 256> kWeightedClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (std::size_t c = 0; c < 256; ++c) {
        classes[c] = static_cast<std::uint8_t>(kDfaClasses[c] * Weight);
    }
    return classes;
}();

// Values of captures first to first + 3 when all are octets; false if any is 256 or more.
bool addressOf(std::string_view text, const PatternMatch& match, std::size_t first,
               Address& address) {
    unsigned octets[4];
    for (std::size_t k = 0; k < 4; ++k) {
        octets[k] = captureValue(text, match.captures[first + k]);
        if (octets[k] >= 256) {
            return false;
        }
    }
    address = makeAddress(octets[0], octets[1], octets[2], octets[3]);
    return true;
}

}  // namespace

bool searchEntryPattern(std::string_view text, PatternMatch& match) {
    match = PatternMatch{};
    const bool found =
        findEntry(text, [&](std::size_t k, std::size_t begin, std::size_t end, unsigned) {
            match.captures[k] = {begin, end};
        });
    if (!found) {
        match = PatternMatch{};
    }
    return found;
}

bool searchRepairablePattern(std::string_view text, PatternMatch& match) {
    match = PatternMatch{};
    const ScanText line(text);
    // Each white-space run that holds a line break or reaches the end of the text is found once,
    // from its first line-break character (or from the end), in text order; a match may end just
    // before it. A match that ends before another also starts before it: inside a match, the
    // only digit run followed by white space, other than its last, is its fourth octet, and a
    // match ending there has the other's first octet as its fifth, so it starts further left. So
    // the first place a match ends at is that of the first match.
    const auto tryAnchor = [&](std::size_t anchor) {
        std::size_t q = anchor;
        while (line.before(q, kSpace) && !line.before(q, kBreak)) {
            --q;
        }
        if (line.before(q, kBreak) || !line.before(q, kDigit)) {
            return false;
        }
        // Parsed for its start alone; only the match is parsed again for its captures.
        const std::size_t start =
            repairableEndingAt(line, q, [](std::size_t, std::size_t, std::size_t) {});
        if (start == kNone) {
            return false;
        }
        repairableEndingAt(line, q, [&](std::size_t k, std::size_t begin, std::size_t end) {
            match.captures[k] = {begin, end};
        });
        match.captures[0] = {start, line.lineEnd(q)};
        return true;
    };
    // A match that ends at a line break has its joint, a '-' or a slash, in front of it, so line
    // breaks before the text's first joint character are not tried. That character is looked
    // for at the first line break.
    std::size_t firstJoint = kNone;
    const auto afterJoint = [&line, &firstJoint](std::size_t base, std::uint64_t breaks) {
        if (breaks == 0) {
            return breaks;
        }
        if (firstJoint == kNone) {
            firstJoint = line.size;
            forEachPosition<BytesOf<'-', '/', '\\'>>(line, [&firstJoint](std::size_t at) {
                firstJoint = at;
                return true;
            });
        }
        if (firstJoint < base) {
            return breaks;
        }
        return firstJoint - base < 64 ? breaks & ~((std::uint64_t{1} << (firstJoint - base)) - 1)
                                      : std::uint64_t{0};
    };
    return forEachPosition<BytesOf<'\n', '\r', '\f'>>(line, afterJoint, tryAnchor) ||
           tryAnchor(text.size());
}

bool containsAddressLike(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    // The address part's three groups need three separators; counting them is a vectorised pass,
    // and lines without them (long runs of digits, blanks, hyphens or slashes) end here.
    std::size_t separators = 0;
    for (const unsigned char* q = p; q != end; ++q) {
        separators += static_cast<std::size_t>((*q == '.') | (*q == ','));
    }
    if (separators < 3) {
        return false;
    }
    std::size_t row = kStartState;
    for (; end - p >= 3; p += 3) {
        row = kAddressLikeTriples[row + kWeightedClasses<36>[p[0]] + kWeightedClasses<6>[p[1]] +
                                  kWeightedClasses<1>[p[2]]];
        if (row == kAcceptRow) {
            return true;
        }
    }
    if (p == end) {
        return false;
    }
    const std::size_t first = kWeightedClasses<36>[p[0]];
    constexpr std::size_t kNoClass = kOtherClass;
    const std::size_t second = end - p == 2 ? kWeightedClasses<6>[p[1]] : kNoClass * 6;
    return kAddressLikeTriples[row + first + second + kNoClass] == kAcceptRow;
}

namespace {

constexpr int kNoFinding = -1;

int outcome(LineErrorKind kind) { return static_cast<int>(kind); }

// The outcome of a line in which entryPattern is found nowhere: from repairablePattern, else from
// addressLikePattern.
int classifyLoose(std::string_view text) {
    // Every repairable match is address-like too, so a line without address-like text skips the
    // repairable search; the outcomes are those of trying the patterns in the grammar's order.
    if (!containsAddressLike(text)) {
        return kNoFinding;
    }
    PatternMatch match;
    if (!searchRepairablePattern(text, match)) {
        return outcome(LineErrorKind::SyntaxError);
    }
    Address start = 0;
    if (!addressOf(text, match, 1, start)) {
        return outcome(LineErrorKind::SyntaxError);
    }
    if (text[match.captures[9].begin] == '-') {
        Address end = 0;
        if (!addressOf(text, match, 5, end) || start > end) {
            return outcome(LineErrorKind::SyntaxError);
        }
        return outcome(LineErrorKind::RepairableSyntax);
    }
    return outcome(captureValue(text, match.captures[10]) <= 32 ? LineErrorKind::RepairableSyntax
                                                                : LineErrorKind::SyntaxError);
}

int classify(std::string_view text) {
    // Index 0 takes the whole match's call, 1 to 8 the octets' values.
    unsigned octets[9];
    const bool entry = findEntry(
        text, [&](std::size_t k, std::size_t, std::size_t, unsigned value) { octets[k] = value; });
    if (!entry) {
        return classifyLoose(text);
    }
    for (std::size_t k = 1; k <= 8; ++k) {
        if (octets[k] >= 256) {
            return outcome(LineErrorKind::IllegalAddress);
        }
    }
    const Address start = makeAddress(octets[1], octets[2], octets[3], octets[4]);
    const Address end = makeAddress(octets[5], octets[6], octets[7], octets[8]);
    return start <= end ? kNoFinding : outcome(LineErrorKind::IllegalAddress);
}

}  // namespace

namespace {

std::string_view beforeNul(std::string_view text) {
    if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
        text =
            text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
    }
    return text;
}

}  // namespace

int detail::classifyLineValue(std::string_view text) { return classify(beforeNul(text)); }

std::optional<LineErrorKind> classifyCutLine(std::string_view text) {
    text = beforeNul(text);
    // No finding from classify means that entryPattern was found with sound values or that no
    // pattern was found: only the first is a finding here.
    if (classify(text) != kNoFinding ||
        findEntry(text, [](std::size_t, std::size_t, std::size_t, unsigned) {})) {
        return LineErrorKind::SyntaxError;
    }
    return std::nullopt;
}

}  // namespace quillmere
