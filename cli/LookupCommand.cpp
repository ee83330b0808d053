#include <oneapi/tbb/parallel_sort.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/RangeCommands.h"
#include "common/InputSource.h"
#include "common/Scanner.h"
#include "core/ListScan.h"
#include "core/RangeArithmetic.h"
#include "core/RangeIndex.h"

namespace quillmere {
namespace {

constexpr std::string_view kLookupUsage =
    "Usage: quillmere-cli lookup ADDRESS... -- FILE...\n"
    "\n"
    "Prints each entry of the list FILEs that holds an ADDRESS (a.b.c.d), as\n"
    "FILE:LINE: caption:first-last, address by address in the order given and for each\n"
    "address in file and line order. The ADDRESS - reads addresses from standard input, one\n"
    "per line; a FILE of - is a list on standard input (then no ADDRESS may be -). The\n"
    "entry 0.0.0.0-0.0.0.0 holds no address: an export never writes it.\n"
    "\n"
    "  --threads N   use N threads (default: QUILLMERE_THREADS, else every core)\n"
    "\n"
    "Exit status: 0 some address was found, 1 none was, 2 usage error, an ADDRESS that is\n"
    "none, or a FILE that could not be read.\n";

constexpr std::size_t kFlushSize = 1 << 20;

// "a.b.c.d", four runs of 1 to 3 digits of at most 255, with blanks (and a CR) around it.
std::optional<Address> parseAddress(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    Address address = 0;
    std::size_t at = 0;
    for (int octet = 0; octet < 4; ++octet) {
        const std::size_t begin = at;
        while (at < text.size() && at - begin < 4 && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        const unsigned value = digitRunValue(text.data() + begin, text.data() + at);
        if (value > 255) {
            return std::nullopt;
        }
        address = (address << 8) | value;
        if (octet < 3) {
            if (at == text.size() || text[at] != '.') {
                return std::nullopt;
            }
            ++at;
        }
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    return address;
}

// Addresses are answered in batches: each batch is looked up in address order (a sweep over the
// sorted ranges, or descents of the tree that share its cache lines; on a million random
// addresses either is several times faster than descents in the order given), and then printed
// in the order given.
constexpr std::size_t kBatchSize = 1 << 20;
// Batches of at least 1/kSweepRatio as many addresses as there are ranges are answered by one
// sweep over the ranges; smaller ones by a descent of the tree per address.
constexpr std::size_t kSweepRatio = 16;

struct Hit {
    Range range;  // as read
    std::int64_t line;
    const char* caption;  // in its ListScan's captions, which no longer change
    std::uint32_t captionLength;
    std::uint32_t list;
};

// How far ahead the output walk asks for the hits and then their captions, which lie all over
// memory when the list is not in address order.
constexpr std::size_t kPrefetchAhead = 16;

struct Lookup {
    std::span<const std::string> paths;
    std::vector<ListScan> lists;
    // What is printed of each id of the index, in one array so that a hit costs one cache miss
    // (and its caption another). Ids are given in file and line order, so sorting the ids of a
    // query sorts its entries.
    std::vector<Hit> hits;
    RangeIndex index;
    std::vector<Address> batch;  // in the order given
    std::string output;
    bool anyFound = false;

    void answerBatch(std::ostream& out) {
        std::vector<std::pair<Address, std::uint32_t>> sorted(batch.size());
        for (std::size_t q = 0; q < batch.size(); ++q) {
            sorted[q] = {batch[q], static_cast<std::uint32_t>(q)};
        }
        // The pairs differ in their query numbers: one order, whatever the number of threads.
        oneapi::tbb::parallel_sort(sorted.begin(), sorted.end());
        std::vector<Address> ascending(sorted.size());
        std::vector<std::uint32_t> rank(sorted.size());  // position in `sorted` of each query
        for (std::size_t k = 0; k < sorted.size(); ++k) {
            ascending[k] = sorted[k].first;
            rank[sorted[k].second] = static_cast<std::uint32_t>(k);
        }
        std::vector<std::size_t> ids;
        std::vector<std::size_t> ends;
        // A sweep reads every range once: worth it when the batch is a sizeable part of them.
        if (ascending.size() * kSweepRatio >= index.nodes.size()) {
            findRangesHoldingAscending(index, ascending, ids, ends);
        } else {
            ends.resize(ascending.size());
            for (std::size_t k = 0; k < ascending.size(); ++k) {
                findRangesHolding(index, ascending[k], ids);
                ends[k] = ids.size();
            }
        }
        // The ids in the order of printing: the queries in the order given, each one's entries
        // in file and line order.
        std::vector<std::size_t> printed;
        printed.reserve(ids.size());
        for (std::size_t q = 0; q < batch.size(); ++q) {
            const std::size_t k = rank[q];
            const auto begin = ids.begin() + static_cast<std::ptrdiff_t>(k == 0 ? 0 : ends[k - 1]);
            const auto end = ids.begin() + static_cast<std::ptrdiff_t>(ends[k]);
            std::sort(begin, end);
            printed.insert(printed.end(), begin, end);
        }
        anyFound = anyFound || !printed.empty();
        char number[24];
        for (std::size_t i = 0; i < printed.size(); ++i) {
            if (i + 2 * kPrefetchAhead < printed.size()) {
                __builtin_prefetch(&hits[printed[i + 2 * kPrefetchAhead]]);
            }
            if (i + kPrefetchAhead < printed.size()) {
                __builtin_prefetch(hits[printed[i + kPrefetchAhead]].caption);
            }
            const Hit& hit = hits[printed[i]];
            output += paths[hit.list];
            output += ':';
            output.append(number, std::to_chars(number, number + sizeof number, hit.line).ptr);
            output += ": ";
            appendEntryText(output, std::string_view(hit.caption, hit.captionLength), hit.range);
            output += '\n';
            if (output.size() >= kFlushSize) {
                out << output;
                output.clear();
            }
        }
        out << output;
        output.clear();
        out.flush();
        batch.clear();
    }

    void add(Address address, std::ostream& out) {
        batch.push_back(address);
        if (batch.size() == kBatchSize) {
            answerBatch(out);
        }
    }
};

}  // namespace

int runLookupCommand(std::span<const std::string> args, std::istream& in, std::ostream& out,
                     std::ostream& err) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        out << kLookupUsage;
        return 0;
    }
    const auto separator = std::find(args.begin(), args.end(), std::string("--"));
    if (separator == args.end()) {
        err << "quillmere-cli: lookup needs -- between the addresses and the files\n"
            << kLookupUsage;
        return 2;
    }
    const std::span<const std::string> addresses(args.begin(), separator);
    Lookup lookup;
    lookup.paths = std::span<const std::string>(separator + 1, args.end());
    if (addresses.empty() || lookup.paths.empty()) {
        err << "quillmere-cli: lookup needs at least one ADDRESS and one FILE\n" << kLookupUsage;
        return 2;
    }
    // Every address on the command line is checked before any file is read.
    for (const std::string& a : addresses) {
        if (a != "-" && !parseAddress(a)) {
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
        standardInput.emplace();
        standardInput->bytes.assign(std::istreambuf_iterator<char>(in), {});
        standardInput->failed = in.bad();
    }

    lookup.lists.resize(lookup.paths.size());
    std::size_t entryCount = 0;
    for (std::size_t f = 0; f < lookup.paths.size(); ++f) {
        if (!scanListFile(lookup.paths[f].c_str(), lookup.lists[f],
                          standardInput ? &*standardInput : nullptr)) {
            err << lookup.paths[f] << " : failed to read file\n";
            return 2;
        }
        entryCount += lookup.lists[f].entries.size();
    }
    // The hits take over what is printed of the entries, which then go: only the captions stay.
    std::vector<IndexedRange> ranges;
    ranges.reserve(entryCount);
    lookup.hits.reserve(entryCount);
    for (std::size_t f = 0; f < lookup.paths.size(); ++f) {
        ListScan& list = lookup.lists[f];
        for (const ScannedEntry& e : list.entries) {
            if (e.range != 0) {
                ranges.push_back({orderedRange(e.range), lookup.hits.size()});
                lookup.hits.push_back({e.range, e.line, list.captions.data() + e.captionBegin,
                                       static_cast<std::uint32_t>(e.captionLength),
                                       static_cast<std::uint32_t>(f)});
            }
        }
        list.entries = {};
    }
    lookup.index = buildRangeIndex(std::move(ranges));

    bool badAddress = false;
    for (const std::string& a : addresses) {
        if (a != "-") {
            lookup.add(*parseAddress(a), out);
            continue;
        }
        std::string line;
        while (std::getline(in, line)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) {
                continue;  // an empty line asks for nothing
            }
            if (const std::optional<Address> address = parseAddress(line)) {
                lookup.add(*address, out);
            } else {
                // The answers so far come first, so that the message stands where it belongs.
                lookup.answerBatch(out);
                err << "quillmere-cli: not an IPv4 address: " << line << "\n";
                badAddress = true;
            }
        }
    }
    lookup.answerBatch(out);
    if (badAddress) {
        return 2;
    }
    return lookup.anyFound ? 0 : 1;
}

}  // namespace quillmere
