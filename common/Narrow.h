// Conversions between the UTF-16 texts of the window and the jobs' results, and the narrow
// strings in which paths are opened and captions are compared.
//
// The narrow encoding is the file names' own bytes, which on Linux are UTF-8 text. Arguments and
// file names are bytes that need not be valid UTF-8: `fromNarrowBytes` decodes UTF-8 and turns
// each byte of an invalid sequence into U+DC80 + that byte, and `toNarrowString` maps those code
// units back, so that every file name round-trips. Pure functions, safe on any thread.
// Tested by tests/common/common_test.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// UTF-16 → narrow (UTF-8) bytes. U+DC80..U+DCFF become the single bytes 0x80..0xFF. Fails (no
// value) for any other lone surrogate and for U+0000, which a NUL-terminated path cannot hold:
// keeping only the part before it would open another file than the one named.
[[nodiscard]] std::optional<std::string> toNarrowString(std::u16string_view text);

// Narrow bytes → UTF-16, strict UTF-8 (no overlong forms, no encoded surrogates, nothing above
// U+10FFFF); each byte that is not part of a valid sequence becomes U+DC80 + byte.
[[nodiscard]] std::u16string fromNarrowBytes(std::string_view bytes);

// UTF-16 → bytes for a terminal or a log: as `toNarrowString`, but lone surrogates outside
// U+DC80..U+DCFF become U+FFFD and U+0000 stays, so it never fails.
[[nodiscard]] std::string toDisplayBytes(std::u16string_view text);

}  // namespace quillmere
