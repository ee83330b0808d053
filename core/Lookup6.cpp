#include "core/Lookup6.h"

#include <algorithm>
#include <charconv>
#include <numeric>

#include "common/ChunkReader.h"
#include "common/Json.h"
#include "core/formats/EntryReader.h"
#include "core/formats/LineGrammar6.h"

namespace quillmere {
namespace {

Range6 inOrder(const Range6& range) {
    return {std::min(range.first, range.last), std::max(range.first, range.last)};
}

// One chunk's IPv6 entries, line numbers counted in the chunk and captions in its own text.
struct LookupPart6 {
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
            entries.push_back({{parsed.first, parsed.last}, piece.line, 0, captions.size(),
                               parsed.caption.size()});
            captions += parsed.caption;
        }
    }
};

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
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    const std::size_t slash = text.find('/');
    const std::optional<Address6> address = parseAddress6(text.substr(0, slash));
    if (!address) {
        return std::nullopt;
    }
    if (slash == std::string_view::npos) {
        return LookupQuery6{*address, *address, *address, -1};
    }
    const std::string_view length = text.substr(slash + 1);
    unsigned prefix = 0;
    const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), prefix);
    if (length.empty() || length.size() > 3 || error != std::errc() ||
        end != length.data() + length.size() || prefix > 128) {
        return std::nullopt;
    }
    return LookupQuery6{prefixFirst6(*address, prefix), prefixLast6(*address, prefix), *address,
                        static_cast<std::int32_t>(prefix)};
}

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
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            continue;  // an empty line asks for nothing
        }
        if (const std::optional<FamilyQuery> query = parseFamilyQuery(line, family)) {
            lines.queries.push_back(*query);
        } else {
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

void finishLookupIndex6(LookupIndex6& index) {
    index.byFirst.resize(index.entries.size());
    std::iota(index.byFirst.begin(), index.byFirst.end(), std::size_t{0});
    // Stable: the ids of one first address stay in list and line order.
    std::stable_sort(index.byFirst.begin(), index.byFirst.end(),
                     [&](std::size_t a, std::size_t b) {
                         return inOrder(index.entries[a].range).first <
                                inOrder(index.entries[b].range).first;
                     });
    index.reach.resize(index.byFirst.size());
    Address6 reach = 0;
    for (std::size_t i = 0; i < index.byFirst.size(); ++i) {
        reach = std::max(reach, inOrder(index.entries[index.byFirst[i]].range).last);
        index.reach[i] = reach;
    }
}

bool answerLookupQueries6(const LookupIndex6& index, std::span<const LookupQuery6> queries,
                          const LookupAnswerSettings& settings, std::ostream& out) {
    bool anyFound = false;
    std::vector<std::size_t> ids;
    std::string text;
    char first[kMaxAddress6Text];
    char last[kMaxAddress6Text];
    for (const LookupQuery6& query : queries) {
        if (stopRequested(settings.control)) {
            break;
        }
        // Every entry before `end` begins at or below the query's last address; it meets the
        // query when it ends at or above its first, and none before i does once reach[i] is
        // below.
        ids.clear();
        const auto end = std::partition_point(
            index.byFirst.begin(), index.byFirst.end(), [&](std::size_t id) {
                return inOrder(index.entries[id].range).first <= query.last;
            });
        for (auto i = static_cast<std::size_t>(end - index.byFirst.begin());
             i > 0 && index.reach[i - 1] >= query.first; --i) {
            const std::size_t id = index.byFirst[i - 1];
            if (inOrder(index.entries[id].range).last >= query.first) {
                ids.push_back(id);
            }
        }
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
            text += asked + "\t-\n";
        }
        for (std::size_t k = 0; k < ids.size(); ++k) {
            const LookupEntry6& entry = index.entries[ids[k]];
            const std::string_view caption =
                std::string_view(index.captions).substr(entry.captionBegin, entry.captionLength);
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
