// A tiny built-in bitmap font for the address map's legend: 5 x 7 pixel glyphs of the printable
// ASCII characters, so that a map can be labelled without a font library (every other byte is
// drawn as '?'), and 3 x 5 pixel digits, small enough to number the /8 squares of a small map.
// Constant data, safe on any thread. Tested by tests/core/address_map_test.cpp.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillmere {

inline constexpr unsigned kGlyphWidth = 5;
inline constexpr unsigned kGlyphHeight = 7;
// A character's advance: its glyph and one blank column.
inline constexpr unsigned kGlyphAdvance = kGlyphWidth + 1;

// True when the glyph of `c` has its pixel at column `x` (0-4, left to right) of row `y` (0-6,
// top to bottom) set.
[[nodiscard]] bool glyphPixel(char c, unsigned x, unsigned y);

inline constexpr unsigned kDigitWidth = 3;
inline constexpr unsigned kDigitHeight = 5;
inline constexpr unsigned kDigitAdvance = kDigitWidth + 1;

// True when the small glyph of `digit` (0-9) has its pixel at column `x` (0-2) of row `y` (0-4).
[[nodiscard]] bool digitPixel(unsigned digit, unsigned x, unsigned y);

// The width of `text` in pixels at scale 1: its advances without the last blank column.
[[nodiscard]] constexpr unsigned textWidth(std::string_view text) {
    return text.empty() ? 0 : static_cast<unsigned>(text.size()) * kGlyphAdvance - 1;
}

}  // namespace quillmere
