// Every consumer of the entry reader reads one hostile corpus and must see the same entries: the
// store's loader (export), the range loader (merged-format export), the scan (lookup, diff), the
// statistics' part (stats, the list format) and the map's input. The reference is a plain serial
// read of the same text with LineReader and the format's grammar, the way the readers were written
// before they shared one engine. Each format, each encoding (plain, gzip, xz, UTF-16), 1 and 8
// threads, and chunk sizes that cut the text at every kind of place.
#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "common/Address.h"
#include "common/ChunkReader.h"
#include "common/DottedAddress.h"
#include "common/InputSource.h"
#include "common/LineReader.h"
#include "core/InputLoader.h"
#include "core/ListScan.h"
#include "core/ListStats.h"
#include "core/RangeExport.h"
#include "core/formats/InputFormat.h"
#include "core/formats/LineTally.h"
#include "core/ranges/RangeArithmetic.h"
#include "core/map/AddressMapJob.h"
#include "core/store/RangeStore.h"
#include "tests/support/Compressed.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

using testing::compress;
using testing::Compression;
using testing::ScratchDir;
using testing::utf16WithMark;

// One entry as every consumer can tell it: its piece number, its range and its caption.
using Seen = std::tuple<std::int64_t, PackedRange, std::string>;

struct Reference {
    std::vector<Seen> records;
    std::vector<PackedRange> allowed;
    std::vector<std::int64_t> dottedWithoutEntry;  // the scan's count, by line
    LineTally tally;
};

// The serial read: one piece at a time, the cut ones skipped, the grammar on the rest.
Reference referenceRead(const std::string& path, InputFormat format) {
    Reference ref;
    InputSource source = InputSource::open(path.c_str());
    EXPECT_TRUE(source.isOpen());
    LineReader reader(source);
    const LineGrammar grammar = inputFormatRow(format).grammar;
    const std::string_view fileCaption = fileCaptionOf(path);
    std::string_view line;
    while (reader.next(line) == LineReader::Status::Piece) {
        if (reader.lastPieceCut()) {
            ref.tally.cut();
            if (holdsDottedAddress(line)) {
                ref.dottedWithoutEntry.push_back(ref.tally.lines);
            }
            continue;
        }
        const ParsedLine parsed = grammar(line, fileCaption);
        if (parsed.kind == LineKind::Record) {
            ref.tally.entry();
            ref.records.emplace_back(ref.tally.lines, parsed.range, std::string(parsed.caption));
        } else if (parsed.kind == LineKind::Allow) {
            ref.tally.entry();
            ref.allowed.push_back(parsed.range);
        } else {
            ref.tally.noEntry(line);
            if (parsed.kind != LineKind::Comment && holdsDottedAddress(line)) {
                ref.dottedWithoutEntry.push_back(ref.tally.lines);
            }
        }
    }
    return ref;
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Lines of every format and of none, with the hostile cases between them.
std::string hostileCorpus() {
    std::string text;
    for (int round = 0; round < 6; ++round) {
        const std::string n = std::to_string(round);
        text += "Spam host " + n + ":1.2.3." + n + "-1.2.3.255\n";
        text += "loose " + n + ":1,2,3,4-1,2,3,9\n";
        text += "dashes " + n + " 5.6.7.8--5.6.7.20\n";
        text += "prefix:10.5.6.7/8\n";
        text += "reversed:9.9.9.9-9.9.9.1\n";
        text += "zero:0.0.0.0-0.0.0.0\n";
        text += "too big:1.2.3.256-1.2.3.300\n";
        text += "long prefix:1.2.3.4/33\n";
        text += "001.009.096.105 - 001.009.096.120 , 000 , DAT org " + n + "\n";
        text += "002.000.000.000 - 002.000.255.255 , 127 , DAT blocked\n";
        text += "003.000.000.000 - 003.000.000.255 , 128 , DAT allowed\n";
        text += "004.0.0.0 , 4.0.0.9 , DAT commas\n";
        text += "10.1.2.3/8\n";
        text += "10.0.0.1 - 10.0.0.5 # a CIDR comment\n";
        text += "192.168.1." + n + "\n";
        text += "# a comment 1.2.3.4\n";
        text += "; another 5.6.7.8\n";
        text += "// and one more\n";
        text += "\n   \n";
        text += "cr only:11.0.0.1-11.0.0.2\rcr next:11.0.0.3-11.0.0.4\r\n";
        text += std::string("nul\0hidden:12.0.0.1-12.0.0.2\n", 30);
        text += std::string("after nul:13.0.0.1-13.0.0.2\0tail 14.0.0.1\n", 43);
        // A caption longer than a piece: the cut front and the line's tail.
        text += repeat('c', 1500 + static_cast<std::size_t>(round)) + ":15.0.0.1-15.0.0.9\n";
        // A piece that ends where the length limit would cut an address: 10.20.30.0/2 of /24.
        text += repeat('d', 1023 - 13) + ":10.20.30.0/24\n";
        // Exactly one whole piece with its line feed, and one without room for it.
        text += repeat('e', 1023 - 18) + ":16.0.0.1-16.0.0.2\n";
        text += repeat('f', 1023 - 17) + ":17.0.0.1-17.0.0.2\n";
        text += "html <a href=\"http://18.0.0.1/\">x</a>\n";
    }
    text += "last without line end:19.0.0.1-19.0.0.2";
    return text;
}

class ReaderAgreement : public ::testing::Test {
protected:
    ScratchDir dir;

    // The corpus in every encoding the readers decode.
    std::vector<std::string> inputs() {
        const std::string text = hostileCorpus();
        std::u32string wide(text.begin(), text.end());
        return {dir.write("corpus.txt", text),
                dir.write("corpus-gz.txt", compress(Compression::Gzip, text)),
                dir.write("corpus-xz.txt", compress(Compression::Xz, text)),
                dir.write("corpus-utf16.txt", utf16WithMark(wide, false))};
    }
};

void expectAgreement(const std::string& path, InputFormat format, const Reference& ref,
                     std::size_t chunkBytes) {
    SCOPED_TRACE(path + " in " + std::string(inputFormatRow(format).name) + ", chunks of " +
                 std::to_string(chunkBytes));
    const ChunkBytesForTests chunks(chunkBytes);
    std::vector<Seen> expected;  // without line numbers where a consumer keeps none
    std::vector<std::pair<PackedRange, std::string>> expectedRecords;
    std::vector<PackedRange> expectedRanges;
    for (const auto& [line, range, caption] : ref.records) {
        expectedRecords.emplace_back(range, caption);
        expectedRanges.push_back(range);
    }

    // The store's loader.
    RangeStore store;
    AllowedRanges load;
    LineTally storeTally;
    ASSERT_EQ(
        loadInputFile(path.c_str(), store, {format, nullptr}, load, nullptr, nullptr, &storeTally),
        ReadStatus::Done);
    std::vector<std::pair<PackedRange, std::string>> records;
    for (const RangeRecord* r = store.first(); r != nullptr; r = r->next) {
        records.emplace_back(r->range, r->caption);
    }
    EXPECT_EQ(records, expectedRecords);
    EXPECT_EQ(load.allowRanges, ref.allowed);
    EXPECT_EQ(storeTally.lines, ref.tally.lines);
    EXPECT_EQ(storeTally.entries, ref.tally.entries);
    EXPECT_EQ(storeTally.skipped, ref.tally.skipped);
    EXPECT_EQ(storeTally.firstSkipped, ref.tally.firstSkipped);

    // The range loader of the merged formats.
    std::vector<PackedRange> ranges;
    AllowedRanges rangeLoad;
    LineTally rangeTally;
    ASSERT_EQ(loadInputRanges(path.c_str(), store.filter(), {format, nullptr}, ranges, rangeLoad,
                              nullptr, nullptr, &rangeTally),
              ReadStatus::Done);
    EXPECT_EQ(ranges, expectedRanges);
    EXPECT_EQ(rangeLoad.allowRanges, ref.allowed);
    EXPECT_EQ(rangeTally.lines, ref.tally.lines);
    EXPECT_EQ(rangeTally.skipped, ref.tally.skipped);
    EXPECT_EQ(rangeTally.firstSkipped, ref.tally.firstSkipped);

    // The statistics (the list format only): their counts, and the five largest ranges with
    // their lines and captions, larger first and then the earlier line.
    if (format == InputFormat::List) {
        ListStatistics stats;
        const std::vector<std::string> paths = {path};
        ASSERT_EQ(computeListStatistics(paths, stats).status, ReadStatus::Done);
        const RangeStatistics& file = stats.files.at(0);
        EXPECT_EQ(file.lines, ref.tally.lines);
        EXPECT_EQ(file.entries, static_cast<std::int64_t>(ref.records.size()));
        EXPECT_EQ(file.addressLinesWithoutEntry,
                  static_cast<std::int64_t>(ref.dottedWithoutEntry.size()));
        std::vector<Seen> sized;
        for (const Seen& r : ref.records) {
            if (std::get<1>(r) != 0) {
                sized.push_back(r);
            }
        }
        const auto size = [](const Seen& r) { return rangeSize(orderedRange(std::get<1>(r))); };
        std::stable_sort(sized.begin(), sized.end(),
                         [&](const Seen& a, const Seen& b) { return size(a) > size(b); });
        sized.resize(std::min(sized.size(), kLargestRangeCount));
        std::vector<Seen> largest;
        for (const LargeRange& r : file.largest) {
            largest.emplace_back(r.line, r.range, r.caption);
        }
        EXPECT_EQ(largest, sized);
    }

    // The scan of lookup and diff, joined and in parts.
    ScannedList scan;
    ASSERT_EQ(
        scanListFileInChunks(path.c_str(), scan, nullptr, chunkBytes, nullptr, nullptr, format),
        ReadStatus::Done);
    std::vector<Seen> scanned;
    for (const ScannedEntry& e : scan.entries) {
        scanned.emplace_back(e.line, e.range, std::string(scan.caption(e)));
    }
    EXPECT_EQ(scanned, ref.records);
    EXPECT_EQ(scan.lines, ref.tally.lines);
    EXPECT_EQ(scan.addressLinesWithoutEntry,
              static_cast<std::int64_t>(ref.dottedWithoutEntry.size()));
    if (format == InputFormat::List) {
        EXPECT_EQ(scan.tally.skipped, ref.tally.skipped);
        EXPECT_EQ(scan.tally.firstSkipped, ref.tally.firstSkipped);
    }
    std::vector<ScannedList> parts;
    ASSERT_EQ(scanListFileParts(path.c_str(), parts, nullptr, chunkBytes, nullptr, nullptr, format),
              ReadStatus::Done);
    std::vector<Seen> fromParts;
    std::int64_t lineBase = 0;
    for (const ScannedList& part : parts) {
        for (const ScannedEntry& e : part.entries) {
            fromParts.emplace_back(lineBase + e.line, e.range, std::string(part.caption(e)));
        }
        lineBase += part.lines;
    }
    EXPECT_EQ(fromParts, ref.records);

    // The map's input: records of range 0 cover nothing, ranges are read in order, and the
    // entries come ordered by address; put back in line order they are the reference's.
    AddressMapInput mapInput;
    mapInput.inputPaths = {std::u16string(path.begin(), path.end())};
    mapInput.inputOptions.format = format;
    mapInput.keepEntries = true;
    const MapLoadResult map = loadAddressMap(mapInput);
    ASSERT_EQ(map.status, ReadStatus::Done);
    std::vector<Seen> mapped;
    for (const MapEntry& e : map.data.entries) {
        mapped.emplace_back(static_cast<std::int64_t>(e.line),
                            makeRange(e.range.first, e.range.last),
                            std::string(entryCaption(map.data, e)));
    }
    std::sort(mapped.begin(), mapped.end());
    std::vector<Seen> expectedMapped;
    for (const auto& [line, range, caption] : ref.records) {
        if (range != 0) {
            const AddressRange ordered = orderedRange(range);
            expectedMapped.emplace_back(line, makeRange(ordered.first, ordered.last), caption);
        }
    }
    EXPECT_EQ(mapped, expectedMapped);
    ASSERT_EQ(map.data.files.size(), 1u);
    EXPECT_EQ(map.data.files[0].entries, expectedMapped.size());
    EXPECT_EQ(map.data.files[0].lines.lines, ref.tally.lines);
    EXPECT_EQ(map.data.files[0].lines.skipped, ref.tally.skipped);
}

TEST_F(ReaderAgreement, EveryConsumerSeesTheSameEntriesInEveryFormat) {
    const std::vector<std::string> paths = inputs();
    for (const InputFormatRow& row : inputFormats()) {
        for (const std::string& path : paths) {
            const Reference ref = referenceRead(path, row.format);
            // The corpus holds something for every format, also allowed DAT ranges.
            ASSERT_FALSE(ref.records.empty()) << row.name;
            if (row.format == InputFormat::Dat || row.format == InputFormat::Auto) {
                ASSERT_FALSE(ref.allowed.empty()) << row.name;
            }
            for (const int threads : {1, 8}) {
                oneapi::tbb::task_arena arena(threads);
                arena.execute([&] {
                    for (const std::size_t chunk :
                         {kDefaultChunkBytes, std::size_t{1}, std::size_t{7}, std::size_t{100},
                          std::size_t{1023}, std::size_t{1024}, std::size_t{4096}}) {
                        expectAgreement(path, row.format, ref, chunk);
                    }
                });
            }
        }
    }
}

// A map of a line that the length limit cuts right after "10.20.30.0/2" of "10.20.30.0/24": the
// cut front is no entry, and the map holds only the /24 of the line's tail, as the export loads.
TEST_F(ReaderAgreement, TheMapSkipsACutPiece) {
    const std::string text = repeat('d', 1023 - 13) + ":10.20.30.0/24\nnext:10.20.30.0/24\n";
    AddressMapInput input;
    const std::string path = dir.write("cut.txt", text);
    input.inputPaths = {std::u16string(path.begin(), path.end())};
    input.keepEntries = true;
    for (const std::size_t chunk : {kDefaultChunkBytes, std::size_t{1}, std::size_t{1023}}) {
        const ChunkBytesForTests chunks(chunk);
        const MapLoadResult map = loadAddressMap(input);
        ASSERT_EQ(map.status, ReadStatus::Done);
        const Address first = (10u << 24) | (20u << 16) | (30u << 8);
        EXPECT_EQ(map.data.merged, (std::vector<AddressRange>{{first, first | 0xFFu}}));
        ASSERT_EQ(map.data.entries.size(), 1u);
        EXPECT_EQ(map.data.entries[0].line, 3u);  // the cut front, its tail, then "next"
        EXPECT_EQ(map.data.files[0].lines.lines, 3);
    }
}

}  // namespace
}  // namespace quillmere
