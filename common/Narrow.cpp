/*
 * Converts text between UTF-16 and UTF-8 in a single forward pass each way, keeping no state
 * between calls. Both outgoing conversions run through one loop, encode, and differ only in
 * whether a unit it cannot represent ends the call or is replaced. The way in writes undecodable
 * bytes as single low surrogates, which that loop turns back into the same bytes.
 */
#include "common/Narrow.h"

namespace quillmere {
namespace {

// Checks nothing itself: encode never passes a surrogate or a value above U+10FFFF. U+20AC, for
// instance, takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Shared walk of the two UTF-16 → bytes conversions; `strict` selects the failing one.
std::optional<std::string> encode(std::u16string_view text, bool strict) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // The pair test must come first: in D83D DC80 the second unit is half of U+1F480, not the
        // raw byte 0x80.
        if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            const char32_t c = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            appendUtf8(out, c);
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out.push_back(static_cast<char>(u - 0xDC00));
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            if (strict) {
                return std::nullopt;
            }
            appendUtf8(out, 0xFFFD);
        } else if (u == 0 && strict) {
            return std::nullopt;
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> toNarrowString(std::u16string_view text) { return encode(text, true); }

// Dereferencing is sound because encode returns no value only when strict is set.
std::string toDisplayBytes(std::u16string_view text) { return *encode(text, false); }

std::u16string fromNarrowBytes(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    // Where char is signed, bytes from 0x80 up would be negative and miss the range tests below.
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char b = byteAt(i);
        std::size_t length = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2, c = b & 0x1Fu, minimum = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, c = b & 0x0Fu, minimum = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4, c = b & 0x07u, minimum = 0x10000;
        }
        // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF left length at 0 and fail here. The size test
        // keeps byteAt inside the text when the end cuts a sequence.
        bool valid = length != 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char t = byteAt(i + k);
            valid = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3Fu);
        }
        // Overlong forms, encoded surrogates and values past U+10FFFF are not UTF-8.
        valid = valid && c >= minimum && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (!valid) {
            // Only the lead byte is consumed, so the bytes after it are tried afresh: E2 82 41
            // becomes DCE2, DC82 and 'A'. ASCII never gets here, so the unit is at least U+DC80.
            out.push_back(static_cast<char16_t>(0xDC00 + b));
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += length;
    }
    return out;
}

}  // namespace quillmere
