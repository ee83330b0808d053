// The input formats of the export and the verifier: how one line of a list becomes an entry.
//
// - `list`: the list line grammar (core/ListGrammar.h), as the list loader (core/ListLoader.h)
//   reads it; no comment syntax.
// - `dat`: eMule DAT lines (core/DatGrammar.h).
// - `cidr`: one address, prefix or range per line (core/CidrGrammar.h).
// - `auto`: a line whose first non-blank character is '#' or ';', or that starts with "//", is
//   a comment; any other line is tried with the list grammar, then DAT, then CIDR, then as a
//   single address "caption:a.b.c.d"; the first that reads it gives the entry. A prefix that the
//   list grammar reads with no caption (only blanks in front of it) is a CIDR line: its address
//   is taken down to its network, as in `cidr` (10.5.6.7/8 is 10.0.0.0-10.255.255.255); a
//   prefix with a caption keeps the list rule (x:10.5.6.7/8 is 10.5.6.7-10.255.255.255).
// Each format is one row of one table: its name and its line grammar, and the loader of
// core/InputLoader.h and the verifier take the row. Pure functions, safe on any thread.
// Tested by tests/core/input_format_test.cpp.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "common/Address.h"

namespace quillmere {

enum class InputFormat { List, Dat, Cidr, Auto };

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
    Range range = 0;
};

// Reads one line text (a piece up to its first NUL, with its line end). `fileCaption` is the
// caption of entries that carry none of their own (the input file's name without its folder
// and extension, see fileCaptionOf).
using LineGrammar = ParsedLine (*)(std::string_view line, std::string_view fileCaption);

struct InputFormatRow {
    InputFormat format;
    std::string_view name;  // as the option names it
    LineGrammar grammar;
};

// Every input format, the default (`list`) first.
[[nodiscard]] std::span<const InputFormatRow> inputFormats();

// The row of `format`.
[[nodiscard]] const InputFormatRow& inputFormatRow(InputFormat format);

// The format that `name` names ("list", "dat", "cidr", "auto"), or nothing.
[[nodiscard]] std::optional<InputFormat> inputFormatNamed(std::string_view name);

// The file name of `path` without its folder and its last extension ("lists/spam.txt" gives
// "spam"; a name that starts with its only dot keeps it).
[[nodiscard]] std::string_view fileCaptionOf(std::string_view path);

// The list line grammar as a LineGrammar: Record for a matched line with a valid range, Illegal
// for a matched line whose range the loader would refuse, None otherwise.
[[nodiscard]] ParsedLine parseListLine(std::string_view line, std::string_view fileCaption);

// The automatic format's grammar (see above).
[[nodiscard]] ParsedLine parseAutoLine(std::string_view line, std::string_view fileCaption);

}  // namespace quillmere
