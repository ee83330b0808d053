// The IPv6 forms of the input formats: how one line of a list becomes an IPv6 entry. Addresses
// are read by parseAddress6 (common/Address6.h): every form of RFC 4291 section 2.2, no zone id.
//
// - `list`: `caption:first-last` and `caption:prefix/len`. The address part is the longest
//   suffix of the line text (without its trailing blanks) that follows a colon and reads as
//   `first-last` or `prefix/len`, blanks allowed after that colon and around the '-'; the caption
//   is everything in front of that colon. So `a:b::1-::2` is the caption "a" and the range
//   b::1-::2, `Net:face:2001:db8::1-2001:db8::2` is the caption "Net" (face:2001:db8::1 reads as
//   an address), and `2001:db8::/32` is the caption "2001" with db8::/32: a list line always
//   has a caption, possibly empty (`:2001:db8::/32`). A prefix keeps its first address as
//   written and ends where the prefix ends, as the IPv4 list reads `x:10.5.6.7/8`.
// - `cidr`: `addr`, `addr/len` (host bits cleared) or `first-last` (blanks around the '-'), an
//   optional `# comment`; the caption is the comment, else the file caption. Lines starting with
//   '#' or ';' are comments.
// - `dat`: `first - last , level , description` and `first , last , description` with IPv6
//   addresses, the level and the caption read as the IPv4 DAT lines read them.
// - `auto`: the comment lines of the automatic format; then a line that the cidr form reads
//   whole is a CIDR line (so a bare address, prefix or range takes the comment or the file
//   caption, and a bare prefix loses its host bits); else the list form; else the DAT form; else
//   `caption:addr`, one address after the colon by the list form's rule.
//
// A prefix length above 128 gives Illegal. A reversed range (first above last) is kept as
// written, as the IPv4 grammars keep it. An IPv4-mapped address (`::ffff:1.2.3.4`) is an IPv6
// address here. Which family a line belongs to is the reader's choice: with both families a
// line that the IPv4 grammar reads stays IPv4. Pure functions, safe on any thread. Tested by
// tests/core/line_grammar6_test.cpp.
#pragma once

#include <string_view>

#include "common/Address6.h"
#include "core/formats/InputFormat.h"
#include "core/formats/LineGrammar.h"

namespace quillmere {

// What one line gives as an IPv6 entry: as ParsedLine, with 128-bit addresses.
struct ParsedLine6 {
    LineKind kind = LineKind::None;
    std::string_view caption;  // a part of the line, or of the file caption
    Address6 first = 0;
    Address6 last = 0;
};

using LineGrammar6 = ParsedLine6 (*)(std::string_view line, std::string_view fileCaption);

[[nodiscard]] ParsedLine6 parseListLine6(std::string_view line, std::string_view fileCaption);
[[nodiscard]] ParsedLine6 parseCidrLine6(std::string_view line, std::string_view fileCaption);
[[nodiscard]] ParsedLine6 parseDatLine6(std::string_view line, std::string_view fileCaption);
[[nodiscard]] ParsedLine6 parseAutoLine6(std::string_view line, std::string_view fileCaption);

// Whether a run of hex digits, colons and dots in `text` is an IPv6 address of at least two
// groups ("2001:db8::/32", "x:2001:db8::1-2001:db8::ff"; "e::" in "Note:: see" is none); a
// colon that ends a caption in front of the address is not part of it. What the verifier and
// the statistics count as a line with an IPv6 address.
[[nodiscard]] bool holdsIpv6Address(std::string_view text);

// The IPv6 grammar of `format`.
[[nodiscard]] LineGrammar6 lineGrammar6(InputFormat format);

}  // namespace quillmere
