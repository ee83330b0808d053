// The CIDR line grammar, as firewall lists and FireHOL iprange write them: per line one of
//
//   a.b.c.d            one address
//   a.b.c.d/n          a prefix (n from 0 to 32); the address is taken down to its network, as
//                      iprange reads it (10.1.2.3/8 is 10.0.0.0-10.255.255.255)
//   a.b.c.d-e.f.g.h    a range, blanks allowed around the '-'
//
// each optionally followed by a '#' comment. Blanks may stand before and after. A line whose
// first non-blank character is '#' or ';' is a comment. The caption is the line's comment
// without its surrounding blanks when it has a non-empty one, else the file caption.
//
// `parseSingleAddressLine` reads "caption:a.b.c.d" (blanks allowed around the address), the
// single-address form of block lists, as the range a.b.c.d-a.b.c.d with the caption in front of
// the colon (as the list grammar's caption: the text before the colon that precedes the address).
// Pure functions, safe on any thread. Tested by tests/core/input_format_test.cpp.
#pragma once

#include <string_view>

#include "core/formats/LineGrammar.h"

namespace quillmere {

[[nodiscard]] ParsedLine parseCidrLine(std::string_view line, std::string_view fileCaption);

[[nodiscard]] ParsedLine parseSingleAddressLine(std::string_view line,
                                                std::string_view fileCaption);

}  // namespace quillmere
