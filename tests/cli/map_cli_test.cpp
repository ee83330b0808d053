// `quillmere-cli map` end to end: the PNG it writes, decoded with libpng, against a table made
// another way (every address counted, every pixel placed by the curve's defining loop, the smaller
// sizes summed by pixel position), plus its options, outputs and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/Address.h"
#include "core/map/AddressMap.h"
#include "tests/support/BytesCompare.h"
#include "tests/support/CliRun.h"
#include "tests/support/HilbertReference.h"
#include "tests/support/PngDecode.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

using testing::CliRun;
using testing::DecodedPng;
using testing::decodePng;
using testing::run;

// Each entry's range as written; the lenient forms and a reversed range included.
const std::string kList =
    "Net A:10.0.0.0-10.0.0.255\n"
    "Cut:10.0.1.100-10.0.2.49\n"
    "Overlap:10.0.1.0-10.0.1.9\n"
    "Host:192.168.1.1-192.168.1.1\n"
    "Loose form:172.16.0.0/20\n"
    "Reversed:1.2.3.9-1.2.3.0\n"
    "not an entry\n"
    "Wide:100.64.0.0-100.64.255.255\n";
// One line in eight of kList gives no entry: the command line tells of it on stderr.
std::string skippedNotice(const std::string& list) {
    return "quillmere-cli: " + list +
           ": 1 line is no entry of the list format (line 7); --input-format auto reads CIDR, "
           "DAT and single addresses\n";
}

// Both ends are included, and `first` must not be above `last`: expectedPixels would count nothing
// for a reversed span.
struct Span {
    Address first;
    Address last;
};
const Span kSpans[] = {
    {makeAddress(10, 0, 0, 0), makeAddress(10, 0, 0, 255)},
    {makeAddress(10, 0, 1, 100), makeAddress(10, 0, 2, 49)},
    {makeAddress(10, 0, 1, 0), makeAddress(10, 0, 1, 9)},
    {makeAddress(192, 168, 1, 1), makeAddress(192, 168, 1, 1)},
    {makeAddress(172, 16, 0, 0), makeAddress(172, 16, 15, 255)},
    {makeAddress(1, 2, 3, 0), makeAddress(1, 2, 3, 9)},
    {makeAddress(100, 64, 0, 0), makeAddress(100, 64, 255, 255)},
};

// The expected picture of side `size`: addresses counted one by one into their /24s, each /24
// placed by the defining loop at side 4,096 and summed into the pixel that holds its position.
std::vector<std::uint8_t> expectedPixels(std::uint32_t size) {
    // A set, so an address that lies in two spans counts once.
    std::set<Address> addresses;
    for (const Span& s : kSpans) {
        for (std::uint64_t a = s.first; a <= s.last; ++a) {
            addresses.insert(static_cast<Address>(a));
        }
    }
    std::map<std::uint32_t, std::uint64_t> perBlock;
    for (const Address a : addresses) {
        ++perBlock[a >> 8];
    }
    // How many /24s a pixel spans along each side: 1, 4 or 16 for the sizes 4096, 1024 and 256.
    // The size must divide 4096.
    const std::uint32_t shrink = 4096 / size;
    std::map<std::uint64_t, std::uint64_t> perPixel;
    for (const auto& [block, count] : perBlock) {
        const MapPoint p = testing::hilbertPointByLoop(4096, block);
        // Dividing the full-size position gives the pixel of the smaller picture. At size 256 the
        // point (35, 18) falls in column 2 of row 1, which is index 1 * 256 + 2 = 258.
        perPixel[std::uint64_t{p.y / shrink} * size + p.x / shrink] += count;
    }
    std::vector<std::uint8_t> pixels(std::size_t{size} * size, 0);
    // What a completely covered pixel holds: 256, 4,096 or 65,536 addresses for the three sizes.
    const double addressesPerPixel = 256.0 * shrink * shrink;
    for (const auto& [index, count] : perPixel) {
        pixels[index] = static_cast<std::uint8_t>(
            std::lround(255.0 * static_cast<double>(count) / addressesPerPixel));
    }
    return pixels;
}

// Gives the tests full paths in a scratch directory. file() returns the path it wrote, which the
// tests pass as an argument and expect again in the program's messages.
class MapCliTest : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& bytes) {
        return m_dir.write(name, bytes);
    }
    std::string path(const std::string& name) const { return m_dir.file(name); }
    // Check `ok` on the result before using the size or the pixels.
    DecodedPng picture(const std::string& name) const { return decodePng(m_dir.read(name)); }

    testing::ScratchDir m_dir;
};

TEST_F(MapCliTest, PixelsAreTheDefinitionAtEverySize) {
    const std::string list = file("list.txt", kList);
    for (const std::uint32_t size : {4096u, 1024u, 256u}) {
        SCOPED_TRACE(size);
        const CliRun r = run({"map", "-o", path("m.png"), "--size", std::to_string(size), list});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, skippedNotice(list));
        const DecodedPng png = picture("m.png");
        ASSERT_TRUE(png.ok);
        // Size and channel count are asserted before the loop below, which reads size * size
        // values and takes one byte for each pixel.
        ASSERT_EQ(png.width, size);
        ASSERT_EQ(png.height, size);
        ASSERT_EQ(png.channels, 1u);
        const std::vector<std::uint8_t> expected = expectedPixels(size);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // The counter rises for each wrong pixel, but only the first five are printed; a
            // misplaced curve would otherwise fill the log with millions of lines.
            if (png.pixels[i] != expected[i] && ++differing <= 5) {
                ADD_FAILURE() << "pixel (" << i % size << ", " << i / size
                              << "): " << int{png.pixels[i]} << ", expected " << int{expected[i]};
            }
        }
        EXPECT_EQ(differing, 0u);
    }
}

TEST_F(MapCliTest, SummaryOnStdoutAndPngOnStdoutWithoutOutput) {
    const std::string list = file("list.txt", kList);
    const CliRun toFile = run({"map", "-o", path("m.png"), list});
    ASSERT_EQ(toFile.status, 0);
    // The spans hold 256 + 206 + 10 + 1 + 4,096 + 10 + 65,536 = 70,115 addresses. That is under
    // 0.002 % of 2^32, hence the 0.00.
    EXPECT_EQ(toFile.out, list + ": 7 entries, 70115 addresses\n" +
                              "all: 70115 addresses, 0.00 % of the IPv4 space\n");

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"map", list},
          std::vector<std::string>{"map", "-o", "-", list}}) {
        const CliRun toStdout = run(args);
        ASSERT_EQ(toStdout.status, 0);
        EXPECT_EQ(toStdout.err, skippedNotice(list));
        EXPECT_EQ(toStdout.out, m_dir.read("m.png")) << "the same bytes as the file";
    }
}

TEST_F(MapCliTest, FilterKeepsOnlyMatchingCaptions) {
    const std::string list = file("list.txt", kList);
    const CliRun r = run({"map", "-o", path("m.png"), "--filter", "wide", list});
    ASSERT_EQ(r.status, 0);
    // The lower-case word finds the caption "Wide", a /16 with 65,536 addresses. The comparison
    // starts at "all:" because the line before it names the list.
    EXPECT_EQ(r.out.substr(r.out.find("all:")), "all: 65536 addresses, 0.00 % of the IPv4 space\n");
    // With --or either word is enough to match, and --exclude turns the choice round: Wide and Net
    // A go, and 206 + 10 + 1 + 4,096 + 10 = 4,323 addresses stay.
    const CliRun excluded =
        run({"map", "-o", path("m.png"), "--filter", "wide net", "--or", "--exclude", list});
    ASSERT_EQ(excluded.status, 0);
    EXPECT_NE(excluded.out.find("all: 4323 addresses"), std::string::npos) << excluded.out;
}

// The filter picks the same entries as the export's: the map of the filtered list equals the map
// of what the export writes with the same filter options, address count and picture (at the
// smallest side, where the count tells apart what a pixel's grey might not).
TEST_F(MapCliTest, FilterAsTheExportFilters) {
    const std::string list = file("list.txt", kList);
    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    // Without --or a caption must hold every word, so "NET a" keeps Net A alone. The last case
    // matches no caption, and both commands must still succeed with an empty result.
    const Case kCases[] = {
        {"one word", {"--filter", "wide"}},
        {"all words, any case", {"--filter", "NET a"}},
        {"any word", {"--filter", "net host", "--or"}},
        {"excluded", {"--filter", "cut", "--exclude"}},
        {"any word excluded", {"--filter", "wide net", "--or", "--exclude"}},
        {"no caption matches", {"--filter", "nothing"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> exportArgs = {"export", "-o", path("exported.txt")};
        exportArgs.insert(exportArgs.end(), c.options.begin(), c.options.end());
        exportArgs.push_back(list);
        ASSERT_EQ(run(exportArgs).status, 0);
        // This map gets no filter options: the exported file already holds just the chosen
        // entries.
        const CliRun ofExport =
            run({"map", "--size", "256", "-o", path("of-export.png"), path("exported.txt")});
        ASSERT_EQ(ofExport.status, 0);
        std::vector<std::string> mapArgs = {"map", "--size", "256", "-o", path("filtered.png")};
        mapArgs.insert(mapArgs.end(), c.options.begin(), c.options.end());
        mapArgs.push_back(list);
        const CliRun filtered = run(mapArgs);
        ASSERT_EQ(filtered.status, 0);
        // The lines before "all:" name different input files, so the texts are compared from there
        // on.
        EXPECT_EQ(filtered.out.substr(filtered.out.find("all:")),
                  ofExport.out.substr(ofExport.out.find("all:")));
        EXPECT_PRED_FORMAT2(testing::bytesEqual, m_dir.read("filtered.png"),
                            m_dir.read("of-export.png"));
    }
}

TEST_F(MapCliTest, AllowListTakesItsAddressesOut) {
    const std::string list = file("list.txt", kList);
    const std::string allow = file("allow.txt", "Everything in 100/8:100.0.0.0/8\n");
    const CliRun r = run({"map", "-o", path("m.png"), "--allow", allow, list});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("all: 4579 addresses"), std::string::npos) << r.out;
    const DecodedPng png = picture("m.png");
    ASSERT_TRUE(png.ok);
    // The first /24 of Wide is fully listed and would be 255 without the allow list; it must be
    // black here. The run gives no --size, so the picture has side 4096.
    const MapPoint wide = testing::hilbertPointByLoop(4096, makeAddress(100, 64, 0, 0) >> 8);
    EXPECT_EQ(png.pixels[std::size_t{wide.y} * 4096 + wide.x], 0);
    // An allow list that cannot be read stops the run with status 1; going on without it would
    // show allowed addresses as blocked.
    const CliRun missing = run({"map", "-o", path("m.png"), "--allow", path("no.txt"), list});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, path("no.txt") + " : failed to read file\nquillmere-cli: " + path("no.txt") +
                  ": No such file or directory\n");
}

// Other formats read as the export reads them; a DAT line of level 128 or more allows its range.
TEST_F(MapCliTest, InputFormatsAsForExport) {
    // The comment line is no entry: the prefix gives 256 addresses and the single address one
    // more, 257 in two entries.
    const std::string cidr = file("list.cidr", "# comment\n10.0.0.0/24\n192.168.1.1\n");
    const CliRun r = run({"map", "-o", path("m.png"), "--input-format", "cidr", cidr});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(": 2 entries, 257 addresses\n"), std::string::npos) << r.out;

    // The first line blocks 512 addresses and the second, with level 200, allows the upper half,
    // so 256 remain.
    const std::string dat = file("list.dat",
                                 "010.000.000.000 - 010.000.001.255 , 000 , Blocked\n"
                                 "010.000.001.000 - 010.000.001.255 , 200 , Allowed\n");
    const CliRun d = run({"map", "-o", path("m.png"), "--input-format", "dat", dat});
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.out.find("all: 256 addresses"), std::string::npos) << d.out;

    const CliRun bad = run({"map", "--input-format", "xml", cidr});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err,
              "quillmere-cli: unknown input format: xml\n"
              "quillmere-cli: valid: list, dat, cidr, auto\n");
}

TEST_F(MapCliTest, DiffColoursWhatChanged) {
    // One /24 only in the old list, one in both and one only in the new, so each kind of change
    // has 256 addresses and a pixel of its own.
    const std::string before = file("old.txt", "Gone:1.0.0.0-1.0.0.255\nKept:2.0.0.0-2.0.0.255\n");
    const std::string after = file("new.txt", "Kept:2.0.0.0-2.0.0.255\nNew:3.0.0.0-3.0.0.255\n");
    const CliRun r = run({"map", "-o", path("d.png"), "--diff", before, after});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("became blocked: 256 addresses\nbecame free: 256 addresses\n"
                         "stayed blocked: 256 addresses\n"),
              std::string::npos)
        << r.out;
    const DecodedPng png = picture("d.png");
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.channels, 3u);
    // Reads the pixel of the address's /24 in a picture of side 4096, with three bytes for each
    // pixel.
    auto colour = [&](Address a) {
        const MapPoint p = testing::hilbertPointByLoop(4096, a >> 8);
        const std::uint8_t* px = png.pixels.data() + (std::size_t{p.y} * 4096 + p.x) * 3;
        return Rgb{px[0], px[1], px[2]};
    };
    EXPECT_EQ(colour(makeAddress(1, 0, 0, 0)), kBecameFreeColour);
    EXPECT_EQ(colour(makeAddress(2, 0, 0, 0)), kStayedBlockedColour);
    EXPECT_EQ(colour(makeAddress(3, 0, 0, 0)), kBecameBlockedColour);
    // An address in neither list stays black. The parentheses keep the macro from splitting the
    // braces at their commas.
    EXPECT_EQ(colour(makeAddress(4, 0, 0, 0)), (Rgb{0, 0, 0}));
}

TEST_F(MapCliTest, LegendFramesTheMap) {
    const std::string list = file("list.txt", kList);
    const CliRun r = run({"map", "-o", path("l.png"), "--legend", "--size", "256", list});
    ASSERT_EQ(r.status, 0);
    const DecodedPng png = picture("l.png");
    ASSERT_TRUE(png.ok);
    // The same map without the legend has one channel; the legend makes it a colour picture.
    EXPECT_EQ(png.channels, 3u);
    EXPECT_EQ(png.width, 256u + 8);
    EXPECT_EQ(png.height, 256u + 8 + 2 * 11 + 4) << "two lines of text below the map";
}

TEST_F(MapCliTest, FailuresAndUsage) {
    const std::string list = file("list.txt", kList);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Status 2 is a command line that cannot be carried out, and 1 a file that could not be read
    // or written. In each case the reason goes to standard error and standard output stays empty,
    // so a caller that pipes the picture gets no partial one.
    const Case kCases[] = {
        {"no files", {"map", "-o", "x.png"}, 2, "quillmere-cli: Select Input file\n"},
        {"empty output", {"map", "-o", "", list}, 2, "quillmere-cli: Select Output file\n"},
        {"bad size",
         {"map", "--size", "512", list},
         2,
         "quillmere-cli: --size must be 4096, 1024 or 256, not 512\n"},
        {"dangling size", {"map", "--size"}, 2, "quillmere-cli: option --size needs a value\n"},
        {"unknown option",
         {"map", "--legnd", list},
         2,
         "quillmere-cli: unknown option for map: --legnd\n"
         "quillmere-cli: did you mean --legend? (quillmere-cli map --help lists every option)\n"},
        {"diff with one file",
         {"map", "--diff", list},
         2,
         "quillmere-cli: option --diff needs OLD and NEW\n"},
        {"diff and more files",
         {"map", "--diff", list, list, list},
         2,
         "quillmere-cli: --diff takes OLD and NEW, and no other FILE\n"},
        {"missing input",
         {"map", "-o", path("x.png"), list, path("missing.txt")},
         1,
         path("missing.txt") + " : failed to read file\nquillmere-cli: " + path("missing.txt") +
                  ": No such file or directory\n"},
        {"output is a directory",
         {"map", "-o", m_dir.path().string(), list},
         1,
         m_dir.path().string() + " : failed to write file\nquillmere-cli: " +
             m_dir.path().string() + ": Is a directory\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // This is the output path of the missing-input case, where the first list could be read and
    // the second could not.
    EXPECT_FALSE(testing::readBytes(path("x.png"))) << "a failed map writes nothing";
}

// Needs no files, so it does without the fixture.
TEST(MapCliUsage, HelpNamesTheCommand) {
    const CliRun help = run({"--help"});
    EXPECT_NE(help.out.find("quillmere-cli map [-o FILE.png]"), std::string::npos);
    EXPECT_NE(help.out.find("--diff OLD NEW"), std::string::npos);
    const CliRun own = run({"map", "--help"});
    EXPECT_EQ(own.status, 0);
    EXPECT_EQ(own.err, "");
    // rfind with position 0 tries the start of the text alone, so this asks whether the help
    // begins with the usage line.
    EXPECT_EQ(own.out.rfind("Usage: quillmere-cli map [-o FILE.png]", 0), 0u);
    EXPECT_NE(own.out.find("--filter TEXT"), std::string::npos);
}

}  // namespace
}  // namespace quillmere
