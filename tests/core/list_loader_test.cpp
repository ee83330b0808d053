/*
 * Writes small range lists to a scratch directory, loads them into a RangeStore and compares the
 * records with the entries the bytes should give. Most of the line grammar is held in one table of
 * cases; further tests cover appending, failed loads and caption filters. The last test takes a
 * one-thread load as its reference and repeats it over chunk sizes and thread counts. A filter has
 * to be compiled into the store before the load, because it decides which lines become records
 * while they are read.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/Address.h"
#include "common/ChunkReader.h"
#include "common/Threads.h"
#include "core/store/CaptionFilter.h"
#include "core/formats/ListGrammar.h"
#include "core/store/ListLoader.h"
#include "core/store/RangeStore.h"
#include "io_test_files.h"

namespace quillmere {
namespace {

using testing::entriesOf;
using testing::Entry;
using testing::ScratchDir;

// The first four octets form the start and the last four the end, in the order given: range(9, 9,
// 9, 9, 1, 1, 1, 1) stays reversed, which the reversed case below relies on.
constexpr PackedRange range(unsigned a, unsigned b, unsigned c, unsigned d, unsigned e, unsigned f,
                            unsigned g, unsigned h) {
    return makeRange(makeAddress(a, b, c, d), makeAddress(e, f, g, h));
}

// GoogleTest builds a new fixture object for each test, so no test sees the files another one
// wrote.
class ListLoaderTest : public ::testing::Test {
protected:
    // The view carries its own length, so a std::string with NUL bytes in it is written whole. The
    // path comes back by value, and callers keep it in a variable while its c_str() is in use.
    std::string write(std::string_view name, std::string_view bytes) {
        const std::string path = m_dir.file(name);
        testing::writeBytes(path, bytes);
        return path;
    }

    ScratchDir m_dir;
};

struct LoadCase {
    const char* name;
    // A plain literal converted to std::string ends at its first NUL, so the NUL cases pass an
    // explicit byte count, such as 23 for 17 bytes of entry, the NUL, "junk" and the line feed.
    std::string bytes;
    // In file order; an empty vector means that the load succeeds and stores nothing.
    std::vector<Entry> records;
};

// Every case must load with status Done, even one whose lines are all rejected: a bad line is
// passed over and is not an error of the file.
TEST_F(ListLoaderTest, TurnsEachAcceptedLineIntoOneRecord) {
    // Longer than one 1,023-byte read. The first piece is all caption and gives nothing; the
    // second holds the remaining 1500 - 1023 = 477 bytes and the entry, so the record's caption is
    // 477 bytes long.
    const std::string longCaption(1500, 'c');
    const LoadCase cases[] = {
        {"canonical",
         "Sample range:10.0.0.0-10.0.0.255\n",
         {{"Sample range", range(10, 0, 0, 0, 10, 0, 0, 255)}}},
        {"prefix 24",
         "Net 1:192.168.1.0/24\n",
         {{"Net 1", range(192, 168, 1, 0, 192, 168, 1, 255)}}},
        {"prefix 0 is the whole space above the first",
         "x:1.2.3.4/0\n",
         {{"x", range(1, 2, 3, 4, 255, 255, 255, 255)}}},
        {"prefix 31 sets the lowest bit", "x:1.2.3.4/31\n", {{"x", range(1, 2, 3, 4, 1, 2, 3, 5)}}},
        {"prefix 32 is the one address", "x:1.2.3.4/32\n", {{"x", range(1, 2, 3, 4, 1, 2, 3, 4)}}},
        {"prefix not rounded down",
         "x:10.1.2.3/8\n",
         {{"x", range(10, 1, 2, 3, 10, 255, 255, 255)}}},
        {"prefix with backslash and slash run",
         "x:10.0.0.0\\8\ny:10.0.0.0//\\16\n",
         {{"x", range(10, 0, 0, 0, 10, 255, 255, 255)},
          {"y", range(10, 0, 0, 0, 10, 0, 255, 255)}}},
        {"reversed range stored as read",
         "x:9.9.9.9-1.1.1.1\n",
         {{"x", range(9, 9, 9, 9, 1, 1, 1, 1)}}},
        {"zero range is a record", "x:0.0.0.0-0.0.0.0\n", {{"x", 0}}},
        {"the caption is the text in front of the address",
         "# blocked: 1.2.3.4-5.6.7.8\n",
         {{"# blocked", range(1, 2, 3, 4, 5, 6, 7, 8)}}},
        {"values out of range give no record",
         "a:256.0.0.0-1.1.1.1\na:1.1.1.1-1.1.1.999\na:1.1.1.1/33\n",
         {}},
        {"commas and double hyphen",
         "x:1,2,3,4--5,6,7,8\nx:1.2.3.4-5.6.7.8\n",
         {{"x", range(1, 2, 3, 4, 5, 6, 7, 8)}, {"x", range(1, 2, 3, 4, 5, 6, 7, 8)}}},
        {"no colon: the white space before the address is not caption",
         "name 1.2.3.4-5.6.7.8\n",
         {{"name", range(1, 2, 3, 4, 5, 6, 7, 8)}}},
        {"no caption", "1.2.3.4-5.6.7.8\n", {{"", range(1, 2, 3, 4, 5, 6, 7, 8)}}},
        {"CR LF and spaces",
         "name : 1.2.3.4 - 5.6.7.8 \r\n",
         {{"name ", range(1, 2, 3, 4, 5, 6, 7, 8)}}},
        {"last line without line feed",
         "a:1.1.1.1-1.1.1.2\nb:2.2.2.2-2.2.2.3",
         {{"a", range(1, 1, 1, 1, 1, 1, 1, 2)}, {"b", range(2, 2, 2, 2, 2, 2, 2, 3)}}},
        {"leading zeros are decimal",
         "x:010.001.000.009-10.1.0.9\n",
         {{"x", range(10, 1, 0, 9, 10, 1, 0, 9)}}},
        {"four digits: the match starts inside the run",
         "a:1234.5.6.7-8.9.10.11\n",
         {{"a:1", range(234, 5, 6, 7, 8, 9, 10, 11)}}},
        {"bytes above 127 and colons in the caption",
         "\xE9t\xE9:a:1.2.3.4-5.6.7.8\n",
         {{"\xE9t\xE9:a", range(1, 2, 3, 4, 5, 6, 7, 8)}}},
        {"1,500-byte caption: only the second piece matches",
         longCaption + ":1.2.3.4-5.6.7.8\n",
         {{std::string(1500 - 1023, 'c'), range(1, 2, 3, 4, 5, 6, 7, 8)}}},
        // A read that the 1,023-byte limit ended inside a line gives nothing: its end is no
        // line end, and the address there may be only the front of the one written.
        {"cut read: prefix 24 would read as 2",
         std::string(1010, 'C') + ":10.20.30.0/24\nok:1.1.1.1-1.1.1.2\n",
         {{"ok", range(1, 1, 1, 1, 1, 1, 1, 2)}}},
        {"cut read: last octet 255 would read as 25",
         std::string(1006, 'C') + ":1.2.3.4-1.2.3.255\n", {}},
        {"cut read: whole entry, only the line feed left over",
         std::string(1007, 'C') + ":1.2.3.4-1.2.3.5\n", {}},
        {"1,022 bytes and the line feed: one whole read",
         std::string(1006, 'C') + ":1.2.3.4-1.2.3.5\n",
         {{std::string(1006, 'C'), range(1, 2, 3, 4, 1, 2, 3, 5)}}},
        {"1,023 bytes that end the file: whole", std::string(1007, 'C') + ":1.2.3.4-1.2.3.5",
         {{std::string(1007, 'C'), range(1, 2, 3, 4, 1, 2, 3, 5)}}},
        {"NUL ends the text after the address",
         std::string("x:1.2.3.4-5.6.7.8\0junk\n", 23),
         {{"x", range(1, 2, 3, 4, 5, 6, 7, 8)}}},
        {"NUL inside the address part", std::string("x:1.2.3.4\0-5.6.7.8\n", 19), {}},
        {"octet above 255 skipped",
         "a:300.1.1.1-1.1.1.1\nb:1.1.1.1-1.1.1.256\nc:1.1.1.1-1.1.1.2\n",
         {{"c", range(1, 1, 1, 1, 1, 1, 1, 2)}}},
        {"octet above 255 in prefix form skipped", "a:1.999.1.1/8\n", {}},
        {"prefix above 32 skipped",
         "a:10.0.0.0/33\nb:10.0.0.0/99\nc:10.0.0.0/32\n",
         {{"c", range(10, 0, 0, 0, 10, 0, 0, 0)}}},
        {"lines that are no entry", "\n   \n# comment\nfree text\na:1.2.3.4-5.6.7.8 x\n", {}},
        {"empty file", "", {}},
        {"order of lines kept",
         "b:2.0.0.0-2.0.0.1\nbad\na:1.0.0.0-1.0.0.1\nc:3.0.0.0/24\n",
         {{"b", range(2, 0, 0, 0, 2, 0, 0, 1)},
          {"a", range(1, 0, 0, 0, 1, 0, 0, 1)},
          {"c", range(3, 0, 0, 0, 3, 0, 0, 255)}}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same name, so the file has to be replaced and loaded before the
        // next turn of the loop.
        const std::string path = write("list.txt", c.bytes);
        RangeStore store;
        ASSERT_EQ(loadListFile(path.c_str(), store), ReadStatus::Done);
        EXPECT_EQ(entriesOf(store), c.records);
        EXPECT_EQ(store.recordCount(), static_cast<std::int64_t>(c.records.size()));
        // Rejected lines are not counted here, and neither is a reversed range: after a load the
        // count is 0 in all cases.
        EXPECT_EQ(store.invalidCount(), 0);
        // The null test keeps a failed load from crashing the checks below; the comparison of the
        // entries has already reported missing records by then.
        if (!c.records.empty() && store.last() != nullptr) {
            EXPECT_EQ(store.last()->next, nullptr);
            EXPECT_EQ(std::string(store.last()->caption), c.records.back().caption);
        } else {
            EXPECT_EQ(store.last(), nullptr);
        }
    }
}

// The second file holds the lowest addresses on purpose: a store that sorted while loading would
// put b1 first, whereas appending leaves it last.
TEST_F(ListLoaderTest, TwoFilesAppendInFileOrder) {
    const std::string first = write("a.txt", "a1:1.0.0.0-1.0.0.1\na2:1.0.0.2-1.0.0.3\n");
    const std::string second = write("b.txt", "b1:0.0.0.1-0.0.0.2\n");
    RangeStore store;
    ASSERT_EQ(loadListFile(first.c_str(), store), ReadStatus::Done);
    ASSERT_EQ(loadListFile(second.c_str(), store), ReadStatus::Done);
    const std::vector<Entry> expected = {{"a1", range(1, 0, 0, 0, 1, 0, 0, 1)},
                                         {"a2", range(1, 0, 0, 2, 1, 0, 0, 3)},
                                         {"b1", range(0, 0, 0, 1, 0, 0, 0, 2)}};
    EXPECT_EQ(entriesOf(store), expected);
    EXPECT_EQ(store.recordCount(), 3);
    EXPECT_EQ(std::string(store.last()->caption), "b1");
}

// Failure here means any status other than Done. Each case loads a good file first, so the store
// holds one record that a failed load could damage.
TEST_F(ListLoaderTest, FailuresToOpenOrReadReturnFalse) {
    const std::string good = write("good.txt", "g:1.1.1.1-1.1.1.1\n");
    struct Case {
        const char* name;
        std::string path;
        bool storeUnchanged;  // false for a read error part-way, whose records the run discards
    };
    // The paths fail at different points: missing.txt is never written, a directory can be opened
    // but not read as a file, and /proc/self/mem opens but fails when read from offset 0, where no
    // memory is mapped.
    const Case cases[] = {
        {"missing file", m_dir.file("missing.txt"), true},
        {"directory", m_dir.path().string(), true},
        {"empty path", "", true},
        {"read error (/proc/self/mem)", "/proc/self/mem", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RangeStore store;
        ASSERT_EQ(loadListFile(good.c_str(), store), ReadStatus::Done);
        EXPECT_NE(loadListFile(c.path.c_str(), store), ReadStatus::Done);
        if (c.storeUnchanged) {
            EXPECT_EQ(store.recordCount(), 1);
            // With one record both ends of the chain are the same node, so a half-added record
            // would show up here even if the count were right.
            EXPECT_EQ(store.last(), store.first());
        }
    }
}

// The first line has no colon, so its caption ends where the address starts; the filter must see
// "abc" there and not the whole line. The line with octet 300 matches the filter by caption but
// still gives no record.
TEST_F(ListLoaderTest, ActiveFilterSeesTheSameCaptionAsTheRecord) {
    const std::string path = write("list.txt",
                                   "abc1.2.3.4-5.6.7.8\n"
                                   "other:1.1.1.1-1.1.1.1\n"
                                   "xabcx:9.9.9.9-9.9.9.9\n"
                                   "abc:300.0.0.0-1.1.1.1\n"
                                   "abc:1.0.0.0/24\n");
    RangeStore store;
    // The match is on part of a caption, so "xabcx" passes as well. With false as the last
    // argument matching captions are kept; with true, further down, they are dropped.
    compileCaptionFilter(store.filter(), "abc", FilterMode::All, false);
    ASSERT_TRUE(isFilterActive(store.filter()));
    ASSERT_EQ(loadListFile(path.c_str(), store), ReadStatus::Done);
    const std::vector<Entry> expected = {{"abc", range(1, 2, 3, 4, 5, 6, 7, 8)},
                                         {"xabcx", range(9, 9, 9, 9, 9, 9, 9, 9)},
                                         {"abc", range(1, 0, 0, 0, 1, 0, 0, 255)}};
    EXPECT_EQ(entriesOf(store), expected);
    EXPECT_EQ(store.recordCount(), 3);

    // The inverted filter leaves only "other". The line with octet 300 stays out of this result
    // too, so it is rejected for its address whichever way the filter goes.
    RangeStore excluding;
    compileCaptionFilter(excluding.filter(), "abc", FilterMode::All, true);
    ASSERT_EQ(loadListFile(path.c_str(), excluding), ReadStatus::Done);
    EXPECT_EQ(entriesOf(excluding), (std::vector<Entry>{{"other", range(1, 1, 1, 1, 1, 1, 1, 1)}}));
}

// Random lines of every kind the loader meets (entries in both forms, loose ones, bad octets, lines
// around the 1,023-byte read with an entry at their end, NUL bytes, CR, empty lines) read in
// chunks of sizes that fall on every kind of boundary, at several thread counts, with and without
// a filter: the same records in the same order as one thread reading it in one go, and every
// caption's length in front of it as the writer reads it.
TEST_F(ListLoaderTest, SameRecordsAtEveryChunkSizeAndThreadCount) {
    // The fixed seed gives the same file on each run, so a failing chunk size and thread count can
    // be repeated.
    std::mt19937 random(8080);
    // Three lines sit around the read limit. The x line has 1,016 bytes and fits in one read. The
    // y line has 1,025, so its first read ends at the slash and it gives no record. The z line
    // gives a record from its second piece, with a caption of 477 bytes.
    const std::string kLines[] = {"Caption A:1.2.3.4-5.6.7.8",
                                  "b:10.0.0.0/8",
                                  "Loose 1,2,3,4-1,2,3,9",
                                  "bad:300.1.1.1-1.1.1.1",
                                  "# comment",
                                  "",
                                  "\r",
                                  "nul\0inside:1.1.1.1-1.1.1.2",
                                  std::string(1000, 'x') + ":9.9.9.9-9.9.9.9",
                                  std::string(1014, 'y') + ":1.2.3.0/24",
                                  std::string(1500, 'z') + ":8.8.8.8-8.8.8.8",
                                  "ABC abc:4.4.4.4-4.4.4.4"};
    std::string bytes;
    for (int k = 0; k < 400; ++k) {
        bytes += kLines[random() % std::size(kLines)] + "\n";
    }
    bytes += "last:7.7.7.7-7.7.7.8";  // no final line feed
    const std::string path = write("list.txt", bytes);
    for (const char* filter : {"", "abc y"}) {
        // Each call fills a store of its own and returns entries and caption lengths as one pair,
        // so a single comparison covers content, order and stored lengths.
        const auto load = [&](std::size_t chunk) {
            RangeStore store;
            if (*filter != '\0') {
                compileCaptionFilter(store.filter(), filter, FilterMode::Any, false);
            }
            // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
            // compile in a lambda that returns a pair.
            EXPECT_EQ(loadListFileInChunks(path.c_str(), store, nullptr, chunk), ReadStatus::Done);
            std::vector<std::size_t> lengths;
            for (const RangeRecord* r = store.first(); r != nullptr; r = r->next) {
                lengths.push_back(storedCaptionLength(r->caption));
                // The stored length must agree with the count up to the terminating NUL, since a
                // reader may use either one.
                EXPECT_EQ(lengths.back(), std::string(r->caption).size());
            }
            return std::make_pair(entriesOf(store), lengths);
        };
        const auto expected = RunThreads(1).run([&] { return load(kDefaultChunkBytes); });
        // Guards the comparisons below, which would also hold if every load came back empty. With
        // 400 draws from 12 lines, each line turns up about 33 times, so even the one matching
        // caption passes 20.
        EXPECT_GT(expected.first.size(), 20u);
        // One byte puts a chunk boundary at every position of the file; 1,023 and 1,024 fall on
        // the read limit and just past it, where cutting by chunk and cutting by read could be
        // confused.
        for (const std::size_t chunk : {1ul, 64ul, 1023ul, 1024ul, 5000ul}) {
            for (const unsigned threads : {1u, 2u, 3u, 8u, availableCores()}) {
                SCOPED_TRACE(::testing::Message() << "filter '" << filter << "' chunk " << chunk
                                                  << " threads " << threads);
                EXPECT_EQ(RunThreads(threads).run([&] { return load(chunk); }), expected);
            }
        }
    }
}

}  // namespace
}  // namespace quillmere
