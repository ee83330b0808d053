#include "core/Lookup.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <mutex>
#include <numeric>

#include "common/DottedAddress.h"
#include "common/Json.h"
#include "core/ranges/PackedRanges.h"
#include "core/ranges/RangeArithmetic.h"

namespace quillmere {
namespace {

// Addresses are answered in batches in the order given. A batch is sorted and cut into slices
// that every thread answers at once: a slice whose addresses are many against the ranges that
// begin among them by one sweep over those ranges, a sparse one by a descent of the tree per
// address (on a million random addresses either is several times faster than descents in the
// order given, as neighbours share cache lines). The answers are then formatted in blocks of
// addresses in the order given, on every thread, and written block by block in that order.
constexpr std::size_t kSliceSize = 1 << 14;
constexpr std::size_t kPrintBlockSize = 1 << 13;
// A slice is swept when at most kSweepRatio times as many ranges begin among its addresses as
// it has addresses; otherwise each address takes a descent.
constexpr std::size_t kSweepRatio = 16;
// Query text is parsed on every thread in parts of about this size.
constexpr std::size_t kParsePartBytes = 1 << 16;

// How far ahead the output walk asks for the hits, and then for the long captions, which lie all
// over memory when the list is not in address order.
constexpr std::size_t kPrefetchAhead = 16;

// What lookup prints for a query: the address, and "/n" for a prefix.
char* writeQuery(char* out, const LookupQuery& query) {
    out = writeDottedAddress(out, query.given);
    if (query.prefix >= 0) {
        *out++ = '/';
        out = std::to_chars(out, out + 2, query.prefix).ptr;
    }
    return out;
}

// The answers of one slice of a sorted batch: each address's ids in `ids`, sorted, up to its
// entry of `ends`.
struct SliceAnswers {
    std::vector<std::size_t> ids;
    std::vector<std::size_t> ends;
};

void parseLines(std::string_view text, QueryLines& part) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            continue;  // an empty line asks for nothing
        }
        if (const std::optional<LookupQuery> query = parseLookupQuery(line)) {
            part.queries.push_back(*query);
        } else {
            part.bad.push_back({part.queries.size(), std::string(line)});
        }
    }
}

// One batch being answered: the queries in the order given, against one index.
struct Answering {
    const LookupIndex& lookup;
    std::span<const LookupQuery> batch;
    const LookupAnswerSettings& settings;
    bool hasPrefixes = false;
    // Output buffers handed back by the writer, for the next blocks to format into.
    std::mutex spareLock;
    std::vector<std::string> spare;

    // `ascending` are the queries' first addresses in ascending order, `lasts` their last ones
    // (the same span when the batch holds addresses only).
    void answerSlice(std::span<const Address> ascending, std::span<const Address> lasts,
                     SliceAnswers& answers) const {
        if (lasts.data() != ascending.data() &&
            !std::equal(ascending.begin(), ascending.end(), lasts.begin())) {
            // Prefixes among the queries: a descent for each.
            answers.ends.resize(ascending.size());
            for (std::size_t k = 0; k < ascending.size(); ++k) {
                findRangesOverlapping(lookup.index, {ascending[k], lasts[k]}, answers.ids);
                const auto begin = answers.ids.begin() +
                                   static_cast<std::ptrdiff_t>(k == 0 ? 0 : answers.ends[k - 1]);
                std::sort(begin, answers.ids.end());
                answers.ends[k] = answers.ids.size();
            }
            return;
        }
        const auto beginning = [&](Address a) {
            return std::partition_point(
                lookup.index.nodes.begin(), lookup.index.nodes.end(),
                [a](const IndexedRange& node) { return node.range.first <= a; });
        };
        const auto among =
            static_cast<std::size_t>(beginning(ascending.back()) - beginning(ascending.front()));
        // A sweep reads every range that begins among the addresses once: worth it when the
        // addresses are a sizeable part of them.
        if (among <= ascending.size() * kSweepRatio) {
            findRangesHoldingAscending(lookup.index, ascending, answers.ids, answers.ends);
        } else {
            answers.ends.resize(ascending.size());
            for (std::size_t k = 0; k < ascending.size(); ++k) {
                findRangesHolding(lookup.index, ascending[k], answers.ids);
                answers.ends[k] = answers.ids.size();
            }
        }
        // Most addresses meet one entry or none: only a longer answer is sorted.
        for (std::size_t k = 0; k < ascending.size(); ++k) {
            const std::size_t first = k == 0 ? 0 : answers.ends[k - 1];
            if (answers.ends[k] - first > 1) {
                std::sort(answers.ids.begin() + static_cast<std::ptrdiff_t>(first),
                          answers.ids.begin() + static_cast<std::ptrdiff_t>(answers.ends[k]));
            }
        }
    }

    // The lines of the addresses `block` of the batch, in the order given, into `text`.
    // A query's place in the printed list of a block, with one of its entries, or kNoEntry for
    // the line of a miss.
    static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
    struct Printed {
        std::size_t query;
        std::size_t id;
    };

    // The lines of the queries `block` of the batch, in the order given, into `text`.
    void formatBlock(std::size_t block, std::span<const std::uint32_t> rank,
                     std::span<const SliceAnswers> slices, std::string& text,
                     std::vector<Printed>& printed) const {
        printed.clear();
        const std::size_t end = std::min(batch.size(), (block + 1) * kPrintBlockSize);
        for (std::size_t q = block * kPrintBlockSize; q < end; ++q) {
            const std::size_t k = rank[q];
            const SliceAnswers& answers = slices[k / kSliceSize];
            const std::size_t j = k % kSliceSize;
            const std::size_t first = j == 0 ? 0 : answers.ends[j - 1];
            if (first == answers.ends[j] && settings.misses) {
                printed.push_back({q, kNoEntry});
            }
            for (std::size_t i = first; i < answers.ends[j]; ++i) {
                printed.push_back({q, answers.ids[i]});
            }
        }
        if (settings.json) {
            formatJson(printed, text);
            return;
        }
        std::size_t used = 0;
        // The query's text, made once for all its lines.
        char query[24];
        std::size_t queryLength = 0;
        std::size_t queryOf = kNoEntry;
        for (std::size_t i = 0; i < printed.size(); ++i) {
            if (printed[i].query != queryOf) {
                queryOf = printed[i].query;
                queryLength =
                    static_cast<std::size_t>(writeQuery(query, batch[queryOf]) - query);
                query[queryLength++] = '\t';
            }
            if (i + 2 * kPrefetchAhead < printed.size() &&
                printed[i + 2 * kPrefetchAhead].id != kNoEntry) {
                __builtin_prefetch(&lookup.entries[printed[i + 2 * kPrefetchAhead].id]);
            }
            if (i + kPrefetchAhead < printed.size() && printed[i + kPrefetchAhead].id != kNoEntry) {
                __builtin_prefetch(lookup.entries[printed[i + kPrefetchAhead].id].captionText());
            }
            // The query (an address, "/" and two digits) and a tab; then the path, 20 digits,
            // ": ", the caption and ":" with two addresses of 15 and a "-", the line end, and
            // the byte that writeDottedAddress may write past its end.
            constexpr std::size_t kQueryRoom = 15 + 3 + 1;
            if (printed[i].id == kNoEntry) {
                if (text.size() - used < kQueryRoom + 3) {
                    text.resize(std::max(2 * text.size(), used + kQueryRoom + 3));
                }
                char* at = std::copy_n(query, queryLength, text.data() + used);
                *at++ = '-';
                *at++ = '\n';
                used = static_cast<std::size_t>(at - text.data());
                continue;
            }
            const LookupEntry& hit = lookup.entries[printed[i].id];
            const std::string& prefix = lookup.prefixes[hit.list];
            const std::size_t most =
                kQueryRoom + prefix.size() + 20 + 2 + hit.captionLength + 1 + 31 + 1 + 1;
            if (text.size() - used < most) {
                text.resize(std::max(2 * text.size(), used + most));
            }
            char* at = std::copy_n(query, queryLength, text.data() + used);
            at = std::copy(prefix.begin(), prefix.end(), at);
            at = std::to_chars(at, at + 20, hit.line).ptr;
            *at++ = ':';
            *at++ = ' ';
            at = std::copy_n(hit.captionText(), hit.captionLength, at);
            *at++ = ':';
            at = writeDottedAddress(at, rangeFirst(hit.range));
            *at++ = '-';
            at = writeDottedAddress(at, rangeLast(hit.range));
            *at++ = '\n';
            used = static_cast<std::size_t>(at - text.data());
        }
        text.resize(used);
    }

    // --json: a line {"query": ..., "entries": [...]} for each query in `printed`, appended in
    // one pass with no string made per entry.
    void formatJson(std::span<const Printed> printed, std::string& text) const {
        text.clear();
        char number[24];
        for (std::size_t i = 0; i < printed.size(); ++i) {
            const bool opens = i == 0 || printed[i - 1].query != printed[i].query;
            if (opens) {
                const LookupQuery& query = batch[printed[i].query];
                text += "{\"query\": \"";
                text.append(number, writeQuery(number, query));
                text += "\", \"entries\": [";
            }
            if (printed[i].id != kNoEntry) {
                const LookupEntry& hit = lookup.entries[printed[i].id];
                text += opens ? "{" : ", {";
                text += "\"file\": ";
                appendJsonString(text, lookup.paths[hit.list]);
                text += ", \"line\": ";
                text.append(number, std::to_chars(number, number + sizeof number, hit.line).ptr);
                text += ", \"caption\": ";
                appendJsonString(text, std::string_view(hit.captionText(), hit.captionLength));
                text += ", \"first\": \"";
                text.append(number, writeDottedAddress(number, rangeFirst(hit.range)));
                text += "\", \"last\": \"";
                text.append(number, writeDottedAddress(number, rangeLast(hit.range)));
                text += "\"}";
            }
            if (i + 1 == printed.size() || printed[i + 1].query != printed[i].query) {
                text += "]}\n";
            }
        }
    }

    // Writes the answers; true when some query found an entry.
    bool answerBatch(std::ostream& out) {
        // After a stop nothing more is answered.
        if (stopRequested(settings.control)) {
            return false;
        }
        const std::size_t count = batch.size();
        // Each address with its place in the batch: the keys differ, so one order whatever the
        // number of threads.
        std::vector<std::uint64_t> keys(count);
        oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, count),
                                  [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
                                      for (std::size_t q = r.begin(); q < r.end(); ++q) {
                                          keys[q] = (std::uint64_t{batch[q].first} << 32) | q;
                                      }
                                  });
        sortPackedRanges(keys);
        std::vector<Address> ascending(count);
        // The last address of each, in that order, when some query is a prefix: the look-up of
        // each query's place costs a cache miss, which a batch of addresses need not pay.
        std::vector<Address> lasts(hasPrefixes ? count : 0);
        std::vector<std::uint32_t> rank(count);  // position in `keys` of each address
        oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, count),
                                  [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
                                      for (std::size_t k = r.begin(); k < r.end(); ++k) {
                                          const auto q = static_cast<std::uint32_t>(keys[k]);
                                          ascending[k] = static_cast<Address>(keys[k] >> 32);
                                          if (hasPrefixes) {
                                              lasts[k] = batch[q].last;
                                          }
                                          rank[q] = static_cast<std::uint32_t>(k);
                                      }
                                  });
        keys = {};
        std::vector<SliceAnswers> slices((count + kSliceSize - 1) / kSliceSize);
        oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, slices.size(), 1),
                                  [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
                                      for (std::size_t s = r.begin(); s < r.end(); ++s) {
                                          const std::size_t begin = s * kSliceSize;
                                          const std::size_t size =
                                              std::min(kSliceSize, count - begin);
                                          const auto firsts =
                                              std::span<const Address>(ascending)
                                                  .subspan(begin, size);
                                          answerSlice(firsts,
                                                      hasPrefixes
                                                          ? std::span<const Address>(lasts)
                                                                .subspan(begin, size)
                                                          : firsts,
                                                      slices[s]);
                                      }
                                  });
        bool anyFound = false;
        for (const SliceAnswers& answers : slices) {
            anyFound = anyFound || !answers.ids.empty();
        }
        const std::size_t blocks = (count + kPrintBlockSize - 1) / kPrintBlockSize;
        std::size_t nextBlock = 0;
        const auto tokens =
            static_cast<std::size_t>(2 * oneapi::tbb::this_task_arena::max_concurrency());
        oneapi::tbb::parallel_pipeline(
            tokens, oneapi::tbb::make_filter<void, std::size_t>(
                        oneapi::tbb::filter_mode::serial_in_order,
                        [&](oneapi::tbb::flow_control& flow) -> std::size_t {
                            if (nextBlock == blocks || stopRequested(settings.control)) {
                                flow.stop();
                                return 0;
                            }
                            return nextBlock++;
                        }) &
                        oneapi::tbb::make_filter<std::size_t, std::string>(
                            oneapi::tbb::filter_mode::parallel,
                            [&](std::size_t block) {
                                std::string text;
                                {
                                    const std::lock_guard<std::mutex> lock(spareLock);
                                    if (!spare.empty()) {
                                        text = std::move(spare.back());
                                        spare.pop_back();
                                    }
                                }
                                text.resize(text.capacity());
                                std::vector<Printed> printed;
                                formatBlock(block, rank, slices, text, printed);
                                return text;
                            }) &
                        oneapi::tbb::make_filter<std::string, void>(
                            oneapi::tbb::filter_mode::serial_in_order, [&](std::string text) {
                                out.write(text.data(), static_cast<std::streamsize>(text.size()));
                                const std::lock_guard<std::mutex> lock(spareLock);
                                spare.push_back(std::move(text));
                            }));
        out.flush();
        return anyFound;
    }
};

}  // namespace

std::optional<LookupQueryParts> splitLookupQuery(std::string_view text, unsigned maxLength,
                                                 std::size_t maxDigits) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return LookupQueryParts{text, -1};
    }
    const std::string_view length = text.substr(slash + 1);
    unsigned prefix = 0;
    const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), prefix);
    if (length.empty() || length.size() > maxDigits || error != std::errc() ||
        end != length.data() + length.size() || prefix > maxLength) {
        return std::nullopt;
    }
    return LookupQueryParts{text.substr(0, slash), static_cast<std::int32_t>(prefix)};
}

std::optional<LookupQuery> parseLookupQuery(std::string_view text) {
    const std::optional<LookupQueryParts> parts = splitLookupQuery(text, 32, 2);
    if (!parts) {
        return std::nullopt;
    }
    const std::optional<Address> address = parseDottedAddress(parts->address);
    if (!address) {
        return std::nullopt;
    }
    if (parts->prefix < 0) {
        return LookupQuery{*address, *address, *address, -1};
    }
    const std::uint64_t size = std::uint64_t{1} << (32 - parts->prefix);
    const auto first = static_cast<Address>(*address & ~(size - 1));
    return LookupQuery{first, static_cast<Address>(first + (size - 1)), *address, parts->prefix};
}

std::vector<QueryLines> parseQueryLines(std::string_view text) {
    // Parts of about kParsePartBytes that end after a line feed.
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        std::size_t cut = text.size();
        if (cut > kParsePartBytes) {
            const std::size_t feed = text.find('\n', kParsePartBytes);
            cut = feed == std::string_view::npos ? text.size() : feed + 1;
        }
        pieces.push_back(text.substr(0, cut));
        text.remove_prefix(cut);
    }
    std::vector<QueryLines> parsed(pieces.size());
    oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, pieces.size(), 1),
                              [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
                                  for (std::size_t i = r.begin(); i < r.end(); ++i) {
                                      parseLines(pieces[i], parsed[i]);
                                  }
                              });
    return parsed;
}

void LookupEntry::setCaption(const char* text, std::size_t length) {
    captionLength = static_cast<std::uint32_t>(length);
    if (length <= kShortCaption) {
        std::memcpy(caption, text, length);
    } else {
        std::memcpy(caption, &text, sizeof text);
    }
}

const char* LookupEntry::captionText() const {
    if (captionLength <= kShortCaption) {
        return caption;
    }
    const char* text = nullptr;
    std::memcpy(&text, caption, sizeof text);
    return text;
}

LookupIndex buildLookupIndex(std::vector<std::string> paths,
                             std::vector<std::vector<ScannedList>> lists) {
    LookupIndex lookup;
    lookup.paths = std::move(paths);
    std::vector<std::uint32_t> partList;  // the list of each part
    for (std::size_t f = 0; f < lists.size(); ++f) {
        std::move(lists[f].begin(), lists[f].end(), std::back_inserter(lookup.parts));
        partList.resize(lookup.parts.size(), static_cast<std::uint32_t>(f));
    }
    lists = {};
    // What is printed of the entries moves to the records, on every thread, and the scanned
    // entries go; the captions stay only for long ones.
    const std::size_t partCount = lookup.parts.size();
    std::vector<std::int64_t> lineBase(partCount);
    std::vector<std::size_t> entryBase(partCount + 1);  // each part's count, then its first id
    oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, partCount, 1),
                              [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
                                  for (std::size_t p = r.begin(); p < r.end(); ++p) {
                                      const std::vector<ScannedEntry>& entries =
                                          lookup.parts[p].entries;
                                      entryBase[p + 1] = static_cast<std::size_t>(std::count_if(
                                          entries.begin(), entries.end(),
                                          [](const ScannedEntry& e) { return e.range != 0; }));
                                  }
                              });
    for (std::size_t p = 1; p < partCount; ++p) {
        lineBase[p] =
            partList[p] == partList[p - 1] ? lineBase[p - 1] + lookup.parts[p - 1].lines : 0;
    }
    std::partial_sum(entryBase.begin(), entryBase.end(), entryBase.begin());
    const std::size_t entryCount = entryBase.back();
    lookup.entries = std::make_unique_for_overwrite<LookupEntry[]>(entryCount);
    std::vector<IndexedRange> ranges(entryCount);
    oneapi::tbb::parallel_for(
        oneapi::tbb::blocked_range<std::size_t>(0, partCount, 1),
        [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
            for (std::size_t p = r.begin(); p < r.end(); ++p) {
                ScannedList& part = lookup.parts[p];
                std::size_t id = entryBase[p];
                bool longCaption = false;
                for (const ScannedEntry& e : part.entries) {
                    if (e.range != 0) {
                        longCaption = longCaption || e.captionLength > kShortCaption;
                        ranges[id] = {orderedRange(e.range), id};
                        LookupEntry& entry = lookup.entries[id];
                        entry.range = e.range;
                        entry.line = lineBase[p] + e.line;
                        entry.list = partList[p];
                        entry.setCaption(part.captions.data() + e.captionBegin, e.captionLength);
                        ++id;
                    }
                }
                part.entries = {};
                if (!longCaption) {
                    part.captions = {};  // every caption stands in its record
                }
            }
        });
    lookup.index = buildRangeIndex(std::move(ranges));
    for (const std::string& path : lookup.paths) {
        lookup.prefixes.push_back(path + ':');
    }
    return lookup;
}

bool answerLookupQueries(const LookupIndex& index, std::span<const LookupQuery> queries,
                         const LookupAnswerSettings& settings, std::ostream& out) {
    Answering answering{index, queries, settings,
                        std::any_of(queries.begin(), queries.end(),
                                    [](const LookupQuery& q) { return q.prefix >= 0; }),
                        {}, {}};
    return answering.answerBatch(out);
}

}  // namespace quillmere
