// IPv4 addresses and ranges, and the digit-run reader that both line grammars share.
//
// An address is an unsigned 32-bit number in host order: a.b.c.d is a*2^24 + b*2^16 + c*2^8 + d.
// A range packs first (upper 32 bits) and last (lower 32 bits) into one unsigned 64-bit number,
// so that comparing ranges is comparing numbers. A range of 0 marks a dropped record.
// Pure functions, safe on any thread. Tested by tests/common/common_test.cpp.
#pragma once

#include <cstdint>

namespace quillmere {

using Address = std::uint32_t;
using Range = std::uint64_t;

constexpr Address makeAddress(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (Address{a & 0xFFu} << 24) | (Address{b & 0xFFu} << 16) | (Address{c & 0xFFu} << 8) |
           Address{d & 0xFFu};
}

constexpr Range makeRange(Address first, Address last) {
    return (Range{first} << 32) | Range{last};
}

constexpr Address rangeFirst(Range range) { return static_cast<Address>(range >> 32); }

constexpr Address rangeLast(Range range) { return static_cast<Address>(range); }

// Value of the digit run [first, last): a run of 1, 2 or 3 characters gives its decimal value,
// each digit counted by the low four bits of its character code; any other length, the empty run
// included, gives 256, which is never an octet.
constexpr unsigned digitRunValue(const char* first, const char* last) {
    const auto length = last - first;
    if (length < 1 || length > 3) {
        return 256;
    }
    unsigned value = 0;
    for (const char* p = first; p != last; ++p) {
        value = value * 10 + (static_cast<unsigned char>(*p) & 0x0Fu);
    }
    return value;
}

}  // namespace quillmere
