// What one line of an input gives, and the signature of every input format's line grammar: the
// types the grammars (core/formats/ListGrammar.h, DatGrammar.h, CidrGrammar.h) return and the
// format table (core/formats/InputFormat.h) holds. Plain values, safe on any thread.
#pragma once

#include <string_view>

#include "common/Address.h"

namespace quillmere {

// What one line gives.
enum class LineKind {
    None,     // not an entry of this format
    Comment,  // a comment line of this format: no entry, and nothing to report
    Record,   // an entry: `caption` and `range`
    Allow,    // an allowed range (DAT level of 128 or more): `range`, no record
    Illegal,  // shaped as an entry, but an octet above 255 or a prefix length above 32
};

struct ParsedLine {
    LineKind kind = LineKind::None;
    std::string_view caption;  // a part of the line, or of the file caption
    PackedRange range = 0;
};

// Reads one line text (a piece up to its first NUL, with its line end). `fileCaption` is the
// caption of entries that carry none of their own (the input file's name without its folder
// and extension, see fileCaptionOf).
using LineGrammar = ParsedLine (*)(std::string_view line, std::string_view fileCaption);

}  // namespace quillmere
