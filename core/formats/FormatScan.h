// The small scanning steps that the DAT and CIDR line grammars share: blanks, trimming, and
// dotted IPv4 addresses of four runs of 1 to 3 digits (leading zeros allowed, decimal).
// Pure functions on views, safe on any thread. Tested through tests/core/input_format_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/Address.h"
#include "common/Scanner.h"

namespace quillmere::scan {

// The classes of common/Scanner.h, one character at a time.
constexpr bool inClass(char c, std::uint8_t classes) {
    return (kCharClasses[static_cast<unsigned char>(c)] & classes) != 0;
}

// White space of the C locale: blanks and the line-break characters.
constexpr bool isSpace(char c) { return inClass(c, kSpace); }

constexpr bool isDigit(char c) { return inClass(c, kDigit); }

// The line up to its first line-break character (CR, LF or FF): as in the list grammar, what
// follows a line break is not examined.
constexpr std::string_view lineText(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (inClass(line[i], kBreak)) {
            return line.substr(0, i);
        }
    }
    return line;
}

constexpr std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

constexpr std::string_view trimFront(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

// A dotted address at the front of `text`.
struct Dotted {
    Address address = 0;
    bool legal = true;     // false when an octet is above 255
    std::size_t length = 0;  // characters taken
};

// Reads "a.b.c.d" at the front of `text`, each octet 1 to 3 digits, and no digit or '.' digit
// right after it (a longer run is not this address). Nothing when the text does not start so.
constexpr std::optional<Dotted> readDotted(std::string_view text) {
    Dotted result;
    std::size_t i = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (i >= text.size() || text[i] != '.') {
                return std::nullopt;
            }
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && isDigit(text[i]) && i - start < 4) {
            ++i;
        }
        const std::size_t digits = i - start;
        if (digits == 0 || digits > 3) {
            return std::nullopt;
        }
        const unsigned value = digitRunValue(text.data() + start, text.data() + i);
        if (value > 255) {
            result.legal = false;
        }
        result.address = (result.address << 8) | (value & 0xFFu);
    }
    if (i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1])) {
        return std::nullopt;
    }
    result.length = i;
    return result;
}

// Whether `text` holds anything shaped like an IPv4 address: four runs of digits joined by
// single dots.
constexpr bool holdsAddressToken(std::string_view text) {
    int groups = 0;
    bool inDigits = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            if (!inDigits) {
                inDigits = true;
                ++groups;
                if (groups == 4) {
                    return true;
                }
            }
        } else if (c == '.' && inDigits && i + 1 < text.size() && isDigit(text[i + 1])) {
            inDigits = false;
        } else {
            inDigits = false;
            groups = 0;
        }
    }
    return false;
}

}  // namespace quillmere::scan
