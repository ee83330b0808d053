/*
 * Scans lists into a ScannedList, which keeps the line number, caption and range of each entry
 * along with counts of lines, and checks that the result does not depend on how the bytes arrive.
 * One test pins the numbers for a small file. The others turn scans into text with scanText and
 * compare them with a reference scan, across chunk sizes, separately kept parts, compressed or
 * marked files and standard input.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/Address.h"
#include "core/ListScan.h"
#include "tests/support/Compressed.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

TEST(ScanListFile, EntriesWithLineNumbersAndCaptions) {
    testing::ScratchDir dir;
    const std::string path = dir.write(
        "list.txt",
        "a:1.2.3.4-1.2.3.9\n# 8.8.8.8\n\nno entry\nb c:10.0.0.0/8\r\nz:0.0.0.0-0.0.0.0\n" +
            std::string(1100, 'x') + "\nr:9.9.9.9-1.1.1.1");
    ScannedList scan;
    ASSERT_EQ(scanListFile(path.c_str(), scan), ReadStatus::Done);
    EXPECT_EQ(scan.lines, 9);  // the 1,100-byte line is two pieces
    EXPECT_EQ(scan.addressLinesWithoutEntry, 1);
    ASSERT_EQ(scan.entries.size(), 4u);
    EXPECT_EQ(scan.entries[0].line, 1);
    EXPECT_EQ(scan.caption(scan.entries[0]), "a");
    EXPECT_EQ(scan.entries[0].range, makeRange(makeAddress(1, 2, 3, 4), makeAddress(1, 2, 3, 9)));
    EXPECT_EQ(scan.entries[1].line, 5);
    EXPECT_EQ(scan.caption(scan.entries[1]), "b c");
    // The all-zero range packs to 0 and is still listed as an entry, so a range of 0 must not be
    // taken to mean "no entry".
    EXPECT_EQ(scan.entries[2].range, 0u);
    EXPECT_EQ(scan.entries[3].line, 9);
    EXPECT_EQ(entryText(scan.caption(scan.entries[3]), scan.entries[3].range), "r:9.9.9.9-1.1.1.1");

    ScannedList missing;
    EXPECT_NE(scanListFile(dir.file("missing.txt").c_str(), missing), ReadStatus::Done);
}

// What a scan found, as one text: the counts, then each entry's line, caption and range.
std::string scanText(const ScannedList& scan) {
    // The position of a caption inside the scan is left out, so scans that lay out their captions
    // differently still compare equal if they found the same things.
    std::string text = std::to_string(scan.lines) + " lines, " +
                       std::to_string(scan.addressLinesWithoutEntry) + " with an address\n";
    for (const ScannedEntry& e : scan.entries) {
        text += std::to_string(e.line) + ": " + entryText(scan.caption(e), e.range) + "\n";
    }
    return text;
}

TEST(ScanListFile, ChunksOfAnySizeGiveTheScanOfTheWholeFile) {
    // Long lines (cut pieces), an entry right after a cut, CR LF, no line end at the end.
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "c" + std::to_string(i) + ":10.0." + std::to_string(i) + ".0/24\n";
        if (i % 9 == 0) {
            text += std::string(1023 * (i % 2 + 1), 'x') + "y:1.1.1.1\r\n# 2.2.2.2\n\n";
        }
    }
    text += "last:9.9.9.9-1.1.1.1";
    testing::ScratchDir dir;
    const std::string path = dir.write("list.txt", text);
    ScannedList whole;
    // The text is about 8 KB, so a chunk of 1 MiB takes it in one go and serves as the reference.
    ASSERT_EQ(scanListFileInChunks(path.c_str(), whole, nullptr, 1 << 20), ReadStatus::Done);
    EXPECT_EQ(whole.entries.size(), 41u);  // the pieces of the long lines give none
    for (const std::size_t bytes : {1u, 2u, 3u, 7u, 100u, 1022u, 1023u, 1024u, 4000u}) {
        SCOPED_TRACE(bytes);
        ScannedList scan;
        ASSERT_EQ(scanListFileInChunks(path.c_str(), scan, nullptr, bytes), ReadStatus::Done);
        EXPECT_EQ(scanText(scan), scanText(whole));
        // The parts kept apart, each numbered in its own chunk, joined by hand.
        std::vector<ScannedList> parts;
        ASSERT_EQ(scanListFileParts(path.c_str(), parts, nullptr, bytes), ReadStatus::Done);
        // All sizes in the loop are smaller than the text, so each of them has to produce more
        // than one part.
        EXPECT_EQ(parts.size() > 1, bytes < text.size());
        ScannedList joined;
        for (const ScannedList& part : parts) {
            for (const ScannedEntry& e : part.entries) {
                joined.entries.push_back(
                    {e.range, joined.lines + e.line, joined.captions.size(), e.captionLength});
                joined.captions += part.caption(e);
            }
            // Added only after the part's entries, which need the count of the lines before their
            // part.
            joined.lines += part.lines;
            joined.addressLinesWithoutEntry += part.addressLinesWithoutEntry;
        }
        EXPECT_EQ(scanText(joined), scanText(whole));
    }
    std::vector<ScannedList> parts;
    EXPECT_NE(scanListFileParts(dir.file("missing.txt").c_str(), parts), ReadStatus::Done);
}

TEST(ScanListFile, ReadsCompressedMarkedAndStandardInputAsTheExportDoes) {
    const std::string text = "a:1.2.3.4-1.2.3.9\n# 8.8.8.8\nb:10.0.0.0/8\n";
    testing::ScratchDir dir;
    ScannedList plain;
    ASSERT_EQ(scanListFile(dir.write("plain.txt", text).c_str(), plain), ReadStatus::Done);
    // Makes sure the reference is not empty; otherwise forms that yield nothing would pass as
    // equal.
    ASSERT_EQ(plain.entries.size(), 2u);
    // The UTF-16 form spells the text out again as a char32_t literal, so a change to text has to
    // be made there as well.
    const struct {
        const char* name;
        std::string bytes;
    } kForms[] = {
        {"gzip", testing::compress(testing::Compression::Gzip, text)},
        {"xz", testing::compress(testing::Compression::Xz, text)},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + text},
        {"UTF-16", testing::utf16WithMark(U"a:1.2.3.4-1.2.3.9\n# 8.8.8.8\nb:10.0.0.0/8\n", false)},
    };
    for (const auto& form : kForms) {
        SCOPED_TRACE(form.name);
        ScannedList scan;
        // The name "list" has no suffix, so the form can be told only from the bytes.
        ASSERT_EQ(scanListFile(dir.write("list", form.bytes).c_str(), scan), ReadStatus::Done);
        EXPECT_EQ(scanText(scan), scanText(plain));
    }
    std::istringstream in(text);
    StandardInput input(in, false);
    ScannedList fromInput;
    ASSERT_EQ(scanListFile("-", fromInput, &input), ReadStatus::Done);
    EXPECT_EQ(scanText(fromInput), scanText(plain));
    // A descriptor whose reads fail (a directory's: EISDIR).
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    // A failed open must stop the test here; a bad descriptor would also fail to read and hide
    // what is being checked.
    ASSERT_GE(folder, 0);
    StandardInput failed(folder, false);
    ScannedList notRead;
    EXPECT_NE(scanListFile("-", notRead, &failed), ReadStatus::Done);
    ::close(folder);
}

}  // namespace
}  // namespace quillmere
