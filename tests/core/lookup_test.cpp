/*
 * Checks the way from list files to lookup answers: files are scanned into lists, the lists become
 * an index, and parsed queries are answered from it as text or JSON. indexOf and answers wrap
 * these steps, so that a test only gives list texts and query texts and compares the printed
 * result. Other tests take the parsers alone. Answers follow the order of the queries and, within
 * a query, the order of files and lines, whatever the chunk size of the scan or the number of
 * queries.
 */
#include "core/Lookup.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/ListScan.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

// The index of the lists `texts`, written as files named a.txt, b.txt, … and scanned in chunks
// of `chunkBytes` (0: the scan's own chunks).
LookupIndex indexOf(const testing::ScratchDir& dir, const std::vector<std::string>& texts,
                    std::size_t chunkBytes = 0) {
    std::vector<std::string> paths;
    // One vector of scanned parts per file, at the same index as its path. The two must stay in
    // step, because the answers name the file an entry came from.
    std::vector<std::vector<ScannedList>> lists(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // One letter per list, which gives sensible names for up to 26 lists.
        const std::string name = std::string(1, static_cast<char>('a' + i)) + ".txt";
        paths.push_back(dir.write(name, texts[i]));
        EXPECT_EQ(scanListFileParts(paths.back().c_str(), lists[i], nullptr, chunkBytes),
                  ReadStatus::Done);
    }
    // The paths are moved only now, after the last scan has used them.
    return buildLookupIndex(std::move(paths), std::move(lists));
}

// The answers of the queries `texts` (each must parse), with the scratch folder's path taken
// out of the file names.
std::string answers(const LookupIndex& index, const std::vector<std::string>& texts,
                    const testing::ScratchDir& dir, LookupAnswerSettings settings = {},
                    bool* found = nullptr) {
    std::vector<LookupQuery> queries;
    for (const std::string& text : texts) {
        const std::optional<LookupQuery> query = parseLookupQuery(text);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void. A query that does not parse is reported and left out.
        EXPECT_TRUE(query.has_value()) << text;
        if (query) {
            queries.push_back(*query);
        }
    }
    std::ostringstream out;
    const bool any = answerLookupQueries(index, queries, settings, out);
    if (found != nullptr) {
        *found = any;
    }
    const std::string text = out.str();
    const std::string folder = dir.file("");
    std::string shown;
    std::size_t from = 0;
    // Copies the text between the folder's occurrences and skips the folder itself, so
    // "q\t<folder>a.txt" becomes "q\ta.txt". Each step moves `from` past a whole folder path,
    // which brings the loop to its end; the rest is appended after it.
    for (std::size_t at = text.find(folder); at != std::string::npos;
         at = text.find(folder, from)) {
        shown.append(text, from, at - from);
        from = at + folder.size();
    }
    return shown.append(text, from);
}

TEST(ParseLookupQuery, AddressesAndPrefixes) {
    struct Case {
        const char* text;
        bool valid;
        Address first;
        Address last;
        std::int32_t prefix;
    };
    const Case cases[] = {
        {"1.2.3.4", true, makeAddress(1, 2, 3, 4), makeAddress(1, 2, 3, 4), -1},
        {" \t1.2.3.4\r", true, makeAddress(1, 2, 3, 4), makeAddress(1, 2, 3, 4), -1},
        {"1.2.3.4/24", true, makeAddress(1, 2, 3, 0), makeAddress(1, 2, 3, 255), 24},
        {"1.2.3.4/0", true, 0, 0xFFFFFFFFu, 0},
        {"1.2.3.4/32", true, makeAddress(1, 2, 3, 4), makeAddress(1, 2, 3, 4), 32},
        {"1.2.3.4/33", false, 0, 0, 0},
        {"1.2.3.4/", false, 0, 0, 0},
        {"1.2.3.4/024", false, 0, 0, 0},
        {"1.2.3.4/+4", false, 0, 0, 0},
        {"1.2.3", false, 0, 0, 0},
        {"1.2.3.256", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"2001:db8::1", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<LookupQuery> query = parseLookupQuery(c.text);
        ASSERT_EQ(query.has_value(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(query->first, c.first) << c.text;
            EXPECT_EQ(query->last, c.last) << c.text;
            EXPECT_EQ(query->prefix, c.prefix) << c.text;
            EXPECT_EQ(query->given, makeAddress(1, 2, 3, 4)) << c.text;
        }
    }
}

TEST(ParseQueryLines, BadLinesKeepTheirPlace) {
    // The empty line is neither a query nor a bad line. The last line has no line end and counts
    // all the same.
    const std::vector<QueryLines> parts = parseQueryLines("1.1.1.1\n\n x \r\n2.2.2.2/8\nno");
    ASSERT_EQ(parts.size(), 1u);
    ASSERT_EQ(parts[0].queries.size(), 2u);
    EXPECT_EQ(parts[0].queries[1].prefix, 8);
    ASSERT_EQ(parts[0].bad.size(), 2u);
    // One query stands before this bad line and two before the next, which lets a caller report
    // each at its place among the answers. The text is kept untrimmed, with its blanks and CR.
    EXPECT_EQ(parts[0].bad[0].queriesBefore, 1u);
    EXPECT_EQ(parts[0].bad[0].text, " x \r");
    EXPECT_EQ(parts[0].bad[1].queriesBefore, 2u);
    EXPECT_EQ(parts[0].bad[1].text, "no");
}

TEST(AnswerLookupQueries, AnswersInTheOrderAskedWithFilesAndLines) {
    testing::ScratchDir dir;
    const LookupIndex index = indexOf(
        dir, {"# list\nwide:10.0.0.0/8\nnarrow:10.1.1.0-10.1.1.255\nz:0.0.0.0-0.0.0.0\n",
              "other:10.1.1.5-10.1.1.5\nback:10.1.1.9-10.1.1.1\n"});
    bool found = false;
    EXPECT_EQ(answers(index, {"10.1.1.5", "11.0.0.0", "10.2.0.0", "0.0.0.0"}, dir, {}, &found),
              "10.1.1.5\ta.txt:2: wide:10.0.0.0-10.255.255.255\n"
              "10.1.1.5\ta.txt:3: narrow:10.1.1.0-10.1.1.255\n"
              "10.1.1.5\tb.txt:1: other:10.1.1.5-10.1.1.5\n"
              "10.1.1.5\tb.txt:2: back:10.1.1.9-10.1.1.1\n"
              "10.2.0.0\ta.txt:2: wide:10.0.0.0-10.255.255.255\n");
    EXPECT_TRUE(found);

    // Misses: a line each with --misses, nothing found otherwise.
    EXPECT_EQ(answers(index, {"11.0.0.0", "0.0.0.0"}, dir, {}, &found), "");
    EXPECT_FALSE(found);
    EXPECT_EQ(answers(index, {"11.0.0.0", "10.1.1.0/31"}, dir, {.misses = true}),
              "11.0.0.0\t-\n"
              "10.1.1.0/31\ta.txt:2: wide:10.0.0.0-10.255.255.255\n"
              "10.1.1.0/31\ta.txt:3: narrow:10.1.1.0-10.1.1.255\n"
              "10.1.1.0/31\tb.txt:2: back:10.1.1.9-10.1.1.1\n");
    // A prefix shares an address with the entries it touches; it is printed as written.
    EXPECT_EQ(answers(index, {"10.1.1.200/30", "11.0.0.0/7", "8.0.0.0/7"}, dir),
              "10.1.1.200/30\ta.txt:2: wide:10.0.0.0-10.255.255.255\n"
              "10.1.1.200/30\ta.txt:3: narrow:10.1.1.0-10.1.1.255\n"
              "11.0.0.0/7\ta.txt:2: wide:10.0.0.0-10.255.255.255\n"
              "11.0.0.0/7\ta.txt:3: narrow:10.1.1.0-10.1.1.255\n"
              "11.0.0.0/7\tb.txt:1: other:10.1.1.5-10.1.1.5\n"
              "11.0.0.0/7\tb.txt:2: back:10.1.1.9-10.1.1.1\n");
    // In JSON each query is one object on a line of its own, and a miss has an empty list of
    // entries.
    EXPECT_EQ(answers(index, {"11.0.0.0", "10.1.1.6"}, dir, {.misses = true, .json = true}),
              "{\"query\": \"11.0.0.0\", \"entries\": []}\n"
              "{\"query\": \"10.1.1.6\", \"entries\": [{\"file\": \"a.txt\", \"line\": 2, "
              "\"caption\": \"wide\", \"first\": \"10.0.0.0\", \"last\": \"10.255.255.255\"}, "
              "{\"file\": \"a.txt\", \"line\": 3, \"caption\": \"narrow\", \"first\": "
              "\"10.1.1.0\", \"last\": \"10.1.1.255\"}, {\"file\": \"b.txt\", \"line\": 2, "
              "\"caption\": \"back\", \"first\": \"10.1.1.9\", \"last\": \"10.1.1.1\"}]}\n");
}

TEST(AnswerLookupQueries, LineNumbersAndLongCaptionsAcrossChunks) {
    // Long captions (kept apart from the record), a cut piece, and chunks of every size.
    std::string text;
    std::string expected;
    for (int i = 0; i < 30; ++i) {
        const std::string caption = std::string(static_cast<std::size_t>(i * 3), 'c') + "x";
        text += caption + ":10.0.0." + std::to_string(i) + "-10.0.0.200\n";
        if (i % 7 == 0) {
            text += std::string(1100, 'y') + "\n";  // two pieces, no entry
        }
    }
    std::int64_t line = 0;
    for (int i = 0; i < 30; ++i) {
        line += 1;
        const std::string caption = std::string(static_cast<std::size_t>(i * 3), 'c') + "x";
        expected += "10.0.0.100\ta.txt:" + std::to_string(line) + ": " + caption + ":10.0.0." +
                    std::to_string(i) + "-10.0.0.200\n";
        if (i % 7 == 0) {
            line += 2;
        }
    }
    // Chunks this small break inside captions and addresses, yet line numbers must run on across
    // them as in a scan with the default chunks.
    for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{37},
                                    std::size_t{1024}}) {
        testing::ScratchDir dir;
        const LookupIndex index = indexOf(dir, {text}, chunk);
        EXPECT_EQ(answers(index, {"10.0.0.100"}, dir), expected) << "chunks of " << chunk;
    }
}

TEST(AnswerLookupQueries, ManyQueriesInAnyOrderAnswerEachAsAlone) {
    // Enough addresses that the batch is cut into slices, some swept and some not.
    std::string list;
    for (int i = 0; i < 2000; ++i) {
        list += "r" + std::to_string(i) + ":10." + std::to_string(i % 200) + "." +
                std::to_string(i / 200) + ".0/24\n";
    }
    testing::ScratchDir dir;
    const LookupIndex index = indexOf(dir, {list, "all:0.0.0.0/0\n"});
    std::vector<std::string> texts;
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        const int j = (i * 7919) % 2000;
        texts.push_back("10." + std::to_string(j % 200) + "." + std::to_string(j / 200) + "." +
                        std::to_string(i % 256));
        expected += texts.back() + "\ta.txt:" + std::to_string(j + 1) + ": r" + std::to_string(j) +
                    ":10." + std::to_string(j % 200) + "." + std::to_string(j / 200) + ".0-10." +
                    std::to_string(j % 200) + "." + std::to_string(j / 200) + ".255\n" +
                    texts.back() + "\tb.txt:1: all:0.0.0.0-255.255.255.255\n";
    }
    EXPECT_EQ(answers(index, texts, dir), expected);
}

}  // namespace
}  // namespace quillmere
