// The pieces that the two line grammars (verify/VerifierGrammar.cpp, core/formats/ListGrammar.cpp)
// scan with: the C locale's character classes as one table, a line text with bounds-checked class
// tests and the line-end element, captures and digit values, and one set of block-scanning helpers
// that find the bytes of a kind 16 at a time (SSE2 compares, or a byte loop where there is no SSE2)
// and hand them out as bit masks. The grammars themselves stay apart; only what both read the same
// way is here.
//
// Everything is constexpr or inline, allocates nothing and keeps no state, so it is safe on any
// thread. Tested through the grammars (tests/verify/verifier_*_test.cpp, tests/core/list_grammar_*
// _test.cpp, which compare them with backtracking regexes) and by tests/common/common_test.cpp.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmere {

// ---- Digit values ------------------------------------------------------------------------------

// The value of a decimal digit character: its low four bits.
constexpr unsigned digitValue(unsigned char c) { return c & 0x0Fu; }

// The value of a hexadecimal digit of either case (0 to 15), or -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Value of the digit run [first, last): a run of 1, 2 or 3 characters gives its decimal value,
// each digit counted by digitValue; any other length, the empty run included, gives 256, which is
// never an octet.
constexpr unsigned digitRunValue(const char* first, const char* last) {
    const auto length = static_cast<std::size_t>(last - first);
    // One test for both ends (the empty run wraps around); on ordinary lines it always passes.
    if (length - 1 > 2) {
        return 256;
    }
    // No branch on the length itself, which changes from octet to octet: a loop over 1 to 3
    // digits mispredicts its end on most octets. Every read stays inside the run.
    const unsigned two = length > 1 ? 1u : 0u;
    const unsigned three = length > 2 ? 1u : 0u;
    unsigned value = digitValue(static_cast<unsigned char>(first[0]));
    value = value * (1 + 9 * two) + two * digitValue(static_cast<unsigned char>(first[two]));
    value = value * (1 + 9 * three) +
            three * digitValue(static_cast<unsigned char>(first[length - 1]));
    return value;
}

// ---- Captures ----------------------------------------------------------------------------------

// [begin, end) offsets into the searched text; a capture that takes no part has both at
// kNoCapture.
struct Capture {
    static constexpr std::size_t kNoCapture = static_cast<std::size_t>(-1);
    std::size_t begin = kNoCapture;
    std::size_t end = kNoCapture;

    [[nodiscard]] constexpr bool matched() const { return begin != kNoCapture; }
    [[nodiscard]] constexpr std::size_t length() const { return end - begin; }
};

// digitRunValue of the captured digits of `text`; 256 for a capture that takes no part.
constexpr unsigned captureValue(std::string_view text, const Capture& capture) {
    if (!capture.matched()) {
        return 256;
    }
    return digitRunValue(text.data() + capture.begin, text.data() + capture.end);
}

// ---- Character classes -------------------------------------------------------------------------

// The C locale's classes as bits; bytes 0x80 to 0xFF belong to none.
enum CharClass : std::uint8_t {
    kDigit = 1u << 0,
    kSpace = 1u << 1,  // space, tab, LF, VT, FF, CR
    kBreak = 1u << 2,  // LF, CR, FF: the characters a line end can begin with (also kSpace)
    kDot = 1u << 3,
    kComma = 1u << 4,
    kSlash = 1u << 5,  // '/' or '\'
    kHyphen = 1u << 6,
};

// The octet separators, '.' or ','.
inline constexpr std::uint8_t kSeparator = kDot | kComma;

inline constexpr std::array<std::uint8_t, 256> kCharClasses = [] {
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

// No position: a failed element, or a capture that takes no part.
inline constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

// ---- The line text -----------------------------------------------------------------------------

// A line text as unsigned bytes, with class tests that take a position outside the text as in no
// class, so that a scan stops at either end by itself.
struct ScanText {
    const unsigned char* data;
    std::size_t size;

    explicit ScanText(std::string_view text)
        : data(reinterpret_cast<const unsigned char*>(text.data())), size(text.size()) {}

    // Whether the character at i is in `classes`.
    [[nodiscard]] bool at(std::size_t i, std::uint8_t classes) const {
        return i < size && (kCharClasses[data[i]] & classes) != 0;
    }
    // Whether the character just before i is in `classes`.
    [[nodiscard]] bool before(std::size_t i, std::uint8_t classes) const {
        return i > 0 && (kCharClasses[data[i - 1]] & classes) != 0;
    }
    // Whether the character at i is `c`.
    [[nodiscard]] bool is(std::size_t i, char c) const {
        return i < size && data[i] == static_cast<unsigned char>(c);
    }
    // The end of the run of `classes` from i.
    [[nodiscard]] std::size_t skip(std::size_t i, std::uint8_t classes) const {
        while (at(i, classes)) {
            ++i;
        }
        return i;
    }
    // The start of the run of `classes` that ends at i.
    [[nodiscard]] std::size_t skipBack(std::size_t i, std::uint8_t classes) const {
        while (before(i, classes)) {
            --i;
        }
        return i;
    }

    // End of the run of 1 to `maxDigits` digits at i, or kNoPosition for none or a longer run: a
    // repeat that gave a digit back would leave a digit in front of the next element, and no
    // element of either grammar takes one there.
    [[nodiscard]] std::size_t digitRunEnd(std::size_t i, std::size_t maxDigits) const {
        std::size_t j = i;
        while (at(j, kDigit)) {
            if (j - i == maxDigits) {
                return kNoPosition;
            }
            ++j;
        }
        return j == i ? kNoPosition : j;
    }

    // Start of the digit run that ends at `end`, looking back at most `most` digits.
    [[nodiscard]] std::size_t digitRunBegin(std::size_t end, std::size_t most) const {
        std::size_t begin = end;
        while (end - begin < most && before(begin, kDigit)) {
            --begin;
        }
        return begin;
    }

    // The line-end element after position p: optional white space, then a line break or the end
    // of the text. Returns where the match ends, or kNoPosition. The white space takes its whole
    // run first; only at the end of the text does the end element match there. Otherwise it gives
    // back down to its last line-break character, which is then the line break; that is never a
    // CR followed by LF, since the LF would be a later line-break character of the same run, so a
    // CR LF pair ends with its LF.
    [[nodiscard]] std::size_t lineEnd(std::size_t p) const {
        std::size_t lastBreak = kNoPosition;
        while (at(p, kSpace)) {
            if (at(p, kBreak)) {
                lastBreak = p;
            }
            ++p;
        }
        if (p == size) {
            return size;
        }
        return lastBreak == kNoPosition ? kNoPosition : lastBreak + 1;
    }
};

// ---- Block scanning: 16 bytes at a time -------------------------------------------------------
//
// A byte test says which bytes of a chunk of 16 pass: with SSE2 (every x86-64 machine) by vector
// compares, elsewhere byte by byte through the same classes. NUL passes no test, so bytes past
// the end of a text, which read as NUL, are in no mask. Only blockMasks and forEachPosition load
// chunks, and they never read outside the text: a chunk that the end of the text cuts is loaded
// as the text's last 16 bytes and its mask shifted, or, in a text shorter than 16 bytes, copied.

#if defined(__SSE2__)
using ByteChunk = __m128i;

inline ByteChunk loadChunk(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Bit k of the result for byte k of `passed`, a vector of 0x00 or 0xFF bytes.
inline unsigned chunkBits(ByteChunk passed) {
    return static_cast<unsigned>(_mm_movemask_epi8(passed));
}
#else
struct ByteChunk {
    unsigned char bytes[16];
};

inline ByteChunk loadChunk(const unsigned char* p) {
    ByteChunk chunk;
    std::memcpy(chunk.bytes, p, 16);
    return chunk;
}
#endif

// The bytes of a chunk that are one of `Cs`.
template <char... Cs>
struct BytesOf {
    static unsigned mask(const ByteChunk& chunk) {
#if defined(__SSE2__)
        return chunkBits((EqualTo<Cs>::of(chunk) | ...));
#else
        unsigned bits = 0;
        for (unsigned k = 0; k < 16; ++k) {
            const unsigned char c = chunk.bytes[k];
            bits |= unsigned{((c == static_cast<unsigned char>(Cs)) || ...)} << k;
        }
        return bits;
#endif
    }

#if defined(__SSE2__)
private:
    template <char C>
    struct EqualTo {
        static __m128i of(__m128i chunk) { return _mm_cmpeq_epi8(chunk, _mm_set1_epi8(C)); }
    };
#endif
};

// The bytes of a chunk that are in one of `classes` (kCharClasses).
template <std::uint8_t Classes>
struct BytesIn;

template <>
struct BytesIn<kDigit> {
    static unsigned mask(const ByteChunk& chunk) {
#if defined(__SSE2__)
        const __m128i value = _mm_sub_epi8(chunk, _mm_set1_epi8('0'));
        return chunkBits(_mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value));
#else
        return byClass(chunk, kDigit);
#endif
    }
#if !defined(__SSE2__)
    static unsigned byClass(const ByteChunk& chunk, std::uint8_t classes) {
        unsigned bits = 0;
        for (unsigned k = 0; k < 16; ++k) {
            bits |= unsigned{(kCharClasses[chunk.bytes[k]] & classes) != 0} << k;
        }
        return bits;
    }
#endif
};

template <>
struct BytesIn<kSeparator> {
    static unsigned mask(const ByteChunk& chunk) {
#if defined(__SSE2__)
        // '.' and ',' differ only in bit 1.
        return chunkBits(
            _mm_cmpeq_epi8(_mm_or_si128(chunk, _mm_set1_epi8(0x02)), _mm_set1_epi8('.')));
#else
        return BytesIn<kDigit>::byClass(chunk, kSeparator);
#endif
    }
};

// The masks of `Tests` for the 16 * Chunks bytes of `text` from `base`: bit k of each stands for
// byte base + k; bytes past the end are in no mask.
// Inlined by request: as a call it cost the list grammar about 4 % on a typical line and the
// verifier about 6 % on colon-dense ones (bench/grammar_bench, bench/verify_bench).
template <std::size_t Chunks, typename... Tests>
[[gnu::always_inline]] inline std::array<std::uint64_t, sizeof...(Tests)> blockMasks(
    const ScanText& text, std::size_t base) {
    static_assert(Chunks >= 1 && Chunks <= 4);
    std::array<std::uint64_t, sizeof...(Tests)> masks{};
    const auto add = [&masks](const ByteChunk& chunk, unsigned shift, unsigned at) {
        std::size_t t = 0;
        ((masks[t++] |= std::uint64_t{Tests::mask(chunk) >> shift} << at), ...);
    };
    for (std::size_t j = 0; j < Chunks; ++j) {
        const std::size_t at = base + 16 * j;
        const auto bit = static_cast<unsigned>(16 * j);
        if (at + 16 <= text.size) {
            add(loadChunk(text.data + at), 0, bit);
        } else if (at < text.size) {
            if (text.size >= 16) {
                // The text's last 16 bytes; those in front of `at` shift out.
                add(loadChunk(text.data + text.size - 16),
                    static_cast<unsigned>(at + 16 - text.size), bit);
            } else {
                unsigned char copy[16] = {};
                std::memcpy(copy, text.data + at, text.size - at);
                add(loadChunk(copy), 0, bit);
            }
            break;
        } else {
            break;
        }
    }
    return masks;
}

// Calls `visit(at)` for each position of the text, in order, whose byte passes `Test` and that
// `keep` keeps, until a visit returns true; returns whether one did. The positions of 64 bytes
// are found at once and taken one by one from a mask: the visits stay independent of each other,
// where a search resumed behind each visit would chain one read after another through a text full
// of such bytes, and there is no library call per position. `keep(base, mask)` receives the mask
// of the 64 bytes from `base` (bit k for byte base + k) and returns the bits to visit; it sees the
// blocks in text order, so it may carry what it has seen from one block to the next.
template <typename Test, typename Keep, typename Visit>
bool forEachPosition(const ScanText& text, Keep&& keep, Visit&& visit) {
    for (std::size_t base = 0; base < text.size; base += 64) {
        for (std::uint64_t mask = keep(base, blockMasks<4, Test>(text, base)[0]); mask != 0;
             mask &= mask - 1) {
            if (visit(base + static_cast<std::size_t>(std::countr_zero(mask)))) {
                return true;
            }
        }
    }
    return false;
}

// forEachPosition keeping every position.
template <typename Test, typename Visit>
bool forEachPosition(const ScanText& text, Visit&& visit) {
    return forEachPosition<Test>(
        text, [](std::size_t, std::uint64_t mask) { return mask; }, visit);
}

}  // namespace quillmere
