// The address map: how much of every /24 of the IPv4 space a merged set of ranges covers, and
// the pictures drawn from that on the Hilbert curve of core/map/HilbertCurve.h.
//
// A map of side 4,096 has one pixel per /24 (the /24 number address >> 8 is its index on the
// curve of order 12); the sides 1,024 and 256 take the curves of order 10 and 8, whose pixels
// are 4 x 4 and 16 x 16 blocks of 16 and 256 consecutive /24s. A grey map's pixel is
// round(255 x covered / addresses in the pixel): 0, black, where nothing is covered, 255 where
// all is. A diff map mixes three colours by the shares of the addresses of a pixel that became
// covered, became free and stayed covered. A legend frames a map, writes the number of each /8
// at its square and lines of text below it.
//
// Pure functions on values, safe on any thread; the drawing of a map asks a RunControl for a stop
// between blocks of pixels. Tested by tests/core/address_map_test.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/RunControl.h"
#include "core/ranges/RangeArithmetic.h"

namespace quillmere {

// The number of /24s in the IPv4 space: 2^24.
inline constexpr std::uint32_t kBlockCount = 1u << 24;
inline constexpr std::uint32_t kBlockSize = 256;

// Coverage of each /24 (index: the /24 number): how many of its 256 addresses are covered, 0 to
// 256. Always kBlockCount entries.
using BlockCoverage = std::vector<std::uint16_t>;

// The coverage of the merged set `merged` (sorted, neither overlapping nor touching, as
// mergedSetOfRanges gives). Each range adds its share to the /24s it touches: the cut ones at its
// ends in part, the ones between in full. Time linear in the number of ranges and of the /24s they
// touch, besides zeroing the array once; never address by address.
[[nodiscard]] BlockCoverage blockCoverage(std::span<const AddressRange> merged);

// The map sides there are: 4,096 (one pixel per /24), 1,024 and 256.
[[nodiscard]] constexpr bool isMapSize(std::uint32_t size) {
    return size == 4096 || size == 1024 || size == 256;
}

// The order of the curve of a map side: 12, 10 or 8.
[[nodiscard]] unsigned mapOrder(std::uint32_t size);

// The number of /24s in one pixel of a map side: 1, 16 or 256.
[[nodiscard]] std::uint32_t blocksPerPixel(std::uint32_t size);

// round(255 x covered / addresses), halves up; `addresses` above 0, `covered` at most that.
[[nodiscard]] constexpr std::uint8_t greyLevel(std::uint64_t covered, std::uint64_t addresses) {
    return static_cast<std::uint8_t>((510 * covered + addresses) / (2 * addresses));
}

using Rgb = std::array<std::uint8_t, 3>;

// A picture, rows from the top, each pixel `channels` bytes (1: grey, 3: red, green, blue).
struct MapImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned channels = 1;
    std::vector<std::uint8_t> pixels;

    [[nodiscard]] std::uint8_t* at(std::uint32_t x, std::uint32_t y) {
        return pixels.data() + (std::size_t{y} * width + x) * channels;
    }
    [[nodiscard]] const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return pixels.data() + (std::size_t{y} * width + x) * channels;
    }
};

// The grey map of `coverage` with side `size` (isMapSize).
// `control` (may be null) is asked between blocks of a million pixels; at a stop request the
// picture is left unfinished, for a caller that throws it away.
[[nodiscard]] MapImage greyMap(const BlockCoverage& coverage, std::uint32_t size,
                               const RunControl* control = nullptr);

// The diff map's colours: of addresses that became covered, became free, stayed covered.
inline constexpr Rgb kBecameBlockedColour = {255, 64, 32};
inline constexpr Rgb kBecameFreeColour = {32, 176, 255};
inline constexpr Rgb kStayedBlockedColour = {96, 96, 96};

// The diff map from the coverage before (`before`), after (`after`) and of the addresses covered
// in both (`both`): for a pixel of n addresses, of which g became covered (after - both), f became
// free (before - both) and k stayed (both), each channel is round((g x blocked + f x free + k x
// stayed) / n) of the three colours' channels; black where nothing is covered before or after.
// Since g + f + k is at most n, no channel passes 255.
[[nodiscard]] MapImage diffMap(const BlockCoverage& before, const BlockCoverage& after,
                               const BlockCoverage& both, std::uint32_t size,
                               const RunControl* control = nullptr);

// One line of a legend: its text and, when `swatch` is set, a square of that colour in front.
struct LegendLine {
    std::string text;
    bool hasSwatch = false;
    Rgb swatch{};
};

// `map` (a map of side 4,096, 1,024 or 256) in a thin frame, in colour: the number of every /8
// drawn at the top left of its square (the /8 borders drawn dark blue where no address is
// covered), and `lines` below the map in the built-in font, each cut with "..." where it is wider
// than the map. Glyphs are scaled by side / 1,024, at least 1.
[[nodiscard]] MapImage withLegend(const MapImage& map, std::span<const LegendLine> lines);

// The key of a grey map: black, mid grey and white swatches, each with what it means.
[[nodiscard]] std::vector<LegendLine> greyKeyLines();

// `lines` alone, drawn as withLegend draws the lines below a map (font, colours, cuts), on the
// frame's colour, `width` pixels wide at glyph scale `scale` (at least 1).
[[nodiscard]] MapImage legendPicture(std::span<const LegendLine> lines, std::uint32_t width,
                                     unsigned scale);

}  // namespace quillmere
