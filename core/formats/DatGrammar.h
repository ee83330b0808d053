// The DAT line grammar (eMule's ipfilter.dat and the lists made for it):
//
//   first - last , level , description      e.g. 001.009.096.105 - 001.009.096.105 , 000 , Org
//   first , last , description
//
// Octets are runs of 1 to 3 digits, zero-padded or not; blanks may stand around every part. The
// level (a run of digits) is optional: "first - last , description" and "first - last" read too.
// The caption is the description without its surrounding blanks; it keeps every comma after the
// ones that end the address part and the level. A line whose first non-blank character is '#',
// or whose first non-blank characters are "//", is a comment. A level of 128 or more means
// "allowed": such a line gives an Allow range and no record. A first address above the last is
// kept as it is written, as the list grammar keeps it.
// Pure functions, safe on any thread. Tested by tests/core/input_format_test.cpp.
#pragma once

#include <string_view>

#include "core/formats/LineGrammar.h"

namespace quillmere {

// Levels from this value up allow their range.
inline constexpr unsigned kDatAllowLevel = 128;

// What follows the two addresses of a DAT line (`text`, blanks in front of it dropped): nothing,
// or ", level , description" (the level only when `levelAllowed`, that is after "first - last")
// or ", description". `read` is false when the text starts otherwise.
struct DatTail {
    bool read = false;
    unsigned level = 0;
    std::string_view description;  // without the blanks in front of it
};

[[nodiscard]] DatTail readDatTail(std::string_view text, bool levelAllowed);

[[nodiscard]] ParsedLine parseDatLine(std::string_view line, std::string_view fileCaption);

}  // namespace quillmere
