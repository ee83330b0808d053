/*
 * Turns sets of address ranges into pictures. blockCoverage counts the covered addresses of each
 * /24, greyMap and diffMap add those counts up over the run of /24s behind a pixel, and
 * hilbertPoint says where the pixel goes. withLegend copies a finished map into a larger colour
 * picture and draws the frame, the borders, the numbers and the text through Canvas, which cuts
 * off what falls outside. Later drawing covers earlier drawing, so the order of the calls there
 * matters. No state is kept between calls.
 */
#include "core/map/AddressMap.h"

#include <algorithm>
#include <string_view>

#include "core/map/BitmapFont.h"
#include "core/map/HilbertCurve.h"

namespace quillmere {
namespace {

// The covered addresses of pixel `cell`: the sum over its run of consecutive /24s.
std::uint64_t pixelCoverage(const BlockCoverage& coverage, std::uint32_t cell,
                            std::uint32_t perPixel) {
    // At side 1,024 a pixel has 16 blocks, so cell 3 reads the /24s 48 to 63. The product is taken
    // as size_t, and for the three map sides the last cell's run ends exactly at kBlockCount.
    const std::uint16_t* run = coverage.data() + std::size_t{cell} * perPixel;
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < perPixel; ++i) {
        sum += run[i];
    }
    return sum;
}

// The share of the pixel that is in none of the three groups adds nothing and so darkens it. With
// 256 addresses, 128 gained and 128 kept, red is 128 x 255 + 128 x 96 = 44,928, and (89,856 + 256)
// / 512 = 176, the half of 175.5 rounded up.
std::uint8_t mixChannel(std::size_t channel, std::uint64_t gained, std::uint64_t freed,
                        std::uint64_t kept, std::uint64_t addresses) {
    const std::uint64_t weighted = gained * kBecameBlockedColour[channel] +
                                   freed * kBecameFreeColour[channel] +
                                   kept * kStayedBlockedColour[channel];
    // round(weighted / addresses), halves up, as greyLevel.
    return static_cast<std::uint8_t>((2 * weighted + addresses) / (2 * addresses));
}

// Drawing on a colour picture, clipped to it.
struct Canvas {
    // Borrowed, so the picture must outlive the canvas. It must have three channels and its full
    // size already, as fill writes three bytes a pixel.
    MapImage& image;

    // The coordinates are signed and wide so that a rectangle may start left of or above the
    // picture, or end beyond it, and lose just the part outside.
    void fill(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height,
              Rgb colour) {
        const std::int64_t x0 = std::max<std::int64_t>(left, 0);
        const std::int64_t y0 = std::max<std::int64_t>(top, 0);
        const std::int64_t x1 = std::min<std::int64_t>(left + width, image.width);
        const std::int64_t y1 = std::min<std::int64_t>(top + height, image.height);
        // Nothing is left after clipping. Leaving here also keeps the casts below from seeing a
        // negative number and at() from pointing outside the pixels.
        if (x0 >= x1 || y0 >= y1) {
            return;
        }
        // The first row pixel by pixel, the others copied from it.
        const auto column = static_cast<std::uint32_t>(x0);
        std::uint8_t* first = image.at(column, static_cast<std::uint32_t>(y0));
        const auto rowBytes = static_cast<std::size_t>(x1 - x0) * 3;
        for (std::size_t i = 0; i < rowBytes; i += 3) {
            std::copy(colour.begin(), colour.end(), first + i);
        }
        for (std::int64_t y = y0 + 1; y < y1; ++y) {
            std::copy_n(first, rowBytes, image.at(column, static_cast<std::uint32_t>(y)));
        }
    }

    // Each set glyph pixel becomes a square of `scale` by `scale`; the unset ones are skipped, so
    // the background shows through.
    void text(std::string_view line, std::int64_t left, std::int64_t top, unsigned scale,
              Rgb colour) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            const std::int64_t glyphLeft =
                left + static_cast<std::int64_t>(i * kGlyphAdvance * scale);
            for (unsigned y = 0; y < kGlyphHeight; ++y) {
                for (unsigned x = 0; x < kGlyphWidth; ++x) {
                    if (glyphPixel(line[i], x, y)) {
                        fill(glyphLeft + x * scale, top + y * scale, scale, scale, colour);
                    }
                }
            }
        }
    }

    // A number in the small digits, `outline` around each of its pixels, `colour` on them.
    void number(unsigned value, std::int64_t left, std::int64_t top, unsigned scale, Rgb colour,
                Rgb outline) {
        const std::string digits = std::to_string(value);
        // All outlines are drawn before any digit. An outline reaches one scaled pixel beyond its
        // own, so in a single pass it would paint over the coloured pixels drawn just before it.
        for (const int pass : {0, 1}) {
            for (std::size_t i = 0; i < digits.size(); ++i) {
                const auto digit = static_cast<unsigned>(digits[i] - '0');
                const std::int64_t digitLeft =
                    left + static_cast<std::int64_t>(i * kDigitAdvance * scale);
                for (unsigned y = 0; y < kDigitHeight; ++y) {
                    for (unsigned x = 0; x < kDigitWidth; ++x) {
                        if (!digitPixel(digit, x, y)) {
                            continue;
                        }
                        const std::int64_t px = digitLeft + x * scale;
                        const std::int64_t py = top + y * scale;
                        if (pass == 0) {
                            // The 3 x 3 block has the digit pixel at its centre: at scale 2, a
                            // pixel at 20 gets its outline from 18 to 23, and the second pass
                            // colours 20 and 21.
                            fill(px - scale, py - scale, 3 * scale, 3 * scale, outline);
                        } else {
                            fill(px, py, scale, scale, colour);
                        }
                    }
                }
            }
        }
    }
};

constexpr Rgb kFrameColour = {32, 32, 32};
constexpr Rgb kFrameLineColour = {140, 140, 140};
// Takes the place of black map pixels only, so it must differ from black to be seen.
constexpr Rgb kGridColour = {0, 0, 110};
constexpr Rgb kNumberColour = {255, 214, 0};
constexpr Rgb kNumberOutline = {0, 0, 0};
constexpr Rgb kTextColour = {230, 230, 230};

// `lines` one below the other from (left, top), each within `room` pixels, cut with "..." where
// it is wider; a swatch takes two characters' room in front of its text.
void drawLegendLines(Canvas& canvas, std::span<const LegendLine> lines, std::int64_t left0,
                     std::int64_t top0, std::uint32_t roomPixels, unsigned scale) {
    // withLegend and legendPicture reckon the same line height to size their pictures; a change
    // here must be made there too, or the last lines are clipped.
    const std::uint32_t lineHeight = (kGlyphHeight + 4) * scale;
    const std::uint32_t advance = kGlyphAdvance * scale;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LegendLine& line = lines[i];
        // The four spare rows of a line are split: two above the glyphs, two below.
        const std::int64_t top = top0 + static_cast<std::int64_t>(i * lineHeight) + 2 * scale;
        std::int64_t left = left0;
        // From here on the room is counted in whole characters, not pixels.
        std::uint32_t room = roomPixels / advance;
        if (line.hasSwatch) {
            canvas.fill(left, top, kGlyphHeight * scale, kGlyphHeight * scale, line.swatch);
            left += 2 * advance;
            // The test keeps the unsigned subtraction from wrapping to a huge room.
            room = room > 2 ? room - 2 : 0;
        }
        std::string_view text = line.text;
        std::string cut;
        if (text.size() > room) {
            // With room for 10, a text of 25 characters keeps 7 and gets the three dots. With room
            // for 3 or fewer, the dots stand alone.
            cut = std::string(text.substr(0, room > 3 ? room - 3 : 0)) + "...";
            // `cut` is declared outside this block because `text` is a view into it until the line
            // is drawn.
            text = cut;
        }
        canvas.text(text, left, top, scale, kTextColour);
    }
}

}  // namespace

// The range 10 to 700 reaches the /24s 0 to 2: the first gets 256 - 10 = 246, the second 256, the
// last 188 + 1 = 189, together the 691 addresses of the range.
BlockCoverage blockCoverage(std::span<const AddressRange> merged) {
    BlockCoverage coverage(kBlockCount, 0);
    for (const AddressRange& range : merged) {
        const std::uint32_t firstBlock = range.first >> 8;
        const std::uint32_t lastBlock = range.last >> 8;
        // The ranges of a merged set are disjoint, so adding never passes 256 in one /24.
        if (firstBlock == lastBlock) {
            // A range inside one /24 must be handled apart: the two end steps below would both
            // count it.
            coverage[firstBlock] =
                static_cast<std::uint16_t>(coverage[firstBlock] + (range.last - range.first + 1));
            continue;
        }
        coverage[firstBlock] =
            static_cast<std::uint16_t>(coverage[firstBlock] + (kBlockSize - (range.first & 0xFFu)));
        // These /24s lie wholly inside the range, and no other range of a disjoint set reaches
        // them, so they are set rather than added to. For neighbouring end blocks the span is
        // empty.
        std::fill(coverage.begin() + firstBlock + 1, coverage.begin() + lastBlock,
                  static_cast<std::uint16_t>(kBlockSize));
        coverage[lastBlock] =
            static_cast<std::uint16_t>(coverage[lastBlock] + ((range.last & 0xFFu) + 1));
    }
    return coverage;
}

// Finds the smallest order whose side 2^order is not below `size`: 1,024 gives 10.
unsigned mapOrder(std::uint32_t size) {
    unsigned order = 0;
    while ((1u << order) < size) {
        ++order;
    }
    return order;
}

// A map of side 4,096 is drawn in about a tenth of a second: a stop is asked 16 times on the way.
constexpr std::uint32_t kCellsBetweenStopChecks = 1u << 20;

// `size` must be a map side, since it is a divisor: 4,096 / 1,024 = 4 /24s along each side, 16 in
// the pixel.
std::uint32_t blocksPerPixel(std::uint32_t size) {
    const std::uint32_t perSide = kMapSide / size;
    return perSide * perSide;
}

MapImage greyMap(const BlockCoverage& coverage, std::uint32_t size, const RunControl* control) {
    const unsigned order = mapOrder(size);
    const std::uint32_t perPixel = blocksPerPixel(size);
    const std::uint64_t addresses = std::uint64_t{perPixel} * kBlockSize;
    MapImage image{size, size, 1, std::vector<std::uint8_t>(std::size_t{size} * size, 0)};
    const std::uint32_t cells = size * size;
    for (std::uint32_t cell = 0; cell < cells; ++cell) {
        // The test also holds for cell 0, so a stop asked for beforehand leaves the picture black.
        // The sides 1,024 and 256 have no more than 2^20 cells and ask just this once.
        if (cell % kCellsBetweenStopChecks == 0 && stopRequested(control)) {
            break;
        }
        const std::uint64_t covered = pixelCoverage(coverage, cell, perPixel);
        // Most of a map is black, which the picture already is.
        if (covered == 0) {
            // Saves working out the curve point, too.
            continue;
        }
        const MapPoint p = hilbertPoint(order, cell);
        *image.at(p.x, p.y) = greyLevel(covered, addresses);
    }
    return image;
}

// `both` must be the coverage of the addresses common to `before` and `after`. Then `kept` exceeds
// neither `was` nor `now`, and the subtractions below cannot wrap.
MapImage diffMap(const BlockCoverage& before, const BlockCoverage& after, const BlockCoverage& both,
                 std::uint32_t size, const RunControl* control) {
    const unsigned order = mapOrder(size);
    const std::uint32_t perPixel = blocksPerPixel(size);
    const std::uint64_t addresses = std::uint64_t{perPixel} * kBlockSize;
    MapImage image{size, size, 3, std::vector<std::uint8_t>(std::size_t{size} * size * 3, 0)};
    const std::uint32_t cells = size * size;
    for (std::uint32_t cell = 0; cell < cells; ++cell) {
        if (cell % kCellsBetweenStopChecks == 0 && stopRequested(control)) {
            break;
        }
        const std::uint64_t was = pixelCoverage(before, cell, perPixel);
        const std::uint64_t now = pixelCoverage(after, cell, perPixel);
        if (was == 0 && now == 0) {
            continue;
        }
        const std::uint64_t kept = pixelCoverage(both, cell, perPixel);
        const MapPoint p = hilbertPoint(order, cell);
        std::uint8_t* pixel = image.at(p.x, p.y);
        for (std::size_t c = 0; c < 3; ++c) {
            // With was 200, now 100 and kept 50 of 256 addresses, 50 are gained and 150 freed; red
            // is 22,350 / 256, rounded to 87.
            pixel[c] = mixChannel(c, now - kept, was - kept, kept, addresses);
        }
    }
    return image;
}

MapImage withLegend(const MapImage& map, std::span<const LegendLine> lines) {
    const std::uint32_t size = map.width;
    // The sides 4,096, 1,024 and 256 give text scale 4, 1 and 1, and number scale 8, 2 and 1; the
    // division gives 0 for the smallest side, which max raises.
    const unsigned scale = std::max(1u, size / 1024);
    const unsigned numberScale = std::max(1u, size / 512);
    const std::uint32_t margin = 4 * scale;
    const std::uint32_t lineHeight = (kGlyphHeight + 4) * scale;
    const auto lineCount = static_cast<std::uint32_t>(lines.size());

    MapImage framed;
    framed.width = size + 2 * margin;
    // The map has a margin above and below; the legend adds one more under its last line, and
    // without lines that is left out.
    framed.height = size + 2 * margin + lineCount * lineHeight + (lineCount > 0 ? margin : 0);
    framed.channels = 3;
    framed.pixels.resize(std::size_t{framed.width} * framed.height * 3);
    Canvas canvas{framed};
    canvas.fill(0, 0, framed.width, framed.height, kFrameColour);
    // Filled as a whole square one scaled pixel larger than the map on each side; the map then
    // covers its inside and leaves a thin line.
    canvas.fill(margin - scale, margin - scale, size + 2 * scale, size + 2 * scale,
                kFrameLineColour);

    // The map, row by row, then the /8 borders where it is black: every pixel of a row at the
    // top of a square, the first pixel of each square in the other rows.
    const std::uint32_t square = size / 16;
    for (std::uint32_t y = 0; y < size; ++y) {
        const std::uint8_t* source = map.at(0, y);
        std::uint8_t* target = framed.at(margin, y + margin);
        if (map.channels == 1) {
            for (std::uint32_t x = 0; x < size; ++x) {
                std::fill_n(target + std::size_t{x} * 3, 3, source[x]);
            }
        } else {
            std::copy_n(source, std::size_t{size} * 3, target);
        }
        const std::uint32_t step = y % square == 0 ? 1 : square;
        for (std::uint32_t x = 0; x < size; x += step) {
            std::uint8_t* pixel = target + std::size_t{x} * 3;
            // The test looks at the drawn colour, so a pixel whose share rounded down to black
            // takes the border as well.
            if (pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0) {
                std::copy(kGridColour.begin(), kGridColour.end(), pixel);
            }
        }
    }

    // The /8 n is the cell n of the curve of order 4: its 2^24 addresses are 65,536 /24s.
    for (unsigned n = 0; n < 256; ++n) {
        const MapPoint cell = hilbertPoint(4, n);
        // Drawn after the map and its borders so that the numbers lie on top. At side 1,024, cell
        // column 3 starts its number at 4 + 3 x 64 + 4 = 200.
        canvas.number(n, margin + cell.x * square + 2 * numberScale,
                      margin + cell.y * square + 2 * numberScale, numberScale, kNumberColour,
                      kNumberOutline);
    }

    drawLegendLines(canvas, lines, margin, size + 2 * margin, size, scale);
    return framed;
}

// The swatches are what greyLevel gives for 0, 128 and 256 covered addresses of 256: 0, 128 and
// 255.
std::vector<LegendLine> greyKeyLines() {
    return {
        {"no address of the /24 blocked", true, {0, 0, 0}},
        {"grey: the share of the /24 blocked (half)", true, {128, 128, 128}},
        {"all 256 addresses of the /24 blocked", true, {255, 255, 255}},
    };
}

MapImage legendPicture(std::span<const LegendLine> lines, std::uint32_t width, unsigned scale) {
    scale = std::max(1u, scale);
    const std::uint32_t margin = 4 * scale;
    const std::uint32_t lineHeight = (kGlyphHeight + 4) * scale;
    MapImage picture;
    picture.width = width;
    // The lines start at the top edge here, so the one margin in the height is the space below
    // them.
    picture.height = static_cast<std::uint32_t>(lines.size()) * lineHeight + margin;
    picture.channels = 3;
    picture.pixels.resize(std::size_t{picture.width} * picture.height * 3);
    Canvas canvas{picture};
    canvas.fill(0, 0, picture.width, picture.height, kFrameColour);
    // A width of two margins or less gives room 0 instead of a wrapped subtraction.
    drawLegendLines(canvas, lines, margin, 0, width > 2 * margin ? width - 2 * margin : 0, scale);
    return picture;
}

}  // namespace quillmere
