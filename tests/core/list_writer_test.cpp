/*
 * Checks that a store of records becomes exact bytes: per line a caption, a colon, first and last
 * address and CR LF. The tests fill a RangeStore, write it to a file in a scratch folder and
 * compare the whole file with literals, with printfLine's text or with a plain one-thread write.
 * Order hints, block sizes and thread counts vary the path through the writer and may not change a
 * byte. Further tests cover replace against append, the reported line count and paths that fail. A
 * record whose packed range is 0 counts as dropped throughout and yields no line.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/Address.h"
#include "common/Threads.h"
#include "core/output/ListWriter.h"
#include "core/output/OutputFile.h"
#include "core/store/RangeStore.h"
#include "core/store/Sorting.h"
#include "io_test_files.h"
#include "tests/support/BytesCompare.h"

namespace quillmere {
namespace {

using testing::addRecord;
using testing::readBytes;
using testing::ScratchDir;

// Takes the first address as a.b.c.d and the last as e.f.g.h and passes them on in that order, so
// a test can build a range whose first address lies above its last.
constexpr PackedRange range(unsigned a, unsigned b, unsigned c, unsigned d, unsigned e, unsigned f,
                            unsigned g, unsigned h) {
    return makeRange(makeAddress(a, b, c, d), makeAddress(e, f, g, h));
}

// What the line format gives through a text stream that ends lines with CR LF.
std::string printfLine(const std::string& caption, PackedRange r) {
    const Address f = rangeFirst(r);
    const Address l = rangeLast(r);
    // The longest tail is a colon, two addresses of 15 characters, a dash, CR LF and the closing
    // NUL: 35 bytes, so 64 cannot cut it off.
    char tail[64];
    std::snprintf(tail, sizeof tail, ":%u.%u.%u.%u-%u.%u.%u.%u\r\n", f >> 24, (f >> 16) & 0xFF,
                  (f >> 8) & 0xFF, f & 0xFF, l >> 24, (l >> 16) & 0xFF, (l >> 8) & 0xFF, l & 0xFF);
    // The caption is joined on outside snprintf, so neither its length nor a percent sign in it
    // can disturb the expected text.
    return caption + tail;
}

// GoogleTest builds a new fixture object for each test, so every test gets its own scratch folder.
// The checks that list the folder's names depend on that.
class ListWriterTest : public ::testing::Test {
protected:
    ScratchDir m_dir;
};

// One record per special case: a dropped one in the middle, a range that runs backwards, an empty
// caption, percent signs that must not act as a format, bytes that are not valid UTF-8, and two
// equal records. The writer neither reorders, repairs nor merges; only the dropped record is
// absent from the result.
TEST_F(ListWriterTest, WritesLiveRecordsByteForByte) {
    RangeStore store;
    addRecord(store, "Sample range", range(10, 0, 0, 0, 10, 0, 0, 255));
    addRecord(store, "dropped", 0);
    addRecord(store, "low", range(0, 0, 0, 0, 0, 0, 0, 1));
    addRecord(store, "high first", range(0, 0, 0, 1, 0, 0, 0, 0));
    addRecord(store, "", range(255, 255, 255, 255, 255, 255, 255, 255));
    addRecord(store, "100% %s %d %n", range(1, 2, 3, 4, 9, 99, 100, 199));
    // The space after \x80 also ends that escape: c, a and f are hex digits and would otherwise be
    // read as part of it.
    addRecord(store, "\xE9\xFF\x80 caf\xC3\xA9", range(9, 9, 9, 9, 1, 1, 1, 1));
    addRecord(store, "same", range(1, 2, 3, 4, 1, 2, 3, 4));
    addRecord(store, "same", range(1, 2, 3, 4, 1, 2, 3, 4));
    const std::string path = m_dir.file("out.txt");
    ASSERT_TRUE(writeListFile(store, path.c_str(), false));
    EXPECT_EQ(readBytes(path),
              "Sample range:10.0.0.0-10.0.0.255\r\n"
              "low:0.0.0.0-0.0.0.1\r\n"
              "high first:0.0.0.1-0.0.0.0\r\n"
              ":255.255.255.255-255.255.255.255\r\n"
              "100% %s %d %n:1.2.3.4-9.99.100.199\r\n"
              "\xE9\xFF\x80 caf\xC3\xA9:9.9.9.9-1.1.1.1\r\n"
              "same:1.2.3.4-1.2.3.4\r\n"
              "same:1.2.3.4-1.2.3.4\r\n");
}

// Every octet value in every position, captions of every length around the buffer's size, and
// one caption longer than the buffer, against the line format itself.
TEST_F(ListWriterTest, MatchesTheLineFormatAcrossBufferBoundaries) {
    // The fixed seed gives the same number sequence in each run, so a failure can be repeated.
    std::mt19937 random(1);
    RangeStore store;
    std::string expected;
    for (unsigned i = 0; i < 60000; ++i) {
        // The order in which the two arguments are evaluated is up to the compiler. That does no
        // harm, because the store and the expected text both use this same r.
        const PackedRange r =
            makeRange(static_cast<Address>(random()), static_cast<Address>(random()));
        const unsigned v = i % 256;
        const PackedRange every = range(v, v, v, v, v, 255 - v, v, 255 - v);
        // Lengths from 0 to 39 keep shifting where a line falls in the writer's buffer, so that
        // its end is met at many different points of a line.
        std::string caption(random() % 40, static_cast<char>('a' + i % 26));
        if (i == 30000) {
            caption.assign(300 * 1024, 'L');
        }
        for (const PackedRange x : {r, every}) {
            // The writer leaves out a range of 0, so it must stay out of the expected text too.
            if (x == 0) {
                continue;
            }
            addRecord(store, caption, x);
            expected += printfLine(caption, x);
        }
    }
    const std::string path = m_dir.file("out.txt");
    ASSERT_TRUE(writeListFile(store, path.c_str(), false));
    const std::optional<std::string> written = readBytes(path);
    // Stops here if the file could not be read, since the lines below dereference the optional.
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->size(), expected.size());
    EXPECT_PRED_FORMAT2(testing::bytesEqual, *written, expected);
}

// Captions from the arena are written by their stored length, also the caption too long for it
// (measured instead) and captions next to new[] ones, whose lengths are measured.
TEST_F(ListWriterTest, ArenaCaptionsByTheirStoredLength) {
    const std::vector<std::string> captions = {"", "a", std::string(1022, 'm'),
                                               std::string(70000, 'u'), "after the long one"};
    for (const bool withNewArrays : {false, true}) {
        SCOPED_TRACE(withNewArrays ? "with new[] captions" : "arena only");
        RangeStore store;
        std::string expected;
        for (std::size_t k = 0; k < captions.size(); ++k) {
            const PackedRange r = range(1, 2, 3, static_cast<unsigned>(k), 4, 5, 6, 7);
            RangeRecord* record = allocateRecord(store);
            record->caption = allocateCaption(store, captions[k].size());
            // Copies the closing NUL as well, so the caption buffer must have room for size() + 1
            // bytes. A caption whose length is measured depends on that NUL.
            std::memcpy(record->caption, captions[k].c_str(), captions[k].size() + 1);
            record->range = r;
            appendRecord(store, record);
            expected += printfLine(captions[k], r);
            // On the second pass a new[] caption follows each arena caption, so the writer has to
            // switch between stored and measured lengths at every record.
            if (withNewArrays) {
                addRecord(store, "new[]", r);
                expected += printfLine("new[]", r);
            }
        }
        const std::string path = m_dir.file("out.txt");
        ASSERT_TRUE(writeListFile(store, path.c_str(), false));
        EXPECT_PRED_FORMAT2(testing::bytesEqual, readBytes(path), expected);
    }
}

// The order hint only speeds the walk: a list relinked after the hint was left, a hint shorter
// or longer than the list, are still written in list order.
TEST_F(ListWriterTest, StaleOrderHintChangesNothing) {
    RangeStore store;
    std::vector<RangeRecord*> records;
    std::string expected;
    for (unsigned k = 0; k < 500; ++k) {
        // Appended rather than "r" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) on that.
        std::string caption = "r";
        caption += std::to_string(k);
        // Spreads k over two octets to keep every line distinct: 499 becomes 1.1.1.243. Two lines
        // in the wrong order therefore cannot go unnoticed.
        addRecord(store, caption, range(1, 1, k / 256, k % 256, 2, 2, 2, 2));
        records.push_back(store.last());
        expected += printfLine(caption, store.last()->range);
    }
    // The hints come out 110, 600 and 100 records long against a list of 500, as 100 is added to
    // each count.
    for (const std::size_t hintCount : {std::size_t{10}, records.size(), std::size_t{0}}) {
        SCOPED_TRACE(hintCount);
        // Reversed and, past the list's length, repeated: nothing like the list's order.
        std::vector<RangeRecord*> hint(hintCount + 100);
        for (std::size_t k = 0; k < hint.size(); ++k) {
            // In the longest hint, entry 0 is record 499, entry 499 is record 0, and entry 500
            // starts again at record 499.
            hint[k] = records[(records.size() - 1 - k % records.size())];
        }
        const std::string path = m_dir.file("out.txt");
        ASSERT_TRUE(writeListFile(store, path.c_str(), false, nullptr, hint));
        EXPECT_PRED_FORMAT2(testing::bytesEqual, readBytes(path), expected);
    }
}

// Blocks formatted at once on several threads and written in order: the bytes of the one-thread
// walk at every block size and thread count, with the sort's order as hint, and with hints that
// break off at the start, in the middle, at the end or run past it.
TEST_F(ListWriterTest, BlocksInParallelWriteTheListBytes) {
    RangeStore store;
    std::mt19937 random(4242);
    for (unsigned k = 0; k < 3000; ++k) {
        // Long captions now and then outgrow a small block's first buffer.
        std::string caption(random() % 8 == 0 ? random() % 1023 : random() % 12, 'a');
        caption += std::to_string(random() % 50);
        const Address first = static_cast<Address>(random() % 400) << 8;
        // About one record in thirty gets range 0, so blocks also hold records that give no line.
        addRecord(store, caption, random() % 30 == 0 ? 0 : makeRange(first, first + random() % 3));
    }
    const ListOrder order = sortAndRemoveDuplicates(store, true, true, true);
    ASSERT_EQ(order.count, static_cast<std::size_t>(store.recordCount()));
    // Writes the store once with the given hint, block size and thread count, and returns the
    // file's bytes with the line count. The count starts at -1, so a run that does not set it
    // cannot pass for a correct one.
    const auto write = [&](std::span<RangeRecord* const> hint, std::size_t block,
                           unsigned threads) {
        const std::string path = m_dir.file("out.txt");
        std::int64_t lines = -1;
        const bool written = RunThreads(threads).run([&] {
            OutputFile file =
                OutputFile::open(path.c_str(), OutputFile::Mode::Replace, randomTempSalt);
            return file.isOpen() && writeListToInBlocks(store, file, nullptr, hint, &lines, block);
        });
        // Needed besides the byte comparison: all runs share one path, and after a failed run the
        // file may still hold the correct bytes of the run before.
        EXPECT_TRUE(written);
        return std::make_pair(readBytes(path).value_or("missing"), lines);
    };
    // The reference for all later runs: no hint and one thread.
    const auto expected = write({}, kWriterBlockRecords, 1);
    // Guards against a nearly empty list, with which the comparisons below would prove little.
    // More than 1000 lines also means more than one block at the largest block size.
    ASSERT_GT(expected.second, 1000);
    std::vector<RangeRecord*> hint(order.records.get(), order.records.get() + order.count);
    // Swaps record k with its successor, the last one with the first, so the hint departs from the
    // list at that point and agrees with it elsewhere. k must be below the hint's size.
    const auto brokenAt = [&](std::size_t k) {
        std::vector<RangeRecord*> broken = hint;
        std::swap(broken[k], broken[(k + 1) % broken.size()]);
        return broken;
    };
    std::vector<RangeRecord*> longer = hint;
    longer.push_back(hint.front());
    const std::vector<std::pair<const char*, std::vector<RangeRecord*>>> kHints = {
        {"the sort's order", hint},
        {"broken at the start", brokenAt(0)},
        {"broken in the middle", brokenAt(1500)},
        {"broken at the end", brokenAt(2998)},
        {"one record too many", longer},
    };
    for (const auto& [name, h] : kHints) {
        for (const std::size_t block :
             {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{1000}}) {
            // Five hints, four block sizes and five thread counts make 100 runs, each held against
            // the same reference. The last count depends on the machine and may repeat one of the
            // others.
            for (const unsigned threads : {1u, 2u, 3u, 8u, availableCores()}) {
                SCOPED_TRACE(::testing::Message()
                             << name << ", blocks of " << block << ", threads " << threads);
                const auto got = write(h, block, threads);
                EXPECT_PRED_FORMAT2(testing::bytesEqual, got.first, expected.first);
                EXPECT_EQ(got.second, expected.second);
            }
        }
    }
}

// With no line to write, replacing still empties the old file, appending keeps its bytes, and
// appending to a missing file creates an empty one. The final list of names shows that no
// temporary file stays behind.
TEST_F(ListWriterTest, EmptyOrAllDroppedStore) {
    RangeStore store;
    addRecord(store, "gone", 0);
    const std::string replaced = m_dir.file("replaced.txt");
    const std::string appended = m_dir.file("appended.txt");
    const std::string created = m_dir.file("created.txt");
    testing::writeBytes(replaced, "old\r\n");
    testing::writeBytes(appended, "old\r\n");
    ASSERT_TRUE(writeListFile(store, replaced.c_str(), false));
    ASSERT_TRUE(writeListFile(store, appended.c_str(), true));
    ASSERT_TRUE(writeListFile(store, created.c_str(), true));
    EXPECT_EQ(readBytes(replaced), "");
    EXPECT_EQ(readBytes(appended), "old\r\n");
    EXPECT_EQ(readBytes(created), "");
    EXPECT_EQ(m_dir.names(),
              (std::vector<std::string>{"appended.txt", "created.txt", "replaced.txt"}));
}

// An append starts on a line of its own: CR LF first when the old file is not empty and does not
// end in LF. An append of nothing leaves the bytes as they were.
TEST_F(ListWriterTest, AppendStartsANewLine) {
    RangeStore store;
    addRecord(store, "a", range(1, 1, 1, 1, 1, 1, 1, 2));
    addRecord(store, "b", range(2, 2, 2, 2, 2, 2, 2, 3));
    RangeStore dropped;
    addRecord(dropped, "gone", 0);
    const std::string lines = "a:1.1.1.1-1.1.1.2\r\nb:2.2.2.2-2.2.2.3\r\n";
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // Only LF counts as a line end, so a file ending in a lone CR still gets CR LF added and then
    // holds CR CR LF. The NUL case passes explicit lengths because a string built from a plain
    // literal would stop at the NUL.
    const Case kCases[] = {
        {"empty file", "", lines},
        {"no line end", "no line end", "no line end\r\n" + lines},
        {"ends in LF", "old\n", "old\n" + lines},
        {"ends in CR LF", "old\r\n", "old\r\n" + lines},
        {"ends in CR", "old\r", "old\r\r\n" + lines},
        {"ends in NUL", std::string("old\0", 4), std::string("old\0\r\n", 6) + lines},
    };
    const std::string path = m_dir.file("out.txt");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        testing::writeBytes(path, c.before);
        ASSERT_TRUE(writeListFile(dropped, path.c_str(), true));
        EXPECT_EQ(readBytes(path), c.before);
        ASSERT_TRUE(writeListFile(store, path.c_str(), true));
        EXPECT_EQ(readBytes(path), c.after);
        // The file now ends in CR LF, so the second append adds no separator, only the lines.
        ASSERT_TRUE(writeListFile(store, path.c_str(), true));
        EXPECT_EQ(readBytes(path), c.after + lines);
        EXPECT_EQ(m_dir.names(), std::vector<std::string>{"out.txt"});
    }
}

// Output counts lines written: never the dropped records.
TEST_F(ListWriterTest, CountsTheLinesWritten) {
    RangeStore store;
    addRecord(store, "a", range(1, 1, 1, 1, 1, 1, 1, 2));
    addRecord(store, "gone", 0);
    addRecord(store, "a", range(1, 1, 1, 1, 1, 1, 1, 2));
    std::int64_t lines = -1;
    ASSERT_TRUE(writeListFile(store, m_dir.file("out.txt").c_str(), false, nullptr, {}, &lines));
    EXPECT_EQ(lines, 2);
    // Set back to -1 to show that a failed write leaves the caller's count alone. Writing to
    // /dev/full fails as if the disk were full.
    lines = -1;
    EXPECT_FALSE(writeListFile(store, "/dev/full", false, nullptr, {}, &lines));
    EXPECT_EQ(lines, -1);
}

TEST_F(ListWriterTest, PathsThatCannotBeOpened) {
    RangeStore store;
    addRecord(store, "a", range(1, 1, 1, 1, 1, 1, 1, 2));
    const std::string subdir = m_dir.file("sub");
    testing::fs::create_directory(subdir);
    // Both modes must refuse a directory, an empty path, a missing parent and a name ending in a
    // slash. /dev/full fails at the write rather than at the name, while /dev/null accepts
    // everything and must succeed.
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "replace");
        EXPECT_FALSE(writeListFile(store, subdir.c_str(), append));
        EXPECT_FALSE(writeListFile(store, (subdir + "/").c_str(), append));
        EXPECT_FALSE(writeListFile(store, "", append));
        EXPECT_FALSE(writeListFile(store, m_dir.file("missing/out.txt").c_str(), append));
        EXPECT_FALSE(writeListFile(store, m_dir.file("new/").c_str(), append));
        EXPECT_FALSE(writeListFile(store, "/dev/full", append));
        EXPECT_TRUE(writeListFile(store, "/dev/null", append));
    }
    // None of the refused paths may leave anything behind, neither a file, nor a folder made for
    // the missing parent, nor something inside sub.
    EXPECT_EQ(m_dir.names(), std::vector<std::string>{"sub"});
    EXPECT_TRUE(testing::fs::is_empty(subdir));
}

}  // namespace
}  // namespace quillmere
