// The input formats of the export and the verifier: how one line of a list becomes an entry.
//
// - `list`: the list line grammar (core/formats/ListGrammar.h), as the list loader
//   (core/store/ListLoader.h) reads it; no comment syntax.
// - `dat`: eMule DAT lines (core/formats/DatGrammar.h).
// - `cidr`: one address, prefix or range per line (core/formats/CidrGrammar.h).
// - `auto`: a line whose first non-blank character is '#' or ';', or that starts with "//", is
//   a comment; any other line is tried with the list grammar, then DAT, then CIDR, then as a
//   single address "caption:a.b.c.d"; the first that reads it gives the entry. A prefix that the
//   list grammar reads with no caption (only blanks in front of it) is a CIDR line: its address
//   is taken down to its network, as in `cidr` (10.5.6.7/8 is 10.0.0.0-10.255.255.255); a
//   prefix with a caption keeps the list rule (x:10.5.6.7/8 is 10.5.6.7-10.255.255.255).
// Each format is one row of one table: its name and its line grammar, and the entry reader
// (core/formats/EntryReader.h, which every command reads its inputs with) and the verifier take
// the row. Pure functions, safe on any thread.
// Tested by tests/core/input_format_test.cpp.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/formats/LineGrammar.h"

namespace quillmere {

enum class InputFormat { List, Dat, Cidr, Auto };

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
