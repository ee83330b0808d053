#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Json.h"
#include "cli/Notices.h"
#include "cli/Options.h"
#include "cli/RangeCommands.h"
#include "cli/ReadFailure.h"
#include "common/DottedAddress.h"
#include "common/InputSource.h"
#include "core/ListScan.h"
#include "core/ranges/PackedRanges.h"
#include "core/ranges/RangeArithmetic.h"
#include "core/ranges/RangeIndex.h"

namespace quillmere {
namespace {

constexpr std::string_view kLookupUsage =
    "Usage: quillmere-cli lookup [OPTION]... ADDRESS... -- FILE...\n"
    "\n"
    "Prints each entry of the list FILEs that holds an ADDRESS (a.b.c.d), or that shares an\n"
    "address with a prefix (a.b.c.d/n), as ADDRESS<TAB>FILE:LINE: caption:first-last, query\n"
    "by query in the order given and for each in file and line order. The ADDRESS - reads\n"
    "queries from standard input, one per line; a FILE of - is a list on standard input\n"
    "(then no ADDRESS may be -). The entry 0.0.0.0-0.0.0.0 holds no address: an export never\n"
    "writes it. Options come before the --.\n"
    "\n"
    "Options:\n";
constexpr std::string_view kLookupExitStatus =
    "\n"
    "Exit status: 0 some address was found, 1 none was, 2 usage error, an ADDRESS that is\n"
    "none, or a FILE that could not be read.\n";

// One query: an address (first == last, no prefix) or a prefix a.b.c.d/n, whose range is the
// block of the address.
struct Query {
    Address first;
    Address last;
    Address given;       // the address as written, host bits and all
    std::int32_t prefix;  // -1: an address
};

// An address or "a.b.c.d/n" (n from 0 to 32), with blanks (and a CR) around it.
std::optional<Query> parseQuery(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    const std::size_t slash = text.find('/');
    const std::optional<Address> address = parseDottedAddress(text.substr(0, slash));
    if (!address) {
        return std::nullopt;
    }
    if (slash == std::string_view::npos) {
        return Query{*address, *address, *address, -1};
    }
    const std::string_view length = text.substr(slash + 1);
    int prefix = -1;
    const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), prefix);
    if (error != std::errc() || end != length.data() + length.size() || length.size() > 2 ||
        prefix < 0 || prefix > 32) {
        return std::nullopt;
    }
    const std::uint64_t size = std::uint64_t{1} << (32 - prefix);
    const auto first = static_cast<Address>(*address & ~(size - 1));
    return Query{first, static_cast<Address>(first + (size - 1)), *address, prefix};
}


// Addresses are answered in batches in the order given. A batch is sorted and cut into slices
// that every thread answers at once: a slice whose addresses are many against the ranges that
// begin among them by one sweep over those ranges, a sparse one by a descent of the tree per
// address (on a million random addresses either is several times faster than descents in the
// order given, as neighbours share cache lines). The answers are then formatted in blocks of
// addresses in the order given, on every thread, and written block by block in that order.
constexpr std::size_t kBatchSize = 1 << 21;
constexpr std::size_t kSliceSize = 1 << 14;
constexpr std::size_t kPrintBlockSize = 1 << 13;
// A slice is swept when at most kSweepRatio times as many ranges begin among its addresses as
// it has addresses; otherwise each address takes a descent.
constexpr std::size_t kSweepRatio = 16;
// Standard input is read in blocks of this size, and each block's lines parsed on every thread
// in parts of about kParsePartBytes.
constexpr std::size_t kReadBytes = 1 << 20;
constexpr std::size_t kParsePartBytes = 1 << 16;

// What is printed of an entry, in one cache line: the answers of random addresses take the hits
// in random order, so that each costs a cache miss, and a caption kept elsewhere another. Most
// captions are short enough to stand in the hit itself; a longer one stays in its ScannedList's
// captions (which no longer change), and the hit holds where.
constexpr std::size_t kShortCaption = 40;
struct alignas(64) Hit {
    Range range;  // as read
    std::int64_t line;
    std::uint32_t captionLength;
    std::uint32_t list;
    char caption[kShortCaption];  // the caption, or for a longer one its address

    void setCaption(const char* text, std::size_t length) {
        captionLength = static_cast<std::uint32_t>(length);
        if (length <= kShortCaption) {
            std::memcpy(caption, text, length);
        } else {
            std::memcpy(caption, &text, sizeof text);
        }
    }
    [[nodiscard]] const char* captionText() const {
        if (captionLength <= kShortCaption) {
            return caption;
        }
        const char* text = nullptr;
        std::memcpy(&text, caption, sizeof text);
        return text;
    }
};
static_assert(sizeof(Hit) == 64);

// How far ahead the output walk asks for the hits, and then for the long captions, which lie all
// over memory when the list is not in address order.
constexpr std::size_t kPrefetchAhead = 16;

// What lookup prints for a query: the address, and "/n" for a prefix.
char* writeQuery(char* out, const Query& query) {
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

// A line of standard input that is no address, and how many addresses of its part came before.
struct BadLine {
    std::size_t addressesBefore;
    std::string text;
};

struct ParsedPart {
    std::vector<Query> addresses;
    std::vector<BadLine> bad;
};

void parseLines(std::string_view text, ParsedPart& part) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            continue;  // an empty line asks for nothing
        }
        if (const std::optional<Query> query = parseQuery(line)) {
            part.addresses.push_back(*query);
        } else {
            part.bad.push_back({part.addresses.size(), std::string(line)});
        }
    }
}

struct Lookup {
    std::span<const std::string> paths;
    std::vector<std::string> prefixes;  // each path with its colon
    std::vector<std::string> jsonFiles;  // --json: {"file": PATH, "line":  of each path
    std::vector<ScannedList> parts;     // the chunks of every file, in file order
    // What is printed of each id of the index, in one array so that a hit costs one cache miss
    // (and a long caption another). Ids are given in file and line order, so sorting the ids of a
    // query sorts its entries.
    std::unique_ptr<Hit[]> hits;
    RangeIndex index;
    std::vector<Query> batch;  // in the order given
    // Output buffers handed back by the writer, for the next blocks to format into.
    std::mutex spareLock;
    std::vector<std::string> spare;
    bool anyFound = false;
    bool batchHasPrefixes = false;
    bool misses = false;  // --misses: a line for each query that nothing answers
    bool json = false;    // --json: a JSON object per query
    RunControl* control = nullptr;

    // `ascending` are the queries' first addresses in ascending order, `lasts` their last ones
    // (the same span when the batch holds addresses only).
    void answerSlice(std::span<const Address> ascending, std::span<const Address> lasts,
                     SliceAnswers& answers) const {
        if (lasts.data() != ascending.data() &&
            !std::equal(ascending.begin(), ascending.end(), lasts.begin())) {
            // Prefixes among the queries: a descent for each.
            answers.ends.resize(ascending.size());
            for (std::size_t k = 0; k < ascending.size(); ++k) {
                findRangesOverlapping(index, {ascending[k], lasts[k]}, answers.ids);
                const auto begin = answers.ids.begin() +
                                   static_cast<std::ptrdiff_t>(k == 0 ? 0 : answers.ends[k - 1]);
                std::sort(begin, answers.ids.end());
                answers.ends[k] = answers.ids.size();
            }
            return;
        }
        const auto beginning = [&](Address a) {
            return std::partition_point(
                index.nodes.begin(), index.nodes.end(),
                [a](const IndexedRange& node) { return node.range.first <= a; });
        };
        const auto among =
            static_cast<std::size_t>(beginning(ascending.back()) - beginning(ascending.front()));
        // A sweep reads every range that begins among the addresses once: worth it when the
        // addresses are a sizeable part of them.
        if (among <= ascending.size() * kSweepRatio) {
            findRangesHoldingAscending(index, ascending, answers.ids, answers.ends);
        } else {
            answers.ends.resize(ascending.size());
            for (std::size_t k = 0; k < ascending.size(); ++k) {
                findRangesHolding(index, ascending[k], answers.ids);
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
            if (first == answers.ends[j] && misses) {
                printed.push_back({q, kNoEntry});
            }
            for (std::size_t i = first; i < answers.ends[j]; ++i) {
                printed.push_back({q, answers.ids[i]});
            }
        }
        if (json) {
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
                __builtin_prefetch(&hits[printed[i + 2 * kPrefetchAhead].id]);
            }
            if (i + kPrefetchAhead < printed.size() && printed[i + kPrefetchAhead].id != kNoEntry) {
                __builtin_prefetch(hits[printed[i + kPrefetchAhead].id].captionText());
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
            const Hit& hit = hits[printed[i].id];
            const std::string& prefix = prefixes[hit.list];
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
                const Query& query = batch[printed[i].query];
                text += "{\"query\": \"";
                text.append(number, writeQuery(number, query));
                text += "\", \"entries\": [";
            }
            if (printed[i].id != kNoEntry) {
                const Hit& hit = hits[printed[i].id];
                text += opens ? "{" : ", {";
                text += jsonFiles[hit.list];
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

    void answerBatch(std::ostream& out) {
        // After a stop nothing more is answered.
        if (stopRequested(control)) {
            batch.clear();
            return;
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
        std::vector<Address> lasts(batchHasPrefixes ? count : 0);
        std::vector<std::uint32_t> rank(count);  // position in `keys` of each address
        oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, count),
                                  [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
                                      for (std::size_t k = r.begin(); k < r.end(); ++k) {
                                          const auto q = static_cast<std::uint32_t>(keys[k]);
                                          ascending[k] = static_cast<Address>(keys[k] >> 32);
                                          if (batchHasPrefixes) {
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
                                                      batchHasPrefixes
                                                          ? std::span<const Address>(lasts)
                                                                .subspan(begin, size)
                                                          : firsts,
                                                      slices[s]);
                                      }
                                  });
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
                            if (nextBlock == blocks || stopRequested(control)) {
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
        batch.clear();
        batchHasPrefixes = false;
    }

    void add(const Query& query, std::ostream& out) {
        batchHasPrefixes = batchHasPrefixes || query.prefix >= 0;
        batch.push_back(query);
        if (batch.size() == kBatchSize) {
            answerBatch(out);
        }
    }

    // Looks up the address lines of `in` up to its end; false when some line was no address
    // (each is reported on `err` after the answers to the lines before it).
    bool addLines(std::istream& in, std::ostream& out, std::ostream& err) {
        bool allGood = true;
        std::string buffer;
        std::size_t carry = 0;  // bytes of a line that the last block did not finish
        bool end = false;
        while (!end && !stopRequested(control)) {
            buffer.resize(carry + kReadBytes);
            in.read(buffer.data() + carry, static_cast<std::streamsize>(kReadBytes));
            const auto got = static_cast<std::size_t>(in.gcount());
            end = got < kReadBytes;
            const std::size_t size = carry + got;
            std::size_t whole = size;  // the bytes of whole lines, or all at the end
            if (!end) {
                const std::string_view read(buffer.data(), size);
                const std::size_t lastFeed = read.rfind('\n');
                whole = lastFeed == std::string_view::npos ? 0 : lastFeed + 1;
            }
            allGood = addText(std::string_view(buffer.data(), whole), out, err) && allGood;
            carry = size - whole;
            std::memmove(buffer.data(), buffer.data() + whole, carry);
        }
        return allGood;
    }

    // The address lines of `text`, which ends at a line end or at the end of the input.
    bool addText(std::string_view text, std::ostream& out, std::ostream& err) {
        // Parts of about kParsePartBytes that end after a line feed, parsed on every thread.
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
        std::vector<ParsedPart> parsed(pieces.size());
        oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, pieces.size(), 1),
                                  [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
                                      for (std::size_t i = r.begin(); i < r.end(); ++i) {
                                          parseLines(pieces[i], parsed[i]);
                                      }
                                  });
        bool allGood = true;
        for (const ParsedPart& part : parsed) {
            std::size_t done = 0;
            for (const BadLine& bad : part.bad) {
                for (; done < bad.addressesBefore; ++done) {
                    add(part.addresses[done], out);
                }
                // The answers so far come first, so that the message stands where it belongs.
                answerBatch(out);
                err << "quillmere-cli: not an IPv4 address: " << bad.text << "\n";
                allGood = false;
            }
            for (; done < part.addresses.size(); ++done) {
                add(part.addresses[done], out);
            }
        }
        return allGood;
    }
};

}  // namespace

int runLookupCommand(const ParsedArguments& parsed, std::istream& in, std::ostream& out,
                     std::ostream& err, RunControl* control) {
    const std::string usage = std::string(kLookupUsage) + optionLines(CliCommand::Lookup) +
                              std::string(kLookupExitStatus);
    if (parsed.help) {
        out << usage;
        return 0;
    }
    // --threads is the caller's (cli/Cli.cpp).
    if (!parsed.separator) {
        printUsageError(err, "lookup needs -- between the addresses and the files");
        err << usage;
        return 2;
    }
    const std::span<const std::string> operands = parsed.operands;
    const std::span<const std::string> addresses = operands.first(*parsed.separator);
    Lookup lookup;
    lookup.control = control;
    lookup.paths = operands.subspan(*parsed.separator);
    if (addresses.empty() || lookup.paths.empty()) {
        printUsageError(err, "lookup needs at least one ADDRESS and one FILE");
        err << usage;
        return 2;
    }
    AddressFamily family = AddressFamily::V4;
    if (const auto error = familyOption(CliCommand::Lookup, parsed, family)) {
        printUsageError(err, *error);
        return 2;
    }
    InputFormat format = InputFormat::List;
    for (const GivenOption& option : parsed.options) {
        if (option.id == OptionId::InputFormat) {
            if (auto error = inputFormatValue(option.value, format)) {
                printUsageError(err, *error);
                return 2;
            }
        }
        lookup.misses = lookup.misses || option.id == OptionId::Misses;
        lookup.json = lookup.json || option.id == OptionId::Json;
    }
    // Every address on the command line is checked before any file is read.
    for (const std::string& a : addresses) {
        if (a != "-" && !parseQuery(a)) {
            err << "quillmere-cli: not an IPv4 address: " << a << "\n";
            return 2;
        }
    }
    // A FILE of "-" is the list on standard input, which then cannot hold addresses too.
    const auto dash = [](const std::string& s) { return s == "-"; };
    std::optional<StandardInput> standardInput;
    if (std::any_of(lookup.paths.begin(), lookup.paths.end(), dash)) {
        if (std::any_of(addresses.begin(), addresses.end(), dash)) {
            err << "quillmere-cli: standard input cannot hold both addresses and a list\n";
            return 2;
        }
        standardInput.emplace(in, std::count_if(lookup.paths.begin(), lookup.paths.end(), dash) > 1);
    }

    // Each file's chunks, in file order. What is printed of their entries then moves to the hits,
    // on every thread, and the entries go; the captions stay only for long ones.
    // The files are read at once (each on every thread); the first that cannot be read, in
    // the order given, is the one reported.
    std::vector<std::vector<ScannedList>> fileParts(lookup.paths.size());
    std::vector<ReadStatus> read(lookup.paths.size(), ReadStatus::OpenFailed);
    std::vector<ReadError> errors(lookup.paths.size());
    const auto scan = [&](std::size_t f) {
        read[f] = scanListFileParts(lookup.paths[f].c_str(), fileParts[f],
                                    standardInput ? &*standardInput : nullptr, 0, control,
                                    &errors[f], format);
    };
    // Pipes and the like are read one after another on this thread, which a stop signal
    // interrupts in a wait for a writer or for data (cli/Process.h).
    const bool allRegular =
        std::all_of(lookup.paths.begin(), lookup.paths.end(), [](const std::string& path) {
            struct stat info {};
            return path != "-" && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        });
    if (allRegular) {
        oneapi::tbb::parallel_for(
            oneapi::tbb::blocked_range<std::size_t>(0, lookup.paths.size(), 1),
            [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
                for (std::size_t f = r.begin(); f < r.end(); ++f) {
                    scan(f);
                }
            });
    } else {
        for (std::size_t f = 0; f < lookup.paths.size() && !stopRequested(control); ++f) {
            scan(f);
        }
    }
    if (stopRequested(control)) {
        return 2;
    }
    std::vector<std::uint32_t> partList;  // the file of each part
    std::vector<LineTally> tallies(lookup.paths.size());  // told at the end (cli/Notices.h)
    for (std::size_t f = 0; f < lookup.paths.size(); ++f) {
        if (read[f] != ReadStatus::Done) {
            err << lookup.paths[f] << " : failed to read file\n";
            printReadFailure(err, lookup.paths[f], errors[f]);
            return 2;
        }
        for (const ScannedList& part : fileParts[f]) {
            tallies[f].append(part.tally);
        }
        std::move(fileParts[f].begin(), fileParts[f].end(), std::back_inserter(lookup.parts));
        partList.resize(lookup.parts.size(), static_cast<std::uint32_t>(f));
    }
    fileParts = {};
    const std::size_t partCount = lookup.parts.size();
    std::vector<std::int64_t> lineBase(partCount);
    std::vector<std::size_t> hitBase(partCount + 1);  // each part's count, then where its hits begin
    oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, partCount, 1),
                              [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
                                  for (std::size_t p = r.begin(); p < r.end(); ++p) {
                                      const std::vector<ScannedEntry>& entries =
                                          lookup.parts[p].entries;
                                      hitBase[p + 1] = static_cast<std::size_t>(std::count_if(
                                          entries.begin(), entries.end(),
                                          [](const ScannedEntry& e) { return e.range != 0; }));
                                  }
                              });
    for (std::size_t p = 1; p < partCount; ++p) {
        lineBase[p] =
            partList[p] == partList[p - 1] ? lineBase[p - 1] + lookup.parts[p - 1].lines : 0;
    }
    std::partial_sum(hitBase.begin(), hitBase.end(), hitBase.begin());
    const std::size_t hitCount = hitBase.back();
    lookup.hits = std::make_unique_for_overwrite<Hit[]>(hitCount);
    std::vector<IndexedRange> ranges(hitCount);
    oneapi::tbb::parallel_for(
        oneapi::tbb::blocked_range<std::size_t>(0, partCount, 1),
        [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
            for (std::size_t p = r.begin(); p < r.end(); ++p) {
                ScannedList& part = lookup.parts[p];
                std::size_t id = hitBase[p];
                bool longCaption = false;
                for (const ScannedEntry& e : part.entries) {
                    if (e.range != 0) {
                        longCaption = longCaption || e.captionLength > kShortCaption;
                        ranges[id] = {orderedRange(e.range), id};
                        Hit& hit = lookup.hits[id];
                        hit.range = e.range;
                        hit.line = lineBase[p] + e.line;
                        hit.list = partList[p];
                        hit.setCaption(part.captions.data() + e.captionBegin, e.captionLength);
                        ++id;
                    }
                }
                part.entries = {};
                if (!longCaption) {
                    part.captions = {};  // every caption stands in its hit
                }
            }
        });
    if (stopRequested(control)) {
        return 2;
    }
    lookup.index = buildRangeIndex(std::move(ranges));
    for (const std::string& path : lookup.paths) {
        lookup.prefixes.push_back(path + ':');
        if (lookup.json) {
            std::string file = "\"file\": ";
            appendJsonString(file, path);
            lookup.jsonFiles.push_back(file + ", \"line\": ");
        }
    }

    bool badAddress = false;
    for (const std::string& a : addresses) {
        if (a != "-") {
            lookup.add(*parseQuery(a), out);
        } else if (!lookup.addLines(in, out, err)) {
            badAddress = true;
        }
    }
    lookup.answerBatch(out);
    if (stopRequested(control)) {
        return 2;
    }
    out.flush();
    printSkippedListLines(lookup.paths, tallies, err);
    if (badAddress) {
        return 2;
    }
    return lookup.anyFound ? 0 : 1;
}

}  // namespace quillmere
