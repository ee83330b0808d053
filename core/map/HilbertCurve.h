// The Hilbert curve that lays the IPv4 space out on a square: of order 12, the /24 number
// (address >> 8) is the index along the curve of a pixel on a 4,096 x 4,096 grid, x to the right
// and y down, so every /8 is a square of 256 x 256 pixels and every /16 one of 16 x 16.
//
// The curve is the one of the classic index-to-(x, y) loop, which works from the lowest two bits
// of the index up (for n = 2^order):
//   x = y = 0; t = d;
//   for (s = 1; s < n; s *= 2) {
//       rx = 1 & (t / 2); ry = 1 & (t ^ rx);
//       if (ry == 0) { if (rx == 1) { x = s - 1 - x; y = s - 1 - y; } swap(x, y); }
//       x += s * rx; y += s * ry; t /= 4;
//   }
// It starts at (0, 0) and ends at (n - 1, 0). Here the same curve is walked from the highest two
// bits down, where each step only picks a quadrant and turns the frame of the steps below it
// (one of four orientations), so that a table of four levels at a time gives the pixel in three
// lookups instead of a loop with two unpredictable branches per level. The curve of a lower
// order is the same curve seen coarser: the cell of index i at order k holds the pixels of
// indexes i * 4^(12 - k) to (i + 1) * 4^(12 - k) - 1 at order 12, which is what lets a smaller
// map sum runs of consecutive /24s.
//
// Pure functions on constant tables, safe on any thread. Tested by
// tests/core/hilbert_curve_test.cpp against the loop above for every index of order 12.
#pragma once

#include <cstdint>

namespace quillmere {

inline constexpr unsigned kMapOrder = 12;
inline constexpr std::uint32_t kMapSide = 1u << kMapOrder;  // 4,096

struct MapPoint {
    std::uint32_t x;
    std::uint32_t y;
    friend constexpr bool operator==(const MapPoint&, const MapPoint&) = default;
};

// The cell of `index` (below 4^order) on the curve of `order` (0 to 16; side 2^order).
[[nodiscard]] MapPoint hilbertPoint(unsigned order, std::uint32_t index);

// The index whose cell is `point` (both coordinates below 2^order) on the curve of `order`:
// the inverse of hilbertPoint.
[[nodiscard]] std::uint32_t hilbertIndex(unsigned order, MapPoint point);

}  // namespace quillmere
