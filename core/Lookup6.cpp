/*
 * Builds and queries an in-memory index of IPv6 list entries. Each list is read chunk by chunk
 * into parts of its own, which are then joined to the shared index with line numbers and caption
 * offsets rebased. Once the lists are in, finishLookupIndex6 lays a search tree over the entry
 * ids, and answerLookupQueries6 walks that tree for each parsed query and writes text or JSON
 * lines. The order matters: read the lists one after another, finish the index, then answer. Until
 * it is finished the tree is empty and queries find nothing.
 */
#include "core/Lookup6.h"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_sort.h>

#include <algorithm>
#include <charconv>
#include <numeric>
#include <utility>

#include "common/ChunkReader.h"
#include "common/Json.h"
#include "core/formats/EntryReader.h"
#include "core/formats/LineGrammar6.h"

namespace quillmere {
namespace {

// Entries keep their range as read, even with the higher address first, because the answers print
// it that way. Every comparison for the tree or a query must therefore go through here.
Range6 inOrder(const Range6& range) {
    return {std::min(range.first, range.last), std::max(range.first, range.last)};
}

// One chunk's IPv6 entries, line numbers counted in the chunk and captions in its own text.
struct LookupPart6 {
    // Filled by the entry reader's callbacks: pieces that gave an IPv4 entry are ignored, and
    // those that gave none are tried with the IPv6 grammar.
    LineGrammar6 grammar;
    std::string_view fileCaption;
    std::vector<LookupEntry6> entries;
    std::string captions;

    void entry(const ReadEntry& /*ipv4*/) {}

    void noEntry(const SkippedPiece& piece) {
        if (piece.cut) {
            return;
        }
        const ParsedLine6 parsed = grammar(piece.text, fileCaption);
        if (parsed.kind == LineKind::Record) {
            // The list number 0 is a placeholder until the part is joined. The caption offset is
            // taken before the caption is appended: with "ab" already held, "cde" gets offset 2
            // and length 3.
            entries.push_back({{parsed.first, parsed.last}, piece.line, 0, captions.size(),
                               parsed.caption.size()});
            captions += parsed.caption;
        }
    }
};

// Built from the address as given, so a prefix query is echoed with its host bits, but in the
// formatter's spelling rather than the user's. The test is >= 0 because /0 is a real prefix.
std::string queryText(const LookupQuery6& query) {
    std::string text = address6Text(query.given);
    if (query.prefix >= 0) {
        text += '/';
        text += std::to_string(query.prefix);
    }
    return text;
}

}  // namespace

std::optional<LookupQuery6> parseLookupQuery6(std::string_view text) {
    // The length may be 0 to 128 in at most three digits, so "/128" and "/064" pass while "/129"
    // and "/0064" are refused.
    const std::optional<LookupQueryParts> parts = splitLookupQuery(text, 128, 3);
    if (!parts) {
        return std::nullopt;
    }
    const std::optional<Address6> address = parseAddress6(parts->address);
    if (!address) {
        return std::nullopt;
    }
    if (parts->prefix < 0) {
        return LookupQuery6{*address, *address, *address, -1};
    }
    const auto prefix = static_cast<unsigned>(parts->prefix);
    // For 2001:db8::5/32 the range runs from 2001:db8:: to the last address of that /32, while the
    // given address stays 2001:db8::5 for the answer's text.
    return LookupQuery6{prefixFirst6(*address, prefix), prefixLast6(*address, prefix), *address,
                        parts->prefix};
}

// IPv4 is tried first, and IPv6 only when that fails or is not taken. The flag in the result tells
// which of the two members holds the query; the other keeps its default value.
std::optional<FamilyQuery> parseFamilyQuery(std::string_view text, AddressFamily family) {
    if (takesIpv4(family)) {
        if (const std::optional<LookupQuery> query = parseLookupQuery(text)) {
            return FamilyQuery{false, *query, {}};
        }
    }
    if (takesIpv6(family)) {
        if (const std::optional<LookupQuery6> query = parseLookupQuery6(text)) {
            return FamilyQuery{true, {}, *query};
        }
    }
    return std::nullopt;
}

FamilyQueryLines parseFamilyQueryLines(std::string_view text, AddressFamily family) {
    FamilyQueryLines lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // Without a newline the rest of the text is the last line, and removing all of it ends the
        // loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            continue;  // an empty line asks for nothing
        }
        if (const std::optional<FamilyQuery> query = parseFamilyQuery(line, family)) {
            lines.queries.push_back(*query);
        } else {
            // The count of queries so far places the bad line among the good ones: for a query, a
            // bad line and a query it is 1. The text is copied, so it outlives the buffer being
            // parsed.
            lines.bad.push_back({lines.queries.size(), std::string(line)});
        }
    }
    return lines;
}

ReadStatus readLookupList6(const char* path, std::uint32_t list, LookupIndex6& index,
                           StandardInput* standardInput, InputFormat format, RunControl* control,
                           ReadError* error) {
    const LineGrammar6 grammar = lineGrammar6(format);
    const std::string_view fileCaption = fileCaptionOf(path);
    std::int64_t lines = 0;  // of the chunks joined so far
    return readInputEntries<LookupPart6>(
        path, standardInput, format, control, jobChunkBytes(),
        [&](const Chunk&) { return LookupPart6{grammar, fileCaption, {}, {}}; },
        [&](LookupPart6&& part, const LineTally& tally) {
            // Taken before this part's captions are appended, so that an offset of 5 in a part
            // joined after 100 bytes of captions becomes 105.
            const std::size_t captionBase = index.captions.size();
            for (LookupEntry6 entry : part.entries) {
                entry.line += lines;
                entry.list = list;
                entry.captionBegin += captionBase;
                index.entries.push_back(entry);
            }
            index.captions += part.captions;
            lines += tally.lines;
        },
        error);
}

// The ids by first address form a balanced search tree: the node of [begin, end) is its middle,
// with the left half and the right half below it. maxLast of a node is the highest last address
// in its subtree.
Address6 setMaxLast(LookupIndex6& index, std::size_t begin, std::size_t end) {
    // An empty span gives 0, the lowest address, which never raises the maximum taken by its
    // parent.
    if (begin == end) {
        return 0;
    }
    // collectOverlapping must compute the middle in the same way, since the tree exists only as
    // these positions. Five ids have their root at 2, with children at 1 and 4.
    const std::size_t middle = begin + (end - begin) / 2;
    const Address6 left = setMaxLast(index, begin, middle);
    const Address6 right = setMaxLast(index, middle + 1, end);
    index.maxLast[middle] =
        std::max({inOrder(index.entries[index.byFirst[middle]].range).last, left, right});
    return index.maxLast[middle];
}

void finishLookupIndex6(LookupIndex6& index) {
    // Sorted as (first address, id) pairs rather than ids that look their entries up: the same
    // order, without a cache miss per comparison.
    std::vector<std::pair<Address6, std::size_t>> keys(index.entries.size());
    oneapi::tbb::parallel_for(std::size_t{0}, keys.size(), [&](std::size_t k) {
        keys[k] = {inOrder(index.entries[k].range).first, k};
    });
    // Entries with equal first addresses are ordered by id, so the result is the same on every run
    // although the sort is not stable.
    oneapi::tbb::parallel_sort(keys.begin(), keys.end());
    index.byFirst.resize(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        index.byFirst[k] = keys[k].second;
    }
    // Sized before the recursion, which writes its nodes by position.
    index.maxLast.resize(index.byFirst.size());
    setMaxLast(index, 0, index.byFirst.size());
}

namespace {

// Appends the id of every entry of the subtree [begin, end) that shares an address with
// first..last: a subtree whose maxLast is below `first` holds none, and the right half none once
// the middle begins past `last`. O(log n + k) for k answers.
void collectOverlapping(const LookupIndex6& index, std::size_t begin, std::size_t end,
                        Address6 first, Address6 last, std::vector<std::size_t>& ids) {
    // The left half is visited by recursion and the right half by moving begin. With 10-50, 20-25
    // and 30-35 and a query for 40, the root's maximum is 50, so the left half is searched and
    // yields 10-50; the root itself ends too early, and the right half is dropped because its
    // maximum is 35.
    while (begin < end) {
        const std::size_t middle = begin + (end - begin) / 2;
        if (index.maxLast[middle] < first) {
            return;
        }
        // Comes before the test of the middle's first address, because entries to the left begin
        // no later and may still reach the query.
        collectOverlapping(index, begin, middle, first, last, ids);
        const Range6 range = inOrder(index.entries[index.byFirst[middle]].range);
        if (range.first > last) {
            return;
        }
        if (range.last >= first) {
            ids.push_back(index.byFirst[middle]);
        }
        begin = middle + 1;
    }
}

}  // namespace

bool answerLookupQueries6(const LookupIndex6& index, std::span<const LookupQuery6> queries,
                          const LookupAnswerSettings& settings, std::ostream& out) {
    bool anyFound = false;
    std::vector<std::size_t> ids;
    std::string text;
    char first[kMaxAddress6Text];
    char last[kMaxAddress6Text];
    for (const LookupQuery6& query : queries) {
        // A stop ends the batch between queries, so an answer is written whole or not at all, and
        // the result covers only the queries reached.
        if (stopRequested(settings.control)) {
            break;
        }
        ids.clear();
        collectOverlapping(index, 0, index.byFirst.size(), query.first, query.last, ids);
        // The tree yields ids by first address; sorting them restores list and line order.
        std::sort(ids.begin(), ids.end());
        anyFound = anyFound || !ids.empty();
        if (ids.empty() && !settings.misses) {
            continue;
        }
        const std::string asked = queryText(query);
        text.clear();
        if (settings.json) {
            text += "{\"query\": \"" + asked + "\", \"entries\": [";
        } else if (ids.empty()) {
            // A miss in text form is this one line. In JSON it is an object whose entries array
            // stays empty.
            text += asked + "\t-\n";
        }
        for (std::size_t k = 0; k < ids.size(); ++k) {
            const LookupEntry6& entry = index.entries[ids[k]];
            const std::string_view caption =
                std::string_view(index.captions).substr(entry.captionBegin, entry.captionLength);
            // These views point into the two buffers, which the next entry overwrites, so the text
            // must be appended within this pass.
            const std::string_view firstText(first, formatAddress6(entry.range.first, first));
            const std::string_view lastText(last, formatAddress6(entry.range.last, last));
            if (settings.json) {
                text += k == 0 ? "{" : ", {";
                text += "\"file\": " + jsonString(index.paths[entry.list]) +
                        ", \"line\": " + std::to_string(entry.line) +
                        ", \"caption\": " + jsonString(caption) + ", \"first\": \"";
                text.append(firstText);
                text += "\", \"last\": \"";
                text.append(lastText);
                text += "\"}";
            } else {
                text += asked + '\t' + index.paths[entry.list] + ':' +
                        std::to_string(entry.line) + ": ";
                text.append(caption);
                text += ':';
                text.append(firstText);
                text += '-';
                text.append(lastText);
                text += '\n';
            }
        }
        if (settings.json) {
            text += "]}\n";
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    out.flush();
    return anyFound;
}

}  // namespace quillmere
