// Dotted IPv4 addresses, "a.b.c.d": the one place that writes their text and reads it, for every
// output, command and grammar.
//
// Written: each octet in decimal without leading zeros ("10.0.0.1"), byte for byte what
// "%u.%u.%u.%u" gives, or zero-padded to three digits as DAT lists have them ("010.000.000.001").
// Read: four runs of 1 to 3 decimal digits joined by '.', leading zeros allowed ("010.0.0.1"
// is 10.0.0.1); a run of 4 digits is no octet. The writer copies each octet's text from a table
// four bytes at a time, with no division and no branch on the octet's length, since the list
// writer formats two addresses per line. Pure functions, safe on any thread. Tested by
// tests/common/dotted_address_test.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/Address.h"
#include "common/Scanner.h"

namespace quillmere {

// The longest text, "255.255.255.255", and the room that writeDottedAddress needs.
inline constexpr std::size_t kDottedAddressLength = 15;
inline constexpr std::size_t kDottedAddressRoom = kDottedAddressLength + 1;

namespace dotted_detail {

// The decimal text of each octet value in the first bytes of four, its length in the last: a
// copy of all four and a step of the length writes an octet.
struct OctetTexts {
    char text[256][4];
    constexpr OctetTexts() : text() {
        for (unsigned v = 0; v < 256; ++v) {
            char* t = text[v];
            const unsigned length = v >= 100 ? 3 : v >= 10 ? 2 : 1;
            unsigned rest = v;
            for (unsigned i = length; i > 0; --i) {
                t[i - 1] = static_cast<char>('0' + rest % 10);
                rest /= 10;
            }
            t[3] = static_cast<char>(length);
        }
    }
};
inline constexpr OctetTexts kOctetTexts;

inline char* writeOctet(char* out, unsigned octet) {
    const char* t = kOctetTexts.text[octet & 0xFFu];
    std::memcpy(out, t, 4);
    return out + static_cast<unsigned char>(t[3]);
}

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace dotted_detail

// Writes "a.b.c.d" at `out`, which has room for kDottedAddressRoom bytes; returns the text's end.
// Up to three bytes after that end, within the room, may be overwritten.
inline char* writeDottedAddress(char* out, Address address) {
    out = dotted_detail::writeOctet(out, address >> 24);
    *out++ = '.';
    out = dotted_detail::writeOctet(out, address >> 16);
    *out++ = '.';
    out = dotted_detail::writeOctet(out, address >> 8);
    *out++ = '.';
    return dotted_detail::writeOctet(out, address);
}

inline void appendDottedAddress(std::string& out, Address address) {
    char text[kDottedAddressRoom];
    out.append(text, writeDottedAddress(text, address));
}

[[nodiscard]] inline std::string dottedAddress(Address address) {
    std::string text;
    appendDottedAddress(text, address);
    return text;
}

// Writes "aaa.bbb.ccc.ddd", every octet as three digits, at `out` (room for
// kDottedAddressLength bytes); returns its end, out + kDottedAddressLength.
inline char* writePaddedDottedAddress(char* out, Address address) {
    for (int i = 0; i < 4; ++i) {
        const unsigned octet = (address >> (24 - 8 * i)) & 0xFFu;
        out[4 * i] = static_cast<char>('0' + octet / 100);
        out[4 * i + 1] = static_cast<char>('0' + octet / 10 % 10);
        out[4 * i + 2] = static_cast<char>('0' + octet % 10);
        if (i < 3) {
            out[4 * i + 3] = '.';
        }
    }
    return out + kDottedAddressLength;
}

// An address read at the front of a text.
struct DottedRead {
    Address address = 0;     // each octet taken modulo 256 when it is above 255
    bool legal = true;       // false when an octet is above 255
    std::size_t length = 0;  // characters taken
};

// Reads "a.b.c.d" at the front of `text`, and no digit or '.' digit right after it (a longer run
// is not this address). Nothing when the text does not start so.
constexpr std::optional<DottedRead> readDottedAddress(std::string_view text) {
    DottedRead result;
    std::size_t i = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (i >= text.size() || text[i] != '.') {
                return std::nullopt;
            }
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && dotted_detail::isDigit(text[i]) && i - start < 4) {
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
    if (i + 1 < text.size() && text[i] == '.' && dotted_detail::isDigit(text[i + 1])) {
        return std::nullopt;
    }
    result.length = i;
    return result;
}

// The address that the whole of `text` is, every octet at most 255; nothing otherwise.
constexpr std::optional<Address> parseDottedAddress(std::string_view text) {
    const std::optional<DottedRead> read = readDottedAddress(text);
    if (!read || !read->legal || read->length != text.size()) {
        return std::nullopt;
    }
    return read->address;
}

// Whether `text` holds a dotted address anywhere, every octet at most 255, with neither a digit
// nor a '.' right before or after it: what a user most likely meant as an entry.
constexpr bool holdsDottedAddress(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!dotted_detail::isDigit(text[at]) ||
            (at > 0 && (dotted_detail::isDigit(text[at - 1]) || text[at - 1] == '.'))) {
            continue;
        }
        const std::optional<DottedRead> read = readDottedAddress(text.substr(at));
        if (read && read->legal &&
            (at + read->length == text.size() || text[at + read->length] != '.')) {
            return true;
        }
    }
    return false;
}

}  // namespace quillmere
