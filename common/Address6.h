// IPv6 addresses as numbers and as text: reading every form of RFC 4291 section 2.2, writing the
// canonical form of RFC 5952, and the prefixes of an address range.
//
// An address is an unsigned 128-bit number: 2001:db8::1 is 0x20010db8 << 96 | 1. Reading takes
// the preferred form (eight groups of one to four hex digits, either case), one `::` for a run
// of zero groups, and a dotted IPv4 address in place of the last two groups; it refuses a zone id
// (`fe80::1%eth0`), a group of five digits, a second `::`, a lone leading or trailing colon, and
// an embedded IPv4 octet over 255 or with a leading zero (as inet_pton does). Writing gives lower
// case without leading zeros, the longest run of two or more zero groups (the first of equal
// runs) as `::`, and the last 32 bits dotted where the first 80 bits are zero and the next 16
// are 0 or ffff (IPv4-compatible and IPv4-mapped addresses, as glibc's inet_ntop writes them,
// netaddr too): `::ffff:1.2.3.4`, `::1.2.3.4`, but `::1` and `::102`.
// Pure functions, safe on any thread. Tested by tests/common/address6_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// GCC and clang's 128-bit integer; `__extension__` keeps -Wpedantic quiet about it.
__extension__ using Address6 = unsigned __int128;

// The longest text formatAddress6 writes: eight groups of four digits and seven colons.
inline constexpr std::size_t kMaxAddress6Text = 39;

// The largest address, ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff.
inline constexpr Address6 kLastAddress6 = ~Address6{0};

// The address that `text` (all of it, no blanks) writes, or nothing when it is no IPv6 address.
[[nodiscard]] std::optional<Address6> parseAddress6(std::string_view text);

// Writes the canonical text of `address` to `out`, which has room for kMaxAddress6Text bytes,
// and returns its length.
std::size_t formatAddress6(Address6 address, char* out);

// The canonical text of `address`.
[[nodiscard]] std::string address6Text(Address6 address);

// An address with a prefix length: the block of 2^(128 - length) addresses from `base`.
struct Prefix6 {
    Address6 base = 0;
    unsigned length = 0;  // 0..128
};

// The first and last address of the block of `length` (at most 128) bits that holds `address`:
// the host bits cleared and set.
[[nodiscard]] Address6 prefixFirst6(Address6 address, unsigned length);
[[nodiscard]] Address6 prefixLast6(Address6 address, unsigned length);

// The fewest prefixes that cover first..last exactly (first <= last), in address order: at most
// 254 of them.
[[nodiscard]] std::vector<Prefix6> prefixesOfRange6(Address6 first, Address6 last);

}  // namespace quillmere
