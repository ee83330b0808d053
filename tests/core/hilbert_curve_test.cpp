// The address map's curve: the places the IPv4 space is known by, every index of order 12 against
// the definition's loop, neighbours, the inverse, and the coarser curves of the smaller maps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/Address.h"
#include "core/map/HilbertCurve.h"
#include "tests/support/HilbertReference.h"

namespace quillmere {
namespace {

using testing::hilbertPointByLoop;

struct Place {
    const char* name;
    Address address;
    MapPoint point;
};

constexpr Place kPlaces[] = {
    {"0.0.0.0/24", makeAddress(0, 0, 0, 0), {0, 0}},
    {"1.0.0.0/24", makeAddress(1, 0, 0, 0), {256, 0}},
    {"10.0.0.0/24", makeAddress(10, 0, 0, 0), {768, 768}},
    {"64.0.0.0/24", makeAddress(64, 0, 0, 0), {0, 2048}},
    {"128.0.0.0/24", makeAddress(128, 0, 0, 0), {2048, 2048}},
    {"192.0.0.0/24", makeAddress(192, 0, 0, 0), {4095, 2047}},
    {"255.255.255.0/24", makeAddress(255, 255, 255, 0), {4095, 0}},
};

TEST(HilbertCurve, KnownPlacesOfTheAddressSpace) {
    for (const Place& p : kPlaces) {
        SCOPED_TRACE(p.name);
        const std::uint32_t block = p.address >> 8;
        EXPECT_EQ(hilbertPointByLoop(kMapSide, block), p.point);
        EXPECT_EQ(hilbertPoint(kMapOrder, block), p.point);
        EXPECT_EQ(hilbertIndex(kMapOrder, p.point), block);
    }
}

// Every /24: the definition's pixel, each pixel once, and a neighbour of the previous one.
TEST(HilbertCurve, EveryIndexOfOrderTwelve) {
    constexpr std::uint32_t kCount = kMapSide * kMapSide;
    std::vector<bool> seen(kCount, false);
    MapPoint previous{0, 0};
    std::uint32_t failures = 0;
    for (std::uint32_t d = 0; d < kCount && failures < 10; ++d) {
        const MapPoint p = hilbertPoint(kMapOrder, d);
        const MapPoint expected = hilbertPointByLoop(kMapSide, d);
        bool ok = p == expected && p.x < kMapSide && p.y < kMapSide && !seen[p.y * kMapSide + p.x];
        if (d > 0) {
            const auto dx = std::abs(static_cast<int>(p.x) - static_cast<int>(previous.x));
            const auto dy = std::abs(static_cast<int>(p.y) - static_cast<int>(previous.y));
            ok = ok && dx + dy == 1;
        }
        if (!ok) {
            ++failures;
            ADD_FAILURE() << "index " << d << ": (" << p.x << ", " << p.y << "), defined ("
                          << expected.x << ", " << expected.y << ")";
        }
        if (p.x < kMapSide && p.y < kMapSide) {
            seen[p.y * kMapSide + p.x] = true;
        }
        previous = p;
    }
    EXPECT_EQ(failures, 0u);
}

TEST(HilbertCurve, IndexIsTheInverse) {
    for (std::uint32_t d = 0; d < kMapSide * kMapSide; d += 7) {
        ASSERT_EQ(hilbertIndex(kMapOrder, hilbertPoint(kMapOrder, d)), d);
    }
}

// A pixel of the 1,024 and 256 maps is the 4 x 4 or 16 x 16 block of 16 or 256 consecutive /24s.
TEST(HilbertCurve, SmallerMapsAreTheSameCurveCoarser) {
    for (const unsigned order : {10u, 8u}) {
        SCOPED_TRACE(order);
        const unsigned shift = kMapOrder - order;
        for (std::uint32_t i = 0; i < (1u << (2 * order)); ++i) {
            const std::uint32_t firstBlock = i << (2 * shift);
            const std::uint32_t lastBlock = firstBlock + (1u << (2 * shift)) - 1;
            const MapPoint cell = hilbertPoint(order, i);
            for (const std::uint32_t block : {firstBlock, lastBlock}) {
                const MapPoint p = hilbertPoint(kMapOrder, block);
                ASSERT_EQ((MapPoint{p.x >> shift, p.y >> shift}), cell) << i;
            }
        }
    }
}

// The orders that are not a multiple of four take the single-level steps too.
TEST(HilbertCurve, EveryIndexOfTheSmallOrders) {
    for (unsigned order = 0; order <= 9; ++order) {
        SCOPED_TRACE(order);
        const std::uint32_t side = 1u << order;
        for (std::uint32_t d = 0; d < side * side; ++d) {
            const MapPoint p = hilbertPoint(order, d);
            ASSERT_EQ(p, hilbertPointByLoop(side, d)) << d;
            ASSERT_EQ(hilbertIndex(order, p), d);
        }
    }
}

TEST(HilbertCurve, LargestOrderReachesBothEnds) {
    EXPECT_EQ(hilbertPoint(16, 0), (MapPoint{0, 0}));
    EXPECT_EQ(hilbertPoint(16, 0xFFFFFFFFu), (MapPoint{65535, 0}));
    EXPECT_EQ(hilbertPoint(16, 0x12345678u), hilbertPointByLoop(65536, 0x12345678u));
    EXPECT_EQ(hilbertIndex(16, hilbertPoint(16, 0x9ABCDEF0u)), 0x9ABCDEF0u);
}

}  // namespace
}  // namespace quillmere
