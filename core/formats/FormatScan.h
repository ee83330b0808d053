// The small scanning steps that the DAT and CIDR line grammars share: blanks, trimming, and
// whether a text holds something shaped like an IPv4 address. The addresses themselves are read
// by common/DottedAddress.h.
// Pure functions on views, safe on any thread. Tested through tests/core/input_format_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/Address.h"
#include "common/DottedAddress.h"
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
