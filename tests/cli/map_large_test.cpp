// The map of the three large shared lists together, pixel for pixel against the definition made
// the slow way: every address of every entry marked in a set of 2^32 bits, each /24 counted by
// popcount, each pixel placed by the curve's defining loop and its grey computed in floating
// point. Release builds only (the set is 512 MiB); skipped where the lists are not present.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/HilbertReference.h"
#include "tests/support/CliRun.h"
#include "tests/support/PngDecode.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

// Marks the addresses of every canonical entry (caption ':' a.b.c.d '-' e.f.g.h at the line's
// end, which is every line of the shared lists) in `bits`; a reversed range counts as its
// addresses in order and 0.0.0.0-0.0.0.0 as none, as the map reads them.
void markList(const std::filesystem::path& path, std::vector<std::uint64_t>& bits) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t colon = line.rfind(':');
        unsigned o[8];
        if (colon == std::string::npos ||
            std::sscanf(line.c_str() + colon + 1, "%u.%u.%u.%u-%u.%u.%u.%u", &o[0], &o[1], &o[2],
                        &o[3], &o[4], &o[5], &o[6], &o[7]) != 8) {
            continue;
        }
        std::uint64_t first = (std::uint64_t{o[0]} << 24) | (o[1] << 16) | (o[2] << 8) | o[3];
        std::uint64_t last = (std::uint64_t{o[4]} << 24) | (o[5] << 16) | (o[6] << 8) | o[7];
        if (first > last) {
            std::swap(first, last);
        }
        if (last == 0) {
            continue;
        }
        for (std::uint64_t a = first; a <= last;) {
            if (a % 64 == 0 && a + 63 <= last) {
                bits[a / 64] = ~std::uint64_t{0};
                a += 64;
            } else {
                bits[a / 64] |= std::uint64_t{1} << (a % 64);
                ++a;
            }
        }
    }
}

TEST(MapLargeLists, PixelExactAgainstTheDefinition) {
    const std::filesystem::path large(QUILLMERE_LARGE_LISTS_DIR);
    const char* names[] = {"geoip-legacy.txt", "ipdb-asn.txt", "tor-geoip.txt"};
    std::vector<std::string> args = {"map", "-o"};
    const testing::ScratchDir dir;
    args.push_back(dir.file("m.png"));
    for (const char* name : names) {
        if (!std::filesystem::exists(large / name)) {
            GTEST_SKIP() << (large / name) << " is not here";
        }
        args.push_back((large / name).string());
    }
    const testing::CliRun r = testing::run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const testing::DecodedPng png = testing::decodePng(dir.read("m.png"));
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, 4096u);
    ASSERT_EQ(png.channels, 1u);

    std::vector<std::uint64_t> bits(std::size_t{1} << 26, 0);
    for (const char* name : names) {
        markList(large / name, bits);
    }
    std::size_t differing = 0;
    for (std::uint32_t block = 0; block < (1u << 24); ++block) {
        int covered = 0;
        for (std::size_t w = 0; w < 4; ++w) {
            covered += __builtin_popcountll(bits[std::size_t{block} * 4 + w]);
        }
        const MapPoint p = testing::hilbertPointByLoop(4096, block);
        const auto expected = static_cast<int>(std::lround(255.0 * covered / 256));
        if (png.pixels[std::size_t{p.y} * 4096 + p.x] != expected && ++differing <= 5) {
            ADD_FAILURE() << "/24 " << block << ": " << int{png.pixels[p.y * 4096 + p.x]}
                          << ", expected " << expected;
        }
    }
    EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace quillmere
