// The address map: coverage of /24s cut by ranges and of the whole space (against counting
// address by address), grey levels and the smaller maps, diff colours, the legend's frame and
// font, PNG bytes decoded again, and reading lists with captions, files and lines for the hover.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/Narrow.h"
#include "core/map/AddressMap.h"
#include "core/map/AddressMapJob.h"
#include "core/map/BitmapFont.h"
#include "core/map/HilbertCurve.h"
#include "core/map/PngFile.h"
#include "core/ranges/RangeArithmetic.h"
#include "tests/support/PngDecode.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

constexpr Address ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return makeAddress(a, b, c, d);
}

constexpr std::uint32_t block(Address address) { return address >> 8; }

// One input of blockCoverage with the counts it must give. The ranges are written as a merged set
// is: ascending and without overlap. A count needs 16 bits because a full block holds 256
// addresses, one more than 8 bits can store.
struct CoverageCase {
    const char* name;
    std::vector<AddressRange> merged;
    std::map<std::uint32_t, std::uint16_t> expected;  // every other /24 is 0
};

TEST(BlockCoverage, RangesCuttingBlocks) {
    const CoverageCase kCases[] = {
        {"nothing", {}, {}},
        {"one address", {{ip(1, 2, 3, 4), ip(1, 2, 3, 4)}}, {{block(ip(1, 2, 3, 0)), 1}}},
        {"one whole /24", {{ip(1, 2, 3, 0), ip(1, 2, 3, 255)}}, {{block(ip(1, 2, 3, 0)), 256}}},
        {"cut at both ends",
         {{ip(10, 0, 0, 100), ip(10, 0, 2, 49)}},
         {{block(ip(10, 0, 0, 0)), 156},
          {block(ip(10, 0, 1, 0)), 256},
          {block(ip(10, 0, 2, 0)), 50}}},
        {"cut at the start only",
         {{ip(10, 0, 0, 255), ip(10, 0, 1, 255)}},
         {{block(ip(10, 0, 0, 0)), 1}, {block(ip(10, 0, 1, 0)), 256}}},
        {"two ranges in one /24",
         {{ip(9, 9, 9, 0), ip(9, 9, 9, 9)}, {ip(9, 9, 9, 20), ip(9, 9, 9, 29)}},
         {{block(ip(9, 9, 9, 0)), 20}}},
        {"end of a range and start of the next in one /24",
         {{ip(9, 9, 8, 200), ip(9, 9, 9, 9)}, {ip(9, 9, 9, 100), ip(9, 9, 10, 0)}},
         {{block(ip(9, 9, 8, 0)), 56}, {block(ip(9, 9, 9, 0)), 166}, {block(ip(9, 9, 10, 0)), 1}}},
        {"first and last address of the space",
         {{ip(0, 0, 0, 0), ip(0, 0, 0, 0)}, {ip(255, 255, 255, 255), ip(255, 255, 255, 255)}},
         {{0, 1}, {kBlockCount - 1, 1}}},
    };
    for (const CoverageCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const BlockCoverage coverage = blockCoverage(c.merged);
        // Fatal, because the lines below index the vector with block numbers up to kBlockCount -
        // 1.
        ASSERT_EQ(coverage.size(), kBlockCount);
        for (const auto& [b, expected] : c.expected) {
            EXPECT_EQ(coverage[b], expected) << "/24 " << b;
        }
        // Counting the nonzero blocks covers the rest of the space without listing it: the loop
        // has matched the expected blocks, none of which is 0, so an equal number means that no
        // other block was touched.
        const auto nonzero =
            std::count_if(coverage.begin(), coverage.end(), [](std::uint16_t v) { return v != 0; });
        EXPECT_EQ(static_cast<std::size_t>(nonzero), c.expected.size());
    }
}

// The extremes of 32-bit arithmetic: the whole space has 2^32 addresses, a length that does not
// fit in an Address, and one past its last address wraps to 0.
TEST(BlockCoverage, WholeSpaceAndWholeSpaceButTheEnds) {
    const BlockCoverage whole = blockCoverage(std::vector<AddressRange>{{0, 0xFFFFFFFFu}});
    const auto notWhole = [](std::uint16_t v) { return v != 256; };
    // The search ends at end() when no block differs from 256, so the distance equals the size. On
    // a failure the printed distance is the number of the first wrong block, which a plain bool
    // would not tell.
    EXPECT_EQ(std::find_if(whole.begin(), whole.end(), notWhole) - whole.begin(),
              std::ssize(whole));

    const BlockCoverage inner = blockCoverage(std::vector<AddressRange>{{1, 0xFFFFFFFEu}});
    EXPECT_EQ(inner.front(), 255);
    EXPECT_EQ(inner.back(), 255);
    // The search leaves out the two end blocks but the distance is still taken from begin(), so
    // finding nothing gives size - 1.
    EXPECT_EQ(std::find_if(inner.begin() + 1, inner.end() - 1, notWhole) - inner.begin(),
              std::ssize(inner) - 1);
}

// Random merged sets in a window of 16 /24s, against counting every address.
TEST(BlockCoverage, AgreesWithCountingAddresses) {
    // A fixed seed gives the same ranges on each run, so a round named in a failure can be
    // repeated.
    std::mt19937 random(7);
    const Address base = ip(172, 16, 0, 0);
    for (int round = 0; round < 40; ++round) {
        std::vector<AddressRange> ranges;
        for (int i = 0; i < 12; ++i) {
            // 4096 addresses are the 16 blocks of the window. A range has at most 700 addresses,
            // enough to reach into four blocks, and is cut at base + 4095 so that it can't leave
            // the window.
            const Address first = base + random() % 4096;
            ranges.push_back({first, std::min<Address>(first + random() % 700, base + 4095)});
        }
        const std::vector<AddressRange> merged = mergedSetOfRanges(ranges);
        // The reference works from the unmerged ranges and lets the set drop duplicates. An
        // address in several ranges is therefore counted once, as in the merged set, without
        // relying on mergedSetOfRanges.
        std::set<Address> addresses;
        for (const AddressRange& r : ranges) {
            for (std::uint64_t a = r.first; a <= r.last; ++a) {
                addresses.insert(static_cast<Address>(a));
            }
        }
        std::map<std::uint32_t, std::uint16_t> counted;
        for (const Address a : addresses) {
            ++counted[block(a)];
        }
        const BlockCoverage coverage = blockCoverage(merged);
        // Starts one block before the window and ends one block after it. Both must be 0, which
        // catches a count that spills over an edge.
        for (std::uint32_t b = block(base) - 1; b <= block(base) + 16; ++b) {
            ASSERT_EQ(coverage[b], counted.count(b) ? counted[b] : 0) << "round " << round;
        }
    }
}

TEST(GreyLevel, RoundsHalvesUp) {
    struct Case {
        std::uint64_t covered;
        std::uint64_t addresses;
        std::uint8_t level;
    };
    constexpr Case kCases[] = {{0, 256, 0},     {1, 256, 1},        {127, 256, 127},
                               {128, 256, 128}, {129, 256, 128},    {255, 256, 254},
                               {256, 256, 255}, {2048, 4096, 128},  {8, 4096, 0},
                               {9, 4096, 1},    {65536, 65536, 255}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.covered) + " of " + std::to_string(c.addresses));
        EXPECT_EQ(greyLevel(c.covered, c.addresses), c.level);
    }
}

// 10.0.0.0/16 in full and the first half of 10.1.0.0/24: where the pixels lie at each size.
TEST(GreyMap, SizesSumTheirBlocks) {
    const std::vector<AddressRange> merged = {{ip(10, 0, 0, 0), ip(10, 0, 255, 255)},
                                              {ip(10, 1, 0, 0), ip(10, 1, 0, 127)}};
    const BlockCoverage coverage = blockCoverage(merged);
    struct Case {
        std::uint32_t size;
        std::uint32_t fullPixels;
        std::uint8_t partLevel;  // of the pixel that holds 10.1.0.0/24
    };
    // At 256 the 128 addresses are 0.2 % of the pixel's 65,536: black.
    const Case kCases[] = {{4096, 256, 128}, {1024, 16, 8}, {256, 1, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.size);
        const MapImage image = greyMap(coverage, c.size);
        ASSERT_EQ(image.width, c.size);
        ASSERT_EQ(image.height, c.size);
        ASSERT_EQ(image.channels, 1u);
        EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), 255), c.fullPixels);
        // Points are computed on the full-size curve and scaled down by dropping low bits, 2 at
        // size 1024 and 4 at 256. This works because an aligned run of 16 or 256 blocks on a
        // Hilbert curve fills a square of 4 by 4 or 16 by 16 pixels.
        const unsigned shift = kMapOrder - mapOrder(c.size);
        const MapPoint part = hilbertPoint(kMapOrder, block(ip(10, 1, 0, 0)));
        EXPECT_EQ(*image.at(part.x >> shift, part.y >> shift), c.partLevel);
        const MapPoint full = hilbertPoint(kMapOrder, block(ip(10, 0, 77, 0)));
        EXPECT_EQ(*image.at(full.x >> shift, full.y >> shift), 255);
        // Nothing else may be lit: the count is the full pixels plus the part pixel, which drops
        // out at 256 where its level is 0.
        const auto lit = std::count_if(image.pixels.begin(), image.pixels.end(),
                                       [](std::uint8_t v) { return v != 0; });
        EXPECT_EQ(lit, c.fullPixels + (c.partLevel > 0 ? 1 : 0));
    }
}

// Each address stands for a /24 of its own, so one picture shows each kind of change separately.
TEST(DiffMap, ColoursByWhatChanged) {
    const Address became = ip(1, 0, 0, 0);  // blocked after only
    const Address freed = ip(2, 0, 0, 0);   // blocked before only
    const Address stayed = ip(3, 0, 0, 0);  // both
    const Address half = ip(4, 0, 0, 0);    // before: all 256; after: the first 128
    const std::vector<AddressRange> before = {
        {freed, freed + 255}, {stayed, stayed + 255}, {half, half + 255}};
    const std::vector<AddressRange> after = {
        {became, became + 255}, {stayed, stayed + 255}, {half, half + 127}};
    // The third coverage is the intersection, since two counts can't tell whether they mean the
    // same addresses: 128 before and 128 after may be one unchanged half or two different halves.
    // For the block at `half`, 256 before, 128 after and 128 in both mean 128 freed, 128 stayed
    // and none newly blocked.
    const MapImage image = diffMap(blockCoverage(before), blockCoverage(after),
                                   blockCoverage(intersectRanges(before, after)), 4096);
    ASSERT_EQ(image.channels, 3u);
    // At size 4096 a block is one pixel, so the curve's point is used without a shift.
    auto colour = [&](Address a) {
        const MapPoint p = hilbertPoint(kMapOrder, block(a));
        const std::uint8_t* px = image.at(p.x, p.y);
        return Rgb{px[0], px[1], px[2]};
    };
    EXPECT_EQ(colour(became), kBecameBlockedColour);
    EXPECT_EQ(colour(freed), kBecameFreeColour);
    EXPECT_EQ(colour(stayed), kStayedBlockedColour);
    Rgb mixed{};
    for (std::size_t c = 0; c < 3; ++c) {
        // The average weighted by addresses, with halves rounded up in whole numbers: (2 * sum +
        // 256) / 512 is sum / 256 + 1/2, rounded down.
        mixed[c] = static_cast<std::uint8_t>(
            (2 * (128 * kBecameFreeColour[c] + 128 * kStayedBlockedColour[c]) + 256) / 512);
    }
    EXPECT_EQ(colour(half), mixed);
    // A block that neither list touches stays black.
    EXPECT_EQ(colour(ip(5, 0, 0, 0)), (Rgb{0, 0, 0}));
}

// The frame puts a margin of 4 pixels around the map, then the legend lines at 11 rows each and 4
// more rows below them. Two lines make the height 256 + 8 + 22 + 4 = 290. The second line starts
// at row 264 + 11 = 275, and its swatch is sampled just inside its corner.
TEST(Legend, FramesTheMapAndKeepsItsPixels) {
    const BlockCoverage coverage =
        blockCoverage(std::vector<AddressRange>{{ip(128, 0, 0, 0), ip(128, 255, 255, 255)}});
    const MapImage map = greyMap(coverage, 256);
    const std::vector<LegendLine> lines = {{"first line"}, {"second", true, {1, 2, 3}}};
    const MapImage framed = withLegend(map, lines);
    // A grey map of one channel comes back with three, as the swatches need colour.
    ASSERT_EQ(framed.channels, 3u);
    EXPECT_EQ(framed.width, 256u + 8);
    EXPECT_EQ(framed.height, 256u + 8 + 2 * 11 + 4);
    // 128/8 is the square at (128, 128) of the 256 map: white apart from its number at the top
    // left corner.
    const std::uint8_t* inside = framed.at(4 + 128 + 12, 4 + 128 + 12);
    EXPECT_EQ(Rgb({inside[0], inside[1], inside[2]}), (Rgb{255, 255, 255}));
    // The swatch of the second line.
    const std::uint8_t* swatch = framed.at(4 + 1, 4 + 256 + 4 + 11 + 2 + 1);
    EXPECT_EQ(Rgb({swatch[0], swatch[1], swatch[2]}), (Rgb{1, 2, 3}));
}

// Glyphs are compared as whole bit patterns, so two characters that look alike fail here. The
// space is the only one that may be blank.
TEST(BitmapFont, EveryPrintableGlyphIsItsOwn) {
    std::set<std::vector<bool>> seen;
    for (char c = ' '; c <= '~'; ++c) {
        std::vector<bool> bits;
        for (unsigned y = 0; y < kGlyphHeight; ++y) {
            for (unsigned x = 0; x < kGlyphWidth; ++x) {
                bits.push_back(glyphPixel(c, x, y));
            }
        }
        const bool blank = std::none_of(bits.begin(), bits.end(), [](bool b) { return b; });
        EXPECT_EQ(blank, c == ' ') << c;
        // insert() reports false in `second` when the same pattern is already in the set.
        EXPECT_TRUE(seen.insert(bits).second) << "glyph of '" << c << "' repeats another";
    }
    for (unsigned y = 0; y < kGlyphHeight; ++y) {
        for (unsigned x = 0; x < kGlyphWidth; ++x) {
            // Characters outside the printable range are drawn as '?'. '\xE9' is negative where
            // char is signed, so glyphPixel must not use it as a table index unchecked.
            EXPECT_EQ(glyphPixel('\xE9', x, y), glyphPixel('?', x, y));
            EXPECT_EQ(glyphPixel('\n', x, y), glyphPixel('?', x, y));
        }
    }
    EXPECT_EQ(textWidth(""), 0u);
    // 17 is not a multiple of three: the spacing between the digits counts, but none is added
    // after the last one.
    EXPECT_EQ(textWidth("255"), 17u);
}

// Encodes noise and decodes it with the test's own decoder. The odd width of 37 gives rows of 37
// or 111 bytes, so a row padded to an even length would shift the pixels after it.
TEST(PngFile, DecodesToTheSamePixels) {
    for (const unsigned channels : {1u, 3u}) {
        SCOPED_TRACE(channels);
        MapImage image{37, 5, channels, {}};
        std::mt19937 random(channels);
        for (std::size_t i = 0; i < 37 * 5 * channels; ++i) {
            image.pixels.push_back(static_cast<std::uint8_t>(random()));
        }
        const std::optional<std::string> png = encodePng(image);
        ASSERT_TRUE(png);
        EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
        EXPECT_EQ(encodePng(image), png) << "the same picture gives the same bytes";
        const testing::DecodedPng decoded = testing::decodePng(*png);
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.width, 37u);
        EXPECT_EQ(decoded.height, 5u);
        EXPECT_EQ(decoded.channels, channels);
        EXPECT_EQ(decoded.pixels, image.pixels);
    }
    // An image without pixels is refused, and so is one whose pixel vector doesn't match its size:
    // 2 * 2 * 1 needs 4 bytes and gets 3.
    EXPECT_FALSE(encodePng(MapImage{0, 0, 1, {}}));
    EXPECT_FALSE(encodePng(MapImage{2, 2, 1, {0, 0, 0}}));
}

TEST(PngFile, WriteFailsOnADirectory) {
    const testing::ScratchDir dir;
    EXPECT_FALSE(writeWholeFile(dir.path().c_str(), "bytes"));
    EXPECT_TRUE(writeWholeFile(dir.file("m.png").c_str(), "bytes"));
    EXPECT_EQ(dir.read("m.png"), "bytes");
}

class AddressMapLoad : public ::testing::Test {
protected:
    // Returns the path in the UTF-16 form that AddressMapInput takes, so the result can go
    // straight into inputPaths or allowPaths.
    std::u16string write(const char* name, const std::string& bytes) {
        return fromNarrowBytes(m_dir.write(name, bytes));
    }

    testing::ScratchDir m_dir;
};

TEST_F(AddressMapLoad, CoveringEntriesTakeEveryEntryThatTouchesTheBlock) {
    // What the window's hover lists over a /24: an entry counts when one of its addresses is in
    // the block, also when that is only the block's first or last address.
    AddressMapInput input;
    input.inputPaths = {write("edges.txt",
                              "before:9.0.0.0-10.0.0.255\n"
                              "edge:10.0.0.0-10.0.1.0\n"
                              "inside:10.0.1.7-10.0.1.8\n"
                              "reversed edge:10.0.1.0-9.255.255.0\n"
                              "last:10.0.1.255-10.0.2.0\n"
                              "after:10.0.2.0-10.0.2.255\n"
                              "around:9.0.0.0-11.0.0.0\n")};
    // Without this the load leaves `entries` empty and there would be nothing to find.
    input.keepEntries = true;
    const MapLoadResult result = loadAddressMap(input);
    ASSERT_EQ(result.status, ReadStatus::Done);
    const CoveringEntries found =
        coveringEntries(result.data, {ip(10, 0, 1, 0), ip(10, 0, 1, 255)}, 10);
    std::vector<std::string_view> captions;
    for (const MapEntry* entry : found.shown) {
        // `shown` holds pointers to entries, and a caption is looked up in the data they belong
        // to, so `result` has to stay alive while they are used.
        captions.push_back(entryCaption(result.data, *entry));
    }
    EXPECT_EQ(captions, (std::vector<std::string_view>{"edge", "inside", "reversed edge", "last",
                                                       "around"}));
    EXPECT_EQ(found.total, 5u);
    // The block before: "before", "edge", "reversed edge" and "around" reach into it.
    EXPECT_EQ(coveringEntries(result.data, {ip(10, 0, 0, 0), ip(10, 0, 0, 255)}, 10).total, 4u);
}

TEST_F(AddressMapLoad, EntriesWithCaptionsFilesAndLines) {
    AddressMapInput input;
    input.inputPaths = {
        write("a.txt",
              "Alpha one:10.0.0.0-10.0.0.255\n"
              "junk line\n"
              "Reversed beta:10.0.2.9-10.0.2.0\n"
              "Dropped:0.0.0.0-0.0.0.0\n"),
        write("b.txt", "\nBeta wide:10.0.0.128-10.0.3.255\n"),
    };
    input.keepEntries = true;
    const MapLoadResult result = loadAddressMap(input);
    ASSERT_EQ(result.status, ReadStatus::Done);
    const AddressMapData& data = result.data;
    ASSERT_EQ(data.files.size(), 2u);
    EXPECT_EQ(data.files[0].entries, 2u);
    // Counted per file, so the overlap with b.txt is not taken off here; only `merged` joins the
    // files.
    EXPECT_EQ(data.files[0].addresses, 256u + 10);
    EXPECT_EQ(data.files[1].entries, 1u);
    EXPECT_EQ(data.merged, (std::vector<AddressRange>{{ip(10, 0, 0, 0), ip(10, 0, 3, 255)}}));

    const CoveringEntries at2 = coveringEntries(data, {ip(10, 0, 2, 0), ip(10, 0, 2, 255)}, 10);
    ASSERT_EQ(at2.total, 2u);
    EXPECT_EQ(entryCaption(data, *at2.shown[0]), "Reversed beta");
    EXPECT_EQ(at2.shown[0]->file, 0u);
    EXPECT_EQ(at2.shown[0]->line, 3u);
    EXPECT_EQ(at2.shown[0]->range, (AddressRange{ip(10, 0, 2, 0), ip(10, 0, 2, 9)}));
    EXPECT_EQ(entryCaption(data, *at2.shown[1]), "Beta wide");
    EXPECT_EQ(at2.shown[1]->file, 1u);
    EXPECT_EQ(at2.shown[1]->line, 2u);

    // The last argument limits `shown` but not `total`, so a caller can tell how many entries were
    // left out.
    const CoveringEntries at0 = coveringEntries(data, {ip(10, 0, 0, 0), ip(10, 0, 0, 255)}, 1);
    EXPECT_EQ(at0.total, 2u);
    ASSERT_EQ(at0.shown.size(), 1u);
    EXPECT_EQ(entryCaption(data, *at0.shown[0]), "Alpha one");

    // A block past the end of the last range, then one before the start of the first.
    EXPECT_EQ(coveringEntries(data, {ip(10, 0, 4, 0), ip(10, 0, 4, 255)}, 10).total, 0u);
    EXPECT_EQ(coveringEntries(data, {ip(9, 0, 0, 0), ip(9, 0, 0, 255)}, 10).total, 0u);
}

// An entry that starts early and reaches far is found behind many short ones.
TEST_F(AddressMapLoad, LongEntryBehindShortOnes) {
    std::string list = "Long:1.0.0.0-1.255.255.255\n";
    for (int i = 0; i < 100; ++i) {
        list += "Short:1.0." + std::to_string(i) + ".0-1.0." + std::to_string(i) + ".9\n";
    }
    AddressMapInput input;
    input.inputPaths = {write("l.txt", list)};
    input.keepEntries = true;
    const MapLoadResult result = loadAddressMap(input);
    const CoveringEntries found =
        coveringEntries(result.data, {ip(1, 0, 200, 0), ip(1, 0, 200, 255)}, 10);
    ASSERT_EQ(found.total, 1u);
    EXPECT_EQ(entryCaption(result.data, *found.shown[0]), "Long");
    EXPECT_EQ(coveringEntries(result.data, {ip(1, 0, 50, 0), ip(1, 0, 50, 255)}, 10).total, 2u);
}

// One input is changed step by step, so each load also has the settings and paths of the steps
// before it. The filter "keep" matches "Keep me", so case doesn't matter.
TEST_F(AddressMapLoad, FilterAndFailures) {
    AddressMapInput input;
    input.inputPaths = {write("f.txt", "Keep me:1.0.0.0-1.0.0.255\nDrop me:2.0.0.0-2.0.0.255\n")};
    input.filterText = u"keep";
    MapLoadResult result = loadAddressMap(input);
    ASSERT_EQ(result.status, ReadStatus::Done);
    EXPECT_EQ(result.data.merged, (std::vector<AddressRange>{{ip(1, 0, 0, 0), ip(1, 0, 0, 255)}}));
    EXPECT_TRUE(result.data.entries.empty()) << "entries are kept only when asked for";

    // Turns the same filter around: the entries that match are now the ones left out.
    input.options.filterExclude = true;
    result = loadAddressMap(input);
    EXPECT_EQ(result.data.merged, (std::vector<AddressRange>{{ip(2, 0, 0, 0), ip(2, 0, 0, 255)}}));

    // An empty file is not a failure, so the path reported below is that of the missing file after
    // it.
    input.inputPaths.push_back(write("g.txt", ""));
    input.inputPaths.push_back(u"/nonexistent/quillmere/list.txt");
    result = loadAddressMap(input);
    EXPECT_EQ(result.status, ReadStatus::OpenFailed);
    EXPECT_EQ(result.failedPath, u"/nonexistent/quillmere/list.txt");

    RunControl control;
    control.stopRequested = true;
    // The missing file is still in the list, yet the result is Stopped: the request is seen before
    // that file is opened.
    EXPECT_EQ(loadAddressMap(input, &control).status, ReadStatus::Stopped);
}

// Allow lists take their addresses out of the map and of each file's count, whatever their
// captions, as the export's --allow does.
TEST_F(AddressMapLoad, AllowListsTakeTheirAddressesOut) {
    AddressMapInput input;
    input.inputPaths = {write("a.txt", "A:10.0.0.0-10.0.3.255\n"),
                        write("b.txt", "B:10.0.2.0-10.0.5.255\n")};
    input.allowPaths = {write("allow1.txt", "Not matching the filter:10.0.1.0-10.0.2.127\n"),
                        write("allow2.txt", "x:10.0.5.255-10.0.5.0\n")};
    // With filterAnd off, one of the two words is enough; if both were needed, neither "A" nor "B"
    // would pass. The allow caption "x" holds neither word and its range still counts, in reversed
    // order too.
    input.filterText = u"A B";
    input.options.filterAnd = false;
    MapLoadResult result = loadAddressMap(input);
    ASSERT_EQ(result.status, ReadStatus::Done);
    EXPECT_EQ(result.data.merged,
              (std::vector<AddressRange>{{ip(10, 0, 0, 0), ip(10, 0, 0, 255)},
                                         {ip(10, 0, 2, 128), ip(10, 0, 4, 255)}}));
    EXPECT_EQ(result.data.files[0].entries, 1u);
    EXPECT_EQ(result.data.files[0].addresses, 256u + 128 + 256);
    EXPECT_EQ(result.data.files[1].addresses, 128u + 2 * 256);

    // An allow list that can't be opened fails the whole load, as a missing input does, so no map
    // is drawn with those addresses still in it.
    input.allowPaths.push_back(u"/nonexistent/quillmere/allow.txt");
    result = loadAddressMap(input);
    EXPECT_EQ(result.status, ReadStatus::OpenFailed);
    EXPECT_EQ(result.failedPath, u"/nonexistent/quillmere/allow.txt");
}

// The numbers are set by hand and don't agree on purpose of the check: the last line comes from
// `merged`, not from the sum of the files. 16777216 + 512 = 16777728 addresses are 0.3906 % of
// 2^32, printed as 0.39.
TEST(AddressMapSummary, LinesPerFileAndShareOfTheSpace) {
    AddressMapData data;
    data.files = {{3, 512, {}}, {0, 0, {}}};
    data.merged = {{ip(10, 0, 0, 0), ip(10, 255, 255, 255)}, {ip(11, 0, 0, 0), ip(11, 0, 1, 255)}};
    // Paths come in as UTF-16 and the text goes out as UTF-8, so the one unit 0xFC becomes the
    // bytes C3 BC.
    const std::vector<LegendLine> lines = summaryLines({u"a.txt", u"b \xFCml.txt"}, data);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "a.txt: 3 entries, 512 addresses");
    EXPECT_EQ(lines[1].text, "b \xC3\xBCml.txt: 0 entries, 0 addresses");
    EXPECT_EQ(lines[2].text, "all: 16777728 addresses, 0.39 % of the IPv4 space");
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

// A stop asked before the drawing leaves the picture undrawn (a caller throws it away); without
// one, or with none asked, the same ranges are drawn; the legend's lines are drawn by the code
// that frames a map.
TEST(MapDrawing, StopsBeforeTheFirstBlockAndTheLegendLinesAreTheFramesOwn) {
    const std::vector<AddressRange> all = {{0x0A000000u, 0x0AFFFFFFu}, {0xC0A80000u, 0xC0A8FFFFu}};
    const BlockCoverage coverage = blockCoverage(all);
    RunControl stop;
    stop.stopRequested = true;
    RunControl quiet;
    for (const std::uint32_t size : {4096u, 1024u, 256u}) {
        SCOPED_TRACE(size);
        const MapImage drawn = greyMap(coverage, size);
        // A control on which no stop was asked must not change the picture.
        EXPECT_EQ(greyMap(coverage, size, &quiet).pixels, drawn.pixels);
        const MapImage stopped = greyMap(coverage, size, &stop);
        EXPECT_TRUE(std::ranges::all_of(stopped.pixels, [](std::uint8_t p) { return p == 0; }));
        // Shows that these ranges do light pixels at this size, so the black picture above is the
        // work of the stop.
        EXPECT_TRUE(std::ranges::any_of(drawn.pixels, [](std::uint8_t p) { return p != 0; }));
    }
    const BlockCoverage none = blockCoverage({});
    // Nothing before and `coverage` after would colour those blocks as newly blocked; with the
    // stop they stay black.
    EXPECT_TRUE(std::ranges::all_of(diffMap(none, coverage, none, 256, &stop).pixels,
                                    [](std::uint8_t p) { return p == 0; }));

    // The lines below a framed 256 map are the lines legendPicture draws at the same scale.
    const std::vector<LegendLine> key = greyKeyLines();
    const MapImage framed = withLegend(greyMap(coverage, 256), key);
    const std::uint32_t margin = 4;
    const MapImage alone = legendPicture(key, 256 + 2 * margin, 1);
    // Leaves out the bottom margin rows of the lone legend. Adding the margin to y, rather than
    // taking it from the height, keeps the unsigned values from wrapping.
    for (std::uint32_t y = 0; y + margin < alone.height; ++y) {
        const std::uint8_t* a = alone.at(0, y);
        // In the frame the legend starts below the map and its two margins, at row 264, so row y
        // there matches row y of the picture drawn alone. Both are 264 pixels wide with 3 bytes a
        // pixel.
        const std::uint8_t* f = framed.at(0, 256 + 2 * margin + y);
        EXPECT_TRUE(std::equal(a, a + std::size_t{alone.width} * 3, f)) << "row " << y;
    }
}

}  // namespace
}  // namespace quillmere
