// IPv4 addresses and ranges.
//
// An address is an unsigned 32-bit number in host order: a.b.c.d is a*2^24 + b*2^16 + c*2^8 + d.
// A `PackedRange` packs first (upper 32 bits) and last (lower 32 bits) into one unsigned 64-bit
// number, so that comparing ranges is comparing numbers (`AddressRange`, core/ranges, is the same
// range as two addresses). A range of 0 marks a dropped record.
// Pure functions, safe on any thread. Tested by tests/common/common_test.cpp.
#pragma once

#include <cstdint>

namespace quillmere {

using Address = std::uint32_t;
using PackedRange = std::uint64_t;

constexpr Address makeAddress(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (Address{a & 0xFFu} << 24) | (Address{b & 0xFFu} << 16) | (Address{c & 0xFFu} << 8) |
           Address{d & 0xFFu};
}

constexpr PackedRange makeRange(Address first, Address last) {
    return (PackedRange{first} << 32) | PackedRange{last};
}

constexpr Address rangeFirst(PackedRange range) { return static_cast<Address>(range >> 32); }

constexpr Address rangeLast(PackedRange range) { return static_cast<Address>(range); }

}  // namespace quillmere
