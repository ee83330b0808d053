// The lookup engine behind `quillmere-cli lookup`: which entries of some scanned lists hold an
// address or share an address with a prefix, and the lines that answer each query.
//
// Owns the query grammar (an address a.b.c.d or a prefix a.b.c.d/n), the index of the lists'
// entries (`LookupIndex`: what is printed of each entry in one 64-byte record, over a
// core/ranges/RangeIndex of their ranges), the answering of a batch of queries in the order
// given and the text and JSON lines of the answers. The front end reads its arguments, the
// query lines and the lists (core/ListScan.h) and hands them here. A LookupIndex is built once,
// then only read: any number of threads may answer queries against it at once. The functions
// run on the threads of the current oneTBB arena; their output does not depend on the number of
// threads. They throw only std::bad_alloc. Tested by tests/core/lookup_test.cpp and through the
// command in tests/cli/range_commands_test.cpp; timed by bench/lookup_bench.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/Address.h"
#include "common/RunControl.h"
#include "core/ListScan.h"
#include "core/ranges/RangeIndex.h"

namespace quillmere {

// One query: an address (first == last, no prefix) or a prefix a.b.c.d/n, whose range is the
// block of the address.
struct LookupQuery {
    Address first;
    Address last;
    Address given;        // the address as written, host bits and all
    std::int32_t prefix;  // -1: an address
};

// An address or "a.b.c.d/n" (n from 0 to 32), with blanks (and a CR) around it; nullopt for
// any other text.
[[nodiscard]] std::optional<LookupQuery> parseLookupQuery(std::string_view text);

// A query text of either family cut at its '/': the address part, without the blanks (and a CR)
// around the query, and the prefix length, -1 without a '/'. Nothing when the length is not a run
// of 1 to `maxDigits` digits of value at most `maxLength`.
struct LookupQueryParts {
    std::string_view address;
    std::int32_t prefix;
};
[[nodiscard]] std::optional<LookupQueryParts> splitLookupQuery(std::string_view text,
                                                               unsigned maxLength,
                                                               std::size_t maxDigits);

// A line of query text that is no query, and how many queries of its text came before it.
struct BadQueryLine {
    std::size_t queriesBefore;
    std::string text;
};

// The queries of some lines of text, one a line; blank lines ask for nothing.
struct QueryLines {
    std::vector<LookupQuery> queries;
    std::vector<BadQueryLine> bad;  // in line order
};

// The query lines of `text` (whole lines, the last with or without its line end), parsed in
// parts of about 64 kB on every thread, one QueryLines per part in text order.
[[nodiscard]] std::vector<QueryLines> parseQueryLines(std::string_view text);

// What is printed of an entry, in one cache line: the answers of random addresses take the
// entries in random order, so that each costs a cache miss, and a caption kept elsewhere
// another. Most captions are short enough to stand in the record itself; a longer one stays in
// its ScannedList's captions (which no longer change), and the record holds where.
inline constexpr std::size_t kShortCaption = 40;
struct alignas(64) LookupEntry {
    PackedRange range;  // as read
    std::int64_t line;
    std::uint32_t captionLength;
    std::uint32_t list;           // the list's place among the index's paths
    char caption[kShortCaption];  // the caption, or for a longer one its address

    void setCaption(const char* text, std::size_t length);
    [[nodiscard]] const char* captionText() const;
};
static_assert(sizeof(LookupEntry) == 64);

// The entries of some lists, ready to answer queries. The index's ids are the entries' places
// in `entries`, given in list and line order, so sorting the ids of a query sorts its answers.
struct LookupIndex {
    std::vector<std::string> paths;     // as the answers name the lists
    std::vector<std::string> prefixes;  // each path with its colon
    std::vector<ScannedList> parts;     // the chunks of every list; only long captions kept
    std::unique_ptr<LookupEntry[]> entries;
    RangeIndex index;
};

// The index of the entries of `lists` (each list's scanned chunks in file order, as
// scanListFileParts gives them, named by the path of the same place in `paths`). An entry
// 0.0.0.0-0.0.0.0 holds no address and is left out.
[[nodiscard]] LookupIndex buildLookupIndex(std::vector<std::string> paths,
                                           std::vector<std::vector<ScannedList>> lists);

struct LookupAnswerSettings {
    bool misses = false;  // a line QUERY<TAB>- for each query that nothing answers
    bool json = false;    // a JSON object per query instead of the text lines
    RunControl* control = nullptr;  // may be null; after a stop nothing more is written
};

// Writes the answers of `queries` to `out` in the order given, each query's entries in list and
// line order: "QUERY<TAB>FILE:LINE: caption:first-last" lines, or with `json` a line
// {"query": ..., "entries": [...]} for each query answered (and each miss with `misses`).
// True when some query found an entry. The queries are answered in one batch, so a caller with
// many cuts them into batches of about a million (kLookupBatchSize) to bound the memory.
bool answerLookupQueries(const LookupIndex& index, std::span<const LookupQuery> queries,
                         const LookupAnswerSettings& settings, std::ostream& out);

inline constexpr std::size_t kLookupBatchSize = std::size_t{1} << 21;

}  // namespace quillmere
