#include "common/Address6.h"

#include <array>
#include <bit>

#include "common/DottedAddress.h"
#include "common/Scanner.h"

namespace quillmere {
namespace {

// The dotted IPv4 address that `text` is in full, as inet_pton reads it: four decimal octets of
// at most 255 without leading zeros.
std::optional<std::uint32_t> parseEmbeddedIpv4(std::string_view text) {
    std::uint32_t value = 0;
    std::size_t at = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (at >= text.size() || text[at] != '.') {
                return std::nullopt;
            }
            ++at;
        }
        const std::size_t start = at;
        unsigned number = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3) {
            number = number * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
        }
        const std::size_t digits = at - start;
        if (digits == 0 || number > 255 || (digits > 1 && text[start] == '0')) {
            return std::nullopt;
        }
        value = (value << 8) | number;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    return value;
}

char* writeHexGroup(unsigned group, char* out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const unsigned digit = (group >> shift) & 0xFu;
        if (digit != 0 || started || shift == 0) {
            *out++ = kDigits[digit];
            started = true;
        }
    }
    return out;
}

}  // namespace

std::optional<Address6> parseAddress6(std::string_view text) {
    // The groups before and after the `::` (all of them when there is none), as read.
    std::array<std::uint16_t, 8> head{};
    std::array<std::uint16_t, 8> tail{};
    std::size_t headCount = 0;
    std::size_t tailCount = 0;
    bool compressed = false;
    std::size_t at = 0;

    if (text.starts_with("::")) {
        compressed = true;
        at = 2;
    } else if (text.starts_with(":")) {
        return std::nullopt;
    }
    // Each turn reads one group and the colons after it.
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && text[end] != ':') {
            ++end;
        }
        const std::string_view group = text.substr(at, end - at);
        auto& groups = compressed ? tail : head;
        std::size_t& count = compressed ? tailCount : headCount;
        if (group.find('.') != std::string_view::npos) {
            // A dotted IPv4 address stands for the last two groups and ends the text.
            const auto ipv4 = parseEmbeddedIpv4(group);
            if (!ipv4 || end != text.size() || headCount + tailCount + 2 > 8) {
                return std::nullopt;
            }
            groups[count++] = static_cast<std::uint16_t>(*ipv4 >> 16);
            groups[count++] = static_cast<std::uint16_t>(*ipv4);
            at = end;
            break;
        }
        if (group.empty() || group.size() > 4) {
            return std::nullopt;
        }
        unsigned value = 0;
        for (const char c : group) {
            const int digit = hexDigitValue(c);
            if (digit < 0) {
                return std::nullopt;
            }
            value = value * 16 + static_cast<unsigned>(digit);
        }
        if (headCount + tailCount == 8) {
            return std::nullopt;
        }
        groups[count++] = static_cast<std::uint16_t>(value);
        if (end == text.size()) {
            at = end;
            break;
        }
        // A colon follows the group: a second one is the `::`, and the text may end after it.
        at = end + 1;
        if (at < text.size() && text[at] == ':') {
            if (compressed) {
                return std::nullopt;
            }
            compressed = true;
            ++at;
        } else if (at == text.size()) {
            return std::nullopt;  // a lone trailing colon
        }
    }
    const std::size_t total = headCount + tailCount;
    if (compressed ? total > 7 : total != 8) {
        return std::nullopt;
    }
    Address6 address = 0;
    for (std::size_t i = 0; i < headCount; ++i) {
        address = (address << 16) | head[i];
    }
    // With no group before the `::` the address is still 0, and a shift by 128 would be undefined.
    if (headCount != 0) {
        address <<= 16 * (8 - headCount);
    }
    for (std::size_t i = 0; i < tailCount; ++i) {
        address |= Address6{tail[i]} << (16 * (tailCount - 1 - i));
    }
    return address;
}

std::size_t formatAddress6(Address6 address, char* out) {
    std::array<unsigned, 8> groups{};
    for (int i = 0; i < 8; ++i) {
        groups[static_cast<std::size_t>(i)] =
            static_cast<unsigned>(address >> (16 * (7 - i))) & 0xFFFFu;
    }
    // The longest run of at least two zero groups, the first of equal ones.
    int bestBase = -1;
    int bestLength = 0;
    for (int i = 0; i < 8;) {
        if (groups[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[static_cast<std::size_t>(j)] == 0) {
            ++j;
        }
        if (j - i > bestLength) {
            bestBase = i;
            bestLength = j - i;
        }
        i = j;
    }
    if (bestLength < 2) {
        bestBase = -1;
    }
    char* const start = out;
    for (int i = 0; i < 8; ++i) {
        if (bestBase >= 0 && i >= bestBase && i < bestBase + bestLength) {
            if (i == bestBase) {
                *out++ = ':';
            }
            continue;
        }
        if (i != 0) {
            *out++ = ':';
        }
        if (i == 6 && bestBase == 0 &&
            (bestLength == 6 || (bestLength == 5 && groups[5] == 0xFFFFu))) {
            // "::ffff:" and the address end 23 bytes in, within the room of the longest text.
            out = writeDottedAddress(out, static_cast<Address>(address));
            return static_cast<std::size_t>(out - start);
        }
        out = writeHexGroup(groups[static_cast<std::size_t>(i)], out);
    }
    if (bestBase >= 0 && bestBase + bestLength == 8) {
        *out++ = ':';
    }
    return static_cast<std::size_t>(out - start);
}

std::string address6Text(Address6 address) {
    std::array<char, kMaxAddress6Text> text{};
    return std::string(text.data(), formatAddress6(address, text.data()));
}

Address6 prefixFirst6(Address6 address, unsigned length) {
    if (length == 0) {
        return 0;
    }
    return address & (kLastAddress6 << (128 - length));
}

Address6 prefixLast6(Address6 address, unsigned length) {
    if (length == 0) {
        return kLastAddress6;
    }
    if (length >= 128) {
        return address;
    }
    return address | (kLastAddress6 >> length);
}

std::vector<Prefix6> prefixesOfRange6(Address6 first, Address6 last) {
    std::vector<Prefix6> prefixes;
    while (true) {
        // The largest block that starts at `first` (its alignment) and ends by `last`.
        unsigned hostBits = 128;
        if (first != 0) {
            const auto low = static_cast<std::uint64_t>(first);
            hostBits = low != 0 ? static_cast<unsigned>(std::countr_zero(low))
                                : 64 + static_cast<unsigned>(std::countr_zero(
                                           static_cast<std::uint64_t>(first >> 64)));
        }
        while (hostBits > 0 && prefixLast6(first, 128 - hostBits) > last) {
            --hostBits;
        }
        prefixes.push_back({first, 128 - hostBits});
        const Address6 end = prefixLast6(first, 128 - hostBits);
        if (end >= last) {
            return prefixes;
        }
        first = end + 1;
    }
}

}  // namespace quillmere
