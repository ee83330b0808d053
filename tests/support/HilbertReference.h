// The Hilbert curve's definition as the classic index-to-(x, y) loop, word for word, for the
// tests to check the table-driven core/HilbertCurve against (and to draw reference maps with).
// Slow on purpose: two data-dependent branches per level. Pure, safe on any thread.
#pragma once

#include <cstdint>
#include <utility>

#include "core/map/HilbertCurve.h"

namespace quillmere::testing {

// The cell of index d on the curve of side n (a power of two).
inline MapPoint hilbertPointByLoop(std::uint32_t n, std::uint32_t d) {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t t = d;
    for (std::uint32_t s = 1; s < n; s *= 2) {
        const std::uint32_t rx = 1 & (t / 2);
        const std::uint32_t ry = 1 & (t ^ rx);
        if (ry == 0) {
            if (rx == 1) {
                x = s - 1 - x;
                y = s - 1 - y;
            }
            std::swap(x, y);
        }
        x += s * rx;
        y += s * ry;
        t /= 4;
    }
    return {x, y};
}

}  // namespace quillmere::testing
