// The export of merged formats from ranges alone gives the bytes and the counts of the record
// path: compared with the same job forced onto the record path by an empty allow list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/ChunkReader.h"
#include "common/InputSource.h"
#include "common/LineReader.h"
#include "common/Narrow.h"
#include "common/Texts.h"
#include "core/ExportJob.h"
#include "core/RangeExport.h"
#include "io_test_files.h"
#include "tests/support/Iprange.h"
#include "tests/support/StringSink.h"

namespace quillmere {
namespace {

using testing::dottedAddress;

TEST(RangeExport, RadixSortSortsAndCountsDropAsDuplicateRemoval) {
    std::mt19937_64 random(21);
    for (const std::size_t count : {0u, 1u, 2u, 255u, 256u, 10000u}) {
        SCOPED_TRACE(count);
        std::vector<Range> ranges;
        for (std::size_t i = 0; i < count; ++i) {
            const Range r =
                i % 5 == 0 ? 0 : (i % 3 == 0 ? random() & 0xFF000000FF00FFFFu : random());
            ranges.push_back(r);
            if (i % 4 == 0) {
                ranges.push_back(r);
            }
        }
        std::vector<Range> expected = ranges;
        std::sort(expected.begin(), expected.end());
        // Also as a few sorted stretches, the merging path.
        std::vector<Range> stretches = ranges;
        std::sort(stretches.begin(), stretches.begin() + static_cast<std::ptrdiff_t>(count / 3));
        std::sort(stretches.begin() + static_cast<std::ptrdiff_t>(count / 3), stretches.end());
        sortPackedRanges(stretches);
        EXPECT_EQ(stretches, expected);
        sortPackedRanges(ranges);
        EXPECT_EQ(ranges, expected);
        const std::int64_t zeros = std::count(expected.begin(), expected.end(), Range{0});
        std::int64_t dropped = zeros;
        for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
            dropped += expected[i] != 0 && expected[i] == expected[i + 1];
        }
        EXPECT_EQ(countDroppedRanges(ranges, true), dropped);
        EXPECT_EQ(countDroppedRanges(ranges, false), zeros);
    }
}

// The pieces that LineReader gives for the file at `path`, each with its cut flag.
std::vector<std::pair<std::string, bool>> readerPieces(const std::string& path) {
    std::vector<std::pair<std::string, bool>> pieces;
    InputSource source = InputSource::open(path.c_str());
    EXPECT_TRUE(source.isOpen());
    LineReader reader(source);
    std::string_view line;
    while (reader.next(line) == LineReader::Status::Piece) {
        pieces.emplace_back(std::string(line), reader.lastPieceCut());
    }
    return pieces;
}

TEST(RangeExport, PiecesAreLineReadersPieces) {
    testing::ScratchDir dir;
    std::mt19937 random(23);
    // Short lines, NULs, lone CRs, and lines around the 1,023-byte window.
    const std::string alphabet("ab1.\n\n\0\r", 8);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::string text;
        const std::size_t parts = random() % 12;
        for (std::size_t i = 0; i < parts; ++i) {
            if (random() % 3 == 0) {
                const std::size_t around = kMaxLineLength - 2 + random() % 5;
                text += std::string(around * (1 + random() % 3) - random() % 2, 'x');
            } else {
                for (std::size_t n = random() % 20; n > 0; --n) {
                    text += alphabet[random() % alphabet.size()];
                }
            }
        }
        const std::string path = dir.write("text", text);
        std::vector<std::pair<std::string, bool>> pieces;
        PieceCursor cursor(text.data(), text.size(), true);
        std::string_view piece;
        while (cursor.next(piece)) {
            pieces.emplace_back(std::string(piece), cursor.lastPieceCut());
        }
        EXPECT_EQ(pieces, readerPieces(path));
    }
}

// Texts longer than a read block: lines that straddle the blocks, cut pieces, a line longer than
// a block, NULs; the ranges and allowed ranges come in the order the record path loads them.
TEST(RangeExport, LoadsAsTheLoaderAcrossReadBlocks) {
    testing::ScratchDir dir;
    std::mt19937 random(24);
    std::string text;
    std::uniform_int_distribution<Address> any;
    const auto entry = [&](std::size_t captionLength) {
        const Address first = any(random);
        return std::string(captionLength, 'c') + ":" + testing::dottedAddress(first) + "-" +
               testing::dottedAddress(first + (random() % 300)) + "\n";
    };
    while (text.size() < (std::size_t{20} << 20)) {
        switch (random() % 50) {
            case 0:
                text += entry(900 + random() % 3000);  // a long caption: cut pieces first
                break;
            case 1:
                text += "1.2.3.4 - 1.2.3.9 , 200 , allowed\n10.0.0.0/8 # cidr\nSpam:1.2.3.4\n";
                break;
            case 2:
                text += std::string("nul\0", 4) + entry(5);
                break;
            default:
                text += entry(10 + random() % 40);
        }
        if (text.size() > (std::size_t{9} << 20) && text.size() < (std::size_t{10} << 20)) {
            text += std::string(std::size_t{9} << 20, 'y') + entry(3);  // longer than a block
        }
    }
    text += entry(4).substr(0, 30);  // no line feed at the end
    const std::string path = dir.write("big.txt", text);
    for (const InputFormat format : {InputFormat::List, InputFormat::Auto}) {
        SCOPED_TRACE(std::string(inputFormatRow(format).name));
        InputOptions options;
        options.format = format;
        RangeStore store;
        // Shared by the tasks: captions of fewer than five c's fail.
        compileCaptionFilter(store.filter(), "ccccc", FilterMode::All, false);
        AllowedRanges recordLoad;
        ASSERT_TRUE(loadInputFile(path.c_str(), store, options, recordLoad));
        std::vector<Range> expected;
        for (const RangeRecord* r = store.first(); r != nullptr; r = r->next) {
            expected.push_back(r->range);
        }
        std::vector<Range> ranges;
        AllowedRanges rangeLoad;
        ASSERT_TRUE(loadInputRanges(path.c_str(), store.filter(), options, ranges, rangeLoad));
        EXPECT_GT(ranges.size(), 100000u);
        EXPECT_EQ(ranges, expected);
        EXPECT_EQ(rangeLoad.allowRanges, recordLoad.allowRanges);
    }
}

class RangeExportTest : public ::testing::Test {
protected:
    struct Result {
        std::u16string shown;
        std::string output;
    };

    Result run(const std::string& input, InputFormat in, OutputFormat out, bool recordPath,
               ExportOptions options = {}, const std::string& filter = "") {
        ExportJobInput job;
        job.options = options;
        job.filterText = fromNarrowBytes(filter);
        job.inputPaths = {fromNarrowBytes(input)};
        job.outputPath = fromNarrowBytes(m_dir.file("out"));
        job.inputOptions.format = in;
        job.output.format = out;
        if (recordPath) {
            job.allowPaths = {fromNarrowBytes(m_dir.write("empty-allow", ""))};
        }
        testing::StringSink sink;
        EXPECT_TRUE(runExportJob(job, sink));
        return {sink.text, m_dir.read("out")};
    }

    testing::ScratchDir m_dir;
};

std::string randomList(std::mt19937& random, std::size_t lines) {
    std::string list;
    std::uniform_int_distribution<Address> any;
    std::uniform_int_distribution<Address> small(0, 3000);
    for (std::size_t i = 0; i < lines; ++i) {
        const Address first = (any(random) & 0xFFF00000u) | small(random);
        const Address last = first + small(random);
        const bool reversed = i % 13 == 0;
        const std::string caption = i % 2 == 0 ? "bad host " + std::to_string(i % 7) : "other";
        list += caption + ":" + dottedAddress(reversed ? last : first) + "-" +
                dottedAddress(reversed ? first : last) + "\n";
        if (i % 9 == 0) {
            list += caption + ":" + dottedAddress(first) + "-" + dottedAddress(last) + "\n";
        }
        if (i % 50 == 0) {
            list += "zero:0.0.0.0-0.0.0.0\nsingle:1.2.3.4\n";
        }
    }
    return list;
}

TEST_F(RangeExportTest, SameBytesAndCountsAsTheRecordPath) {
    std::mt19937 random(22);
    const std::string list = m_dir.write("list.txt", randomList(random, 3000));
    const std::string dat =
        m_dir.write("list.dat",
                    "1.0.0.0 - 1.0.0.255 , 0 , a\n1.0.0.16 - 1.0.0.31 , 200 , allowed\n"
                    "9.9.9.9 - 1.1.1.1 , 0 , reversed\n1.0.0.0 - 1.0.0.255 , 0 , again\n");
    struct Case {
        const char* name;
        std::string input;
        InputFormat in;
        ExportOptions options;
        std::string filter;
    };
    ExportOptions keep;
    keep.removeDuplicates = false;
    ExportOptions unsorted;
    unsorted.sortByAddress = false;
    unsorted.sortByCaption = false;
    ExportOptions any;
    any.filterAnd = false;
    any.filterExclude = true;
    const Case kCases[] = {
        {"list", list, InputFormat::List, {}, ""},
        {"list keeping duplicates", list, InputFormat::List, keep, ""},
        {"list unsorted", list, InputFormat::List, unsorted, ""},
        {"list with a filter", list, InputFormat::List, {}, "bad host"},
        {"list with an excluding filter", list, InputFormat::List, any, "bad 3"},
        {"auto", list, InputFormat::Auto, {}, ""},
        {"dat with an allow line", dat, InputFormat::Dat, {}, ""},
    };
    for (const Case& c : kCases) {
        for (const OutputFormat out :
             {OutputFormat::Cidr, OutputFormat::Ranges, OutputFormat::Nft, OutputFormat::Ipset}) {
            SCOPED_TRACE(std::string(c.name) + " as " + std::string(outputFormatRow(out).name));
            const Result ranges = run(c.input, c.in, out, false, c.options, c.filter);
            const Result records = run(c.input, c.in, out, true, c.options, c.filter);
            EXPECT_EQ(ranges.output, records.output);
            // The record path was asked for an allow list, so it says how many it allowed.
            std::u16string shown = ranges.shown;
            if (shown.find(u"Allowed") == std::u16string::npos) {
                shown += formatText(text(IDS_SUMMARY_ALLOWED), {0});
            }
            EXPECT_EQ(shown, records.shown);
        }
    }
}

// The address parts of a list's lines (the text after the last colon), as iprange reads them.
std::string addressParts(const std::string& list) {
    std::string parts;
    std::size_t begin = 0;
    while (begin < list.size()) {
        std::size_t end = list.find('\n', begin);
        end = end == std::string::npos ? list.size() : end + 1;
        const std::string line = list.substr(begin, end - begin);
        const std::size_t colon = line.rfind(':');
        if (colon != std::string::npos) {
            parts += line.substr(colon + 1);
        }
        begin = end;
    }
    return parts;
}

TEST_F(RangeExportTest, WholeRunEqualsIprangeOnEdgesAndRealLists) {
    testing::requireIprange();
    struct Case {
        std::string name;
        std::string list;
    };
    std::vector<Case> cases = {
        {"whole space", "all:0.0.0.0-255.255.255.255\n"},
        {"top address", "top:255.255.255.255-255.255.255.255\n"},
        {"adjacent at the top",
         "a:255.255.255.254-255.255.255.254\nb:255.255.255.255-255.255.255.255\n"
         "c:255.255.255.0-255.255.255.253\n"},
        {"a /31", "pair:1.2.3.4-1.2.3.5\n"},
        {"reversed and overlapping",
         "r:9.9.9.9-1.1.1.1\ns:1.1.1.0-1.1.1.1\nt:9.9.9.10-9.9.9.10\n"},
    };
    const auto addFile = [&](const std::string& path) {
        if (std::filesystem::exists(path)) {
            cases.push_back({path, testing::readBytes(path).value_or("")});
        }
    };
    addFile(QUILLMERE_TEST_DATA_DIR "/ipdb-asn-country-002.txt");
    addFile(QUILLMERE_TEST_DATA_DIR "/iana-ipv4-address-space.txt");
    // The large shared lists where this machine holds them, all three in one run.
    std::string large;
    for (const char* name : {"ipdb-asn.txt", "tor-geoip.txt", "geoip-legacy.txt"}) {
        const std::string path = std::string(QUILLMERE_LARGE_LISTS_DIR) + "/" + name;
        if (std::filesystem::exists(path)) {
            large += testing::readBytes(path).value_or("");
            if (!large.empty() && large.back() != '\n') {
                large += '\n';
            }
        }
    }
    if (!large.empty()) {
        cases.push_back({"large lists", large});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string list = m_dir.write("list.txt", c.list);
        const std::string ranges = m_dir.write("ranges.txt", addressParts(c.list));
        EXPECT_EQ(run(list, InputFormat::List, OutputFormat::Cidr, false).output,
                  testing::runIprange(ranges).value_or("iprange failed"));
        EXPECT_EQ(run(list, InputFormat::List, OutputFormat::Ranges, false).output,
                  testing::runIprange("-j " + ranges).value_or("iprange failed"));
    }
}

}  // namespace
}  // namespace quillmere
