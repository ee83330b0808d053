#include "core/map/HilbertCurve.h"

#include <array>
#include <cstddef>

namespace quillmere {
namespace {

// Why walking from the top gives the loop's curve: the loop's last step (the highest two bits q
// of the index, side s) puts the point of the lower bits, p in [0, s)^2, into quadrant
// offset(q) after turning it by turn(q): q = 0 swaps x and y, q = 3 mirrors across the other
// diagonal (x, y -> s - 1 - y, s - 1 - x), q = 1 and 2 leave it. Each of those turns maps a
// quadrant of its square onto a quadrant and the inside of a quadrant the same way at every
// scale, so a point is its quadrant digits from the top, each turned by the product of the turns
// of all the levels above it. That product is one of four orientations.
//
// A cell of one level is c = x + 2y (x, y in {0, 1}); an orientation is a permutation of the
// four cells.
enum Orientation : unsigned { kStraight = 0, kSwapped = 1, kMirrored = 2, kReversed = 3 };

constexpr std::array<std::array<unsigned, 4>, 4> kTurnCells = {{
    {0, 1, 2, 3},  // kStraight: (x, y)
    {0, 2, 1, 3},  // kSwapped: (y, x)
    {3, 1, 2, 0},  // kMirrored: (1 - y, 1 - x)
    {3, 2, 1, 0},  // kReversed: (1 - x, 1 - y)
}};

// The loop's quadrant of q: rx = q >> 1 and ry = (q ^ rx) & 1, as a cell.
constexpr std::array<unsigned, 4> kQuadrantCell = {0, 2, 3, 1};
constexpr std::array<unsigned, 4> kQuadrantTurn = {kSwapped, kStraight, kStraight, kMirrored};

constexpr unsigned compose(unsigned outer, unsigned inner) {
    std::array<unsigned, 4> cells{};
    for (std::size_t c = 0; c < 4; ++c) {
        cells[c] = kTurnCells[outer][kTurnCells[inner][c]];
    }
    for (unsigned o = 0; o < 4; ++o) {
        if (kTurnCells[o] == cells) {
            return o;
        }
    }
    return 4;  // not reached: the four orientations are closed under composition
}

struct Step {
    unsigned cell;
    unsigned next;
};

// One level: orientation and quadrant digit to the cell and the orientation below.
constexpr std::array<std::array<Step, 4>, 4> kSteps = [] {
    std::array<std::array<Step, 4>, 4> steps{};
    for (unsigned o = 0; o < 4; ++o) {
        for (unsigned q = 0; q < 4; ++q) {
            steps[o][q] = {kTurnCells[o][kQuadrantCell[q]], compose(o, kQuadrantTurn[q])};
        }
    }
    return steps;
}();

// Four levels: orientation and eight index bits to the four x bits (bits 0-3), the four y bits
// (bits 4-7) and the orientation below (bits 8-9).
constexpr std::array<std::array<std::uint16_t, 256>, 4> kFourLevels = [] {
    std::array<std::array<std::uint16_t, 256>, 4> table{};
    for (unsigned o = 0; o < 4; ++o) {
        for (unsigned bits = 0; bits < 256; ++bits) {
            unsigned orientation = o;
            unsigned x = 0;
            unsigned y = 0;
            for (int level = 3; level >= 0; --level) {
                const Step step = kSteps[orientation][(bits >> (2 * level)) & 3u];
                x = (x << 1) | (step.cell & 1u);
                y = (y << 1) | (step.cell >> 1);
                orientation = step.next;
            }
            table[o][bits] = static_cast<std::uint16_t>(x | (y << 4) | (orientation << 8));
        }
    }
    return table;
}();

// The quadrant digit whose cell is c under orientation o.
constexpr std::array<std::array<unsigned, 4>, 4> kDigitOfCell = [] {
    std::array<std::array<unsigned, 4>, 4> digits{};
    for (unsigned o = 0; o < 4; ++o) {
        for (unsigned q = 0; q < 4; ++q) {
            digits[o][kSteps[o][q].cell] = q;
        }
    }
    return digits;
}();

}  // namespace

MapPoint hilbertPoint(unsigned order, std::uint32_t index) {
    unsigned orientation = kStraight;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    unsigned level = order;
    // The levels above a multiple of four one by one, the rest four at a time.
    for (; level % 4 != 0; --level) {
        const Step step = kSteps[orientation][(index >> (2 * (level - 1))) & 3u];
        x = (x << 1) | (step.cell & 1u);
        y = (y << 1) | (step.cell >> 1);
        orientation = step.next;
    }
    for (; level > 0; level -= 4) {
        const unsigned entry = kFourLevels[orientation][(index >> (2 * (level - 4))) & 0xFFu];
        x = (x << 4) | (entry & 0xFu);
        y = (y << 4) | ((entry >> 4) & 0xFu);
        orientation = entry >> 8;
    }
    return {x, y};
}

std::uint32_t hilbertIndex(unsigned order, MapPoint point) {
    unsigned orientation = kStraight;
    std::uint32_t index = 0;
    for (unsigned level = order; level > 0; --level) {
        const unsigned cell =
            ((point.x >> (level - 1)) & 1u) | (((point.y >> (level - 1)) & 1u) << 1);
        const unsigned digit = kDigitOfCell[orientation][cell];
        index = (index << 2) | digit;
        orientation = kSteps[orientation][digit].next;
    }
    return index;
}

}  // namespace quillmere
