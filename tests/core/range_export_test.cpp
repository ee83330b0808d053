// The export of merged formats from ranges alone gives the bytes and the counts of the record
// path, with --merge and --allow too: compared with the set of the list export's records.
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

// The pieces that LineReader gives for the file at `path`, each with its cut flag.
std::vector<std::pair<std::string, bool>> readerPieces(const std::string& path) {
    std::vector<std::pair<std::string, bool>> pieces;
    InputSource source = InputSource::open(path.c_str());
    EXPECT_TRUE(source.isOpen());
    LineReader reader(source);
    std::string_view line;
    while (reader.next(line) == LineReader::Status::Piece) {
        // The view does not own its bytes, and the reader and source end with this function, so
        // the text is copied. The cut flag is read before the next call, as it belongs to the last
        // piece. Any status other than Piece ends the loop.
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
        // May be 0, so an empty text is among the inputs.
        const std::size_t parts = random() % 12;
        for (std::size_t i = 0; i < parts; ++i) {
            if (random() % 3 == 0) {
                const std::size_t around = kMaxLineLength - 2 + random() % 5;
                // Makes runs just below, at and just above one, two or three times the limit. No
                // line feed is added, so whatever part follows continues the same line and shifts
                // the place of the cut.
                text += std::string(around * (1 + random() % 3) - random() % 2, 'x');
            } else {
                for (std::size_t n = random() % 20; n > 0; --n) {
                    // The alphabet is built with its length of 8, because a NUL inside the literal
                    // would otherwise end it early. Two of the eight characters are line feeds,
                    // which keeps these lines short and gives empty ones as well.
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
        // The pairs compare the cut flags along with the text, so a long line split at the right
        // places but marked wrongly still fails.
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
    // The caption length decides whether a line passes the filter set further down, which needs
    // five c's in a row: entry(3) and entry(4) fail it, entry(5) and longer pass.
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
                // These lines mix three notations in one file. What each format makes of them is
                // not spelled out here; the two loaders only have to agree on it.
                text += "1.2.3.4 - 1.2.3.9 , 200 , allowed\n10.0.0.0/8 # cidr\nSpam:1.2.3.4\n";
                break;
            case 2:
                // The length of 4 keeps the NUL in the string, which would end at "nul" without
                // it.
                text += std::string("nul\0", 4) + entry(5);
                break;
            default:
                text += entry(10 + random() % 40);
        }
        // This happens once. One step adds at most a few thousand bytes, so the size cannot jump
        // over the window from 9 to 10 MiB, and the 9 MiB added here carry it past the window for
        // good. The run of y's has no line feed, so the entry after it belongs to the same line.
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
        // The record path gives the expected answer. The filter has to be compiled before this
        // call, and the range path below is handed the same filter from the store, so both decide
        // on captions alike.
        ASSERT_EQ(loadInputFile(path.c_str(), store, options, recordLoad), ReadStatus::Done);
        std::vector<PackedRange> expected;
        for (const RangeRecord* r = store.first(); r != nullptr; r = r->next) {
            // Range 0 is not left out here, so the range path has to deliver those entries too,
            // each at its place.
            expected.push_back(r->range);
        }
        std::vector<PackedRange> ranges;
        AllowedRanges rangeLoad;
        ASSERT_EQ(loadInputRanges(path.c_str(), store.filter(), options, ranges, rangeLoad),
                  ReadStatus::Done);
        // Two empty results would be equal, so a floor on the number shows that the big text was
        // really loaded.
        EXPECT_GT(ranges.size(), 100000u);
        EXPECT_EQ(ranges, expected);
        EXPECT_EQ(rangeLoad.allowRanges, recordLoad.allowRanges);
    }
}

// Runs whole export jobs in a scratch directory and hands back what a user would see: the text
// shown, the counts and the bytes of the output file.
class RangeExportTest : public ::testing::Test {
protected:
    struct CountingSink : testing::StringSink {
        // Keeps the counts as numbers, so that tests can compare them one by one, while the base
        // class gathers the text. If the job never reports a summary, the counts keep their
        // initial state.
        void exportSummarized(const ExportCounts& c) override { counts = c; }
        ExportCounts counts;
    };
    struct Result {
        std::u16string shown;
        ExportCounts counts;
        std::string output;
    };

    // Every run writes to the same file name, so the output is read back before returning. The
    // result holds copies, and a caller may keep one while later runs replace the file.
    Result run(const std::string& input, InputFormat in, OutputFormat out,
               ExportOptions options = {}, const std::string& filter = "",
               const std::vector<std::string>& allow = {}) {
        ExportJobInput job;
        job.options = options;
        job.filterText = fromNarrowBytes(filter);
        job.inputPaths = {fromNarrowBytes(input)};
        job.outputPath = fromNarrowBytes(m_dir.file("out"));
        job.inputOptions.format = in;
        job.output.format = out;
        for (const std::string& path : allow) {
            job.allowPaths.push_back(fromNarrowBytes(path));
        }
        CountingSink sink;
        EXPECT_TRUE(runExportJob(job, sink));
        return {sink.text, sink.counts, m_dir.read("out")};
    }

    testing::ScratchDir m_dir;
};

std::string randomList(std::mt19937& random, std::size_t lines) {
    std::string list;
    std::uniform_int_distribution<Address> any;
    std::uniform_int_distribution<Address> small(0, 3000);
    for (std::size_t i = 0; i < lines; ++i) {
        // The top twelve bits pick one of 4096 places and the rest is an offset of at most 3000.
        // With ranges up to 3001 addresses long, those that fall on the same place often overlap,
        // which fully random addresses would seldom do.
        const Address first = (any(random) & 0xFFF00000u) | small(random);
        // Cannot wrap: the highest place is 0xFFF00000, and the two offsets add at most 6000. The
        // first address is thus never above the last until the two are swapped on purpose.
        const Address last = first + small(random);
        const bool reversed = i % 13 == 0;
        const std::string caption = i % 2 == 0 ? "bad host " + std::to_string(i % 7) : "other";
        list += caption + ":" + dottedAddress(reversed ? last : first) + "-" +
                dottedAddress(reversed ? first : last) + "\n";
        // Writes the range a second time for duplicate removal to find. The copy is never
        // reversed, so where i is a multiple of both 9 and 13, as at 0 and 117, the two lines name
        // the same addresses in opposite order.
        if (i % 9 == 0) {
            list += caption + ":" + dottedAddress(first) + "-" + dottedAddress(last) + "\n";
        }
        if (i % 50 == 0) {
            list += "zero:0.0.0.0-0.0.0.0\nsingle:1.2.3.4\n";
        }
    }
    return list;
}

// An allow list of CIDR blocks at the same places as randomList's ranges, some inside them, some
// across their ends.
std::string randomAllowList(std::mt19937& random, std::size_t lines) {
    std::string list;
    std::uniform_int_distribution<Address> any;
    std::uniform_int_distribution<unsigned> prefix(20, 32);
    for (std::size_t i = 0; i < lines; ++i) {
        const unsigned bits = prefix(random);
        // The first mask keeps the same twelve top bits as randomList and an offset below 4096, so
        // blocks land where the ranges are. The second clears the host bits: with 24 bits it is
        // 0xFFFFFF00. Prefixes run from 20 to 32, so the shift is 0 to 12 and never the undefined
        // 32.
        const Address base = (any(random) & 0xFFF00FFFu) & (~Address{0} << (32 - bits));
        list += dottedAddress(base) + "/" + std::to_string(bits) + "\n";
    }
    return list;
}

// The merged outputs with --merge and --allow give what the record path gives: the set of the
// list export's records with the same options, exported plainly to that format, and the same
// counts.
TEST_F(RangeExportTest, SameBytesAndCountsAsTheRecordPath) {
    // The expected result takes two steps: export the records as a list with the case's options,
    // then export that list plainly to the merged format. The run under test goes from the input
    // to the merged format at once. Both must give the same bytes.
    std::mt19937 random(22);
    const std::string list = m_dir.write("list.txt", randomList(random, 3000));
    const std::string allow = m_dir.write("allow.txt", randomAllowList(random, 400));
    const std::string dat =
        m_dir.write("list.dat",
                    "1.0.0.0 - 1.0.0.255 , 0 , a\n1.0.0.16 - 1.0.0.31 , 200 , allowed\n"
                    "9.9.9.9 - 1.1.1.1 , 0 , reversed\n1.0.0.0 - 1.0.0.255 , 0 , again\n");
    // Around 0.0.0.0 (a lone 0.0.0.0 piece is left out) and 255.255.255.255.
    const std::string edges = m_dir.write(
        "edges.txt",
        "low:0.0.0.0-0.0.0.9\nlow again:0.0.0.0-0.0.0.3\nreversed low:0.0.0.7-0.0.0.0\n"
        "zero:0.0.0.0-0.0.0.0\nnested:0.0.0.2-0.0.0.2\ntop:255.255.255.0-255.255.255.255\n"
        "top alone:255.255.255.255-255.255.255.255\nnext:255.255.254.0-255.255.254.255\n"
        "far:10.0.0.0-10.0.0.255\n");
    const std::string edgeAllow =
        m_dir.write("edge-allow.txt", "0.0.0.1-0.0.0.5\n255.255.255.128/26\n10.0.0.0/24\n");
    const std::string allowAll = m_dir.write("allow-all.txt", "0.0.0.0/0\n");
    // An allow list that is given but empty is not the same input as no allow list, so the cases
    // hold both.
    const std::string noAllow = m_dir.write("no-allow.txt", "");
    struct Case {
        const char* name;
        std::string input;
        InputFormat in;
        ExportOptions options;
        std::string filter;
        std::vector<std::string> allow;
    };
    ExportOptions keep;
    keep.removeDuplicates = false;
    ExportOptions unsorted;
    unsorted.sortByAddress = false;
    unsorted.sortByCaption = false;
    ExportOptions any;
    any.filterAnd = false;
    any.filterExclude = true;
    std::vector<Case> cases = {
        {"list", list, InputFormat::List, {}, "", {}},
        {"list keeping duplicates", list, InputFormat::List, keep, "", {}},
        {"list unsorted", list, InputFormat::List, unsorted, "", {}},
        {"list with a filter", list, InputFormat::List, {}, "bad host", {}},
        {"list with an excluding filter", list, InputFormat::List, any, "bad 3", {}},
        {"auto", list, InputFormat::Auto, {}, "", {}},
        {"dat with an allow line", dat, InputFormat::Dat, {}, "", {}},
        {"list, allowed", list, InputFormat::List, {}, "", {allow}},
        {"list, empty allow list", list, InputFormat::List, {}, "", {noAllow}},
        {"list keeping duplicates, allowed", list, InputFormat::List, keep, "", {allow}},
        {"list unsorted, allowed", list, InputFormat::List, unsorted, "", {allow, allow}},
        {"list, all allowed", list, InputFormat::List, {}, "", {allowAll}},
        {"dat, allowed", dat, InputFormat::Dat, {}, "", {allow}},
        {"edges", edges, InputFormat::List, {}, "", {}},
        {"edges, allowed", edges, InputFormat::List, {}, "", {edgeAllow}},
        {"edges keeping duplicates, allowed", edges, InputFormat::List, keep, "", {edgeAllow}},
    };
    const std::size_t plainCases = cases.size();
    // The number is fixed before the loop because the loop appends to the same vector; testing
    // against its growing size would never end.
    for (std::size_t k = 0; k < plainCases; ++k) {
        // This has to be a copy. A reference into the vector could be left dangling when push_back
        // moves the elements to new storage.
        Case merged = cases[k];
        merged.options.mergeOverlaps = true;
        cases.push_back(merged);
    }
    for (const Case& c : cases) {
        // The record path: the list output, then its records' set written in each format.
        const Result records = run(c.input, c.in, OutputFormat::List, c.options, c.filter, c.allow);
        const std::string recordList = m_dir.write("records.txt", records.output);
        for (const OutputFormat out :
             {OutputFormat::Cidr, OutputFormat::Ranges, OutputFormat::Nft, OutputFormat::Ipset}) {
            SCOPED_TRACE(std::string(c.name) + (c.options.mergeOverlaps ? ", merged" : "") +
                         " as " + std::string(outputFormatRow(out).name));
            // The filter, merging and allow lists of the case are not repeated, as the records
            // have been through them already.
            ExportOptions plain;
            // Where everything is allowed there is nothing left to write, and the run must still
            // succeed, because run expects success from each job. The run under test gets the same
            // setting.
            plain.allowEmptySet = true;
            const Result expected = run(recordList, InputFormat::List, out, plain);
            ExportOptions options = c.options;
            options.allowEmptySet = true;
            const Result ranges = run(c.input, c.in, out, options, c.filter, c.allow);
            EXPECT_EQ(ranges.output, expected.output);
            // The counts come from two places. The input, invalid, merged and allowed numbers
            // belong to the first run, which read the original file; the second saw only exported
            // records. The number written belongs to the second, which wrote the same format.
            EXPECT_EQ(ranges.counts.input, records.counts.input);
            EXPECT_EQ(ranges.counts.invalid, records.counts.invalid);
            EXPECT_EQ(ranges.counts.written, expected.counts.written);
            EXPECT_EQ(ranges.counts.merged, records.counts.merged);
            EXPECT_EQ(ranges.counts.allowed, records.counts.allowed);
            std::u16string shown = formatText(
                text(IDS_EXPORT_SUMMARY),
                {records.counts.input, records.counts.invalid, expected.counts.written});
            // The count is optional: without merging there is no such sentence, and the comparison
            // of the counts above also checks that both sides have it or lack it. The texts must
            // be added in this order, merged before allowed, since the shown text is compared
            // whole.
            if (records.counts.merged) {
                shown += formatText(text(IDS_SUMMARY_MERGED), {*records.counts.merged});
            }
            if (records.counts.allowed) {
                shown += formatText(text(IDS_SUMMARY_ALLOWED), {*records.counts.allowed});
            }
            EXPECT_EQ(ranges.shown, shown);
        }
    }
}

// The address parts of a list's lines (the text after the last colon), as iprange reads them.
std::string addressParts(const std::string& list) {
    std::string parts;
    std::size_t begin = 0;
    while (begin < list.size()) {
        std::size_t end = list.find('\n', begin);
        // The line feed stays with its line, and a last line without one ends at the end of the
        // text. Either way the end lies past the beginning, so the loop always moves on.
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
        // A file that is not there adds no case, and the test goes on with the others.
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
            // Without this, the last line of one file and the first of the next would run together
            // into one line, and both entries could be lost or misread.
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
        // The job reads the lines with their captions while iprange gets only the address parts,
        // so both start from the same ranges.
        const std::string ranges = m_dir.write("ranges.txt", addressParts(c.list));
        // If iprange fails, the words put in its place cannot equal an export, so the comparison
        // fails and the message shows why.
        EXPECT_EQ(run(list, InputFormat::List, OutputFormat::Cidr).output,
                  testing::runIprange(ranges).value_or("iprange failed"));
        EXPECT_EQ(run(list, InputFormat::List, OutputFormat::Ranges).output,
                  testing::runIprange("-j " + ranges).value_or("iprange failed"));
    }
}

}  // namespace
}  // namespace quillmere
