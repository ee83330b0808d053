#include "verify/VerifierGrammar.h"

#include <cstring>

#include "common/Address.h"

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

constexpr std::size_t kNone = PatternCapture::kNone;

// C-locale classes as bits: a line-break character is also white space.
enum : std::uint8_t {
    kDigit = 1,
    kSpace = 2,
    kBreak = 4,
    kSeparator = 8,
    kHyphen = 16,
    kSlash = 32,
};

constexpr std::array<std::uint8_t, 256> kClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (int c = '0'; c <= '9'; ++c) {
        classes[static_cast<std::size_t>(c)] = kDigit;
    }
    for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        classes[static_cast<unsigned char>(c)] = kSpace;
    }
    for (const char c : {'\n', '\r', '\f'}) {
        classes[static_cast<unsigned char>(c)] |= kBreak;
    }
    classes['.'] = kSeparator;
    classes[','] = kSeparator;
    classes['-'] = kHyphen;
    classes['/'] = kSlash;
    classes['\\'] = kSlash;
    return classes;
}();

// The line text with bounds-checked class tests: a position outside the text is in no class.
struct Line {
    const unsigned char* data;
    std::size_t size;

    explicit Line(std::string_view text)
        : data(reinterpret_cast<const unsigned char*>(text.data())), size(text.size()) {}

    // Whether the character at i is in `classes`.
    [[nodiscard]] bool at(std::size_t i, std::uint8_t classes) const {
        return i < size && (kClasses[data[i]] & classes) != 0;
    }
    // Whether the character just before i is in `classes`.
    [[nodiscard]] bool before(std::size_t i, std::uint8_t classes) const {
        return i > 0 && (kClasses[data[i - 1]] & classes) != 0;
    }
    [[nodiscard]] bool is(std::size_t i, char c) const {
        return i < size && data[i] == static_cast<unsigned char>(c);
    }
    [[nodiscard]] std::size_t skip(std::size_t i, std::uint8_t classes) const {
        while (at(i, classes)) {
            ++i;
        }
        return i;
    }
    [[nodiscard]] std::size_t skipBack(std::size_t i, std::uint8_t classes) const {
        while (before(i, classes)) {
            --i;
        }
        return i;
    }
};

// End of the octet run that starts at i, or kNone. The run takes all the digits there and must
// have 1 to 3: a shorter take would leave a digit where the next element needs a non-digit.
std::size_t octetEnd(const Line& line, std::size_t i) {
    std::size_t j = i;
    while (j - i < 4 && line.at(j, kDigit)) {
        ++j;
    }
    return (j == i || j - i == 4) ? kNone : j;
}

// Start of the digit run that ends at `end` when it is a whole run of 1 to `longest` digits.
std::size_t wholeRunStart(const Line& line, std::size_t end, std::size_t longest) {
    std::size_t b = end;
    while (end - b <= longest && line.before(b, kDigit)) {
        --b;
    }
    return (b == end || end - b > longest) ? kNone : b;
}

// The first octet run of repairablePattern: starts are tried left to right, and the first one
// that leaves at most 3 digits of the run is taken, so it may begin inside a longer run.
std::size_t firstOctetStart(const Line& line, std::size_t end) {
    std::size_t b = end;
    while (end - b < 3 && line.before(b, kDigit)) {
        --b;
    }
    return b == end ? kNone : b;
}

// Where a match ends when the optional white space from q and then a line end follow, or kNone.
std::size_t lineEndAfter(const Line& line, std::size_t q) {
    std::size_t lastBreak = kNone;
    std::size_t j = q;
    while (line.at(j, kSpace)) {
        if (line.at(j, kBreak)) {
            lastBreak = j;
        }
        ++j;
    }
    if (j == line.size) {
        return j;
    }
    // Given back down to its last line-break character, which is never a CR followed by LF: the
    // LF would be a later line-break character of the same run.
    return lastBreak == kNone ? kNone : lastBreak + 1;
}

bool entryAt(const Line& line, std::size_t colon, PatternMatch& match) {
    std::size_t i = line.skip(colon + 1, kSpace);
    for (std::size_t k = 1; k <= 8; ++k) {
        const std::size_t end = octetEnd(line, i);
        if (end == kNone) {
            return false;
        }
        match.captures[k] = {i, end};
        i = end;
        if (k == 4) {
            i = line.skip(i, kSpace);
            if (!line.is(i, '-')) {
                return false;
            }
            i = line.skip(i + 1, kSpace);
        } else if (k != 8) {
            if (!line.is(i, '.')) {
                return false;
            }
            ++i;
        }
    }
    const std::size_t end = lineEndAfter(line, i);
    if (end == kNone) {
        return false;
    }
    match.captures[0] = {colon, end};
    return true;
}

// The four octets separated by '.' or ',' whose last run ends at `end`, into captures first to
// first + 3; returns where the first octet starts, or kNone. The end address's first octet
// follows white space or a joint, so it is a whole run; the start address's first octet is where
// the search starts.
std::size_t octetsBefore(const Line& line, std::size_t end, PatternMatch& match, std::size_t first,
                         bool searchStart) {
    for (std::size_t k = first + 3; k > first; --k) {
        const std::size_t b = wholeRunStart(line, end, 3);
        if (b == kNone || !line.before(b, kSeparator)) {
            return kNone;
        }
        match.captures[k] = {b, end};
        end = b - 1;
    }
    const std::size_t b = searchStart ? firstOctetStart(line, end) : wholeRunStart(line, end, 3);
    if (b == kNone) {
        return kNone;
    }
    match.captures[first] = {b, end};
    return b;
}

// The repairablePattern match whose last digit run ends at q, parsed backwards; returns its
// start, or kNone.
std::size_t repairableEndingAt(const Line& line, std::size_t q, PatternMatch& match) {
    const std::size_t last = wholeRunStart(line, q, 3);
    if (last == kNone) {
        return kNone;
    }
    std::size_t jointEnd;
    std::uint8_t joint;
    if (line.before(last, kSeparator)) {
        const std::size_t b5 = octetsBefore(line, q, match, 5, false);
        if (b5 == kNone) {
            return kNone;
        }
        jointEnd = line.skipBack(b5, kSpace);
        joint = kHyphen;
    } else {
        if (q - last > 2) {
            return kNone;
        }
        match.captures[10] = {last, q};
        jointEnd = line.skipBack(last, kSpace);
        joint = kSlash;
    }
    const std::size_t jointBegin = line.skipBack(jointEnd, joint);
    if (jointBegin == jointEnd) {
        return kNone;
    }
    match.captures[9] = {jointBegin, jointEnd};
    return octetsBefore(line, line.skipBack(jointBegin, kSpace), match, 1, true);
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

// Step 1 (the group three times), step 2 and step 3.
constexpr std::array kAddressPart = {
    kDigits, kBlanks, kOneSeparator, kBlanks,       kDigits, kBlanks, kOneSeparator,
    kBlanks, kDigits, kBlanks,       kOneSeparator, kBlanks, kDigits, kBlanks,
};
// Form (a): '-'*, ws*, the group three times, digits.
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
// Form (b): slashes, ws*, digits.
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
        const std::uint8_t bits = kClasses[c];
        classes[c] = (bits & kDigit)       ? kDigitClass
                     : (bits & kSpace)     ? kSpaceClass
                     : (bits & kSeparator) ? kSeparatorClass
                     : (bits & kHyphen)    ? kHyphenClass
                     : (bits & kSlash)     ? kSlashClass
                                           : kOtherClass;
    }
    return classes;
}();

unsigned captureValue(std::string_view text, const PatternCapture& capture) {
    return digitRunValue(text.data() + capture.begin, text.data() + capture.end);
}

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
    const Line line(text);
    std::size_t from = 0;
    while (from < text.size()) {
        const void* found = std::memchr(text.data() + from, ':', text.size() - from);
        if (found == nullptr) {
            return false;
        }
        const auto colon = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        PatternMatch attempt;
        if (entryAt(line, colon, attempt)) {
            match = attempt;
            return true;
        }
        from = colon + 1;
    }
    return false;
}

bool searchRepairablePattern(std::string_view text, PatternMatch& match) {
    match = PatternMatch{};
    const Line line(text);
    std::size_t bestStart = kNone;
    // Each white-space run that holds a line break or reaches the end of the text is found once,
    // from its first line-break character (or from the end); a match may end just before it.
    const auto tryAnchor = [&](std::size_t anchor) {
        std::size_t q = anchor;
        while (line.before(q, kSpace) && !line.before(q, kBreak)) {
            --q;
        }
        if (line.before(q, kBreak) || !line.before(q, kDigit)) {
            return;
        }
        PatternMatch attempt;
        const std::size_t start = repairableEndingAt(line, q, attempt);
        if (start < bestStart) {
            bestStart = start;
            attempt.captures[0] = {start, lineEndAfter(line, q)};
            match = attempt;
        }
    };
    for (const char lineBreak : {'\n', '\r', '\f'}) {
        std::size_t from = 0;
        while (from < text.size()) {
            const void* found = std::memchr(text.data() + from, lineBreak, text.size() - from);
            if (found == nullptr) {
                break;
            }
            const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
            tryAnchor(at);
            from = at + 1;
        }
    }
    tryAnchor(text.size());
    return bestStart != kNone;
}

bool containsAddressLike(std::string_view text) {
    std::size_t state = kStartState;
    for (const char c : text) {
        state = kAddressLike.next[state * 8 + kDfaClasses[static_cast<unsigned char>(c)]];
        if (state == kAcceptState) {
            return true;
        }
    }
    return false;
}

std::optional<LineErrorKind> classifyLine(std::string_view text) {
    if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
        text =
            text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
    }
    PatternMatch match;
    if (searchEntryPattern(text, match)) {
        Address start = 0;
        Address end = 0;
        if (!addressOf(text, match, 1, start) || !addressOf(text, match, 5, end) || start > end) {
            return LineErrorKind::IllegalAddress;
        }
        return std::nullopt;
    }
    // Every repairable match is address-like too, so a line without address-like text skips the
    // repairable search; the outcomes are those of trying the patterns in the grammar's order.
    if (!containsAddressLike(text)) {
        return std::nullopt;
    }
    if (searchRepairablePattern(text, match)) {
        Address start = 0;
        if (!addressOf(text, match, 1, start)) {
            return LineErrorKind::SyntaxError;
        }
        if (text[match.captures[9].begin] == '-') {
            Address end = 0;
            if (!addressOf(text, match, 5, end) || start > end) {
                return LineErrorKind::SyntaxError;
            }
            return LineErrorKind::RepairableSyntax;
        }
        return captureValue(text, match.captures[10]) <= 32 ? LineErrorKind::RepairableSyntax
                                                            : LineErrorKind::SyntaxError;
    }
    return LineErrorKind::SyntaxError;
}

}  // namespace quillmere
