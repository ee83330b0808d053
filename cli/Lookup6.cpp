/*
 * Answers which IPv6 entries of the given files overlap each queried address or block. All queries
 * are parsed first, then each file is read in chunks into its own list of entries, and at the end
 * each query is compared with each entry. Answers follow the order of the queries, then of the
 * files, then of the entries as stored.
 */
#include "cli/Lookup6.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "cli/ReadFailure.h"
#include "common/Address6.h"
#include "common/ChunkReader.h"
#include "core/formats/EntryReader.h"
#include "core/formats/LineGrammar6.h"

namespace quillmere {
namespace {

struct Query6 {
    Address6 first;
    Address6 last;
    std::string text;  // as printed
};

// "addr" or "addr/len" (len 0 to 128, its block), or nothing.
std::optional<Query6> parseQuery6(std::string_view text) {
    const std::size_t slash = text.find('/');
    // Without a slash the count is npos, and substr then takes the whole text.
    const auto address = parseAddress6(text.substr(0, slash));
    if (!address) {
        return std::nullopt;
    }
    if (slash == std::string_view::npos) {
        return Query6{*address, *address, address6Text(*address)};
    }
    const std::string_view digits = text.substr(slash + 1);
    unsigned length = 0;
    const auto [end, problem] =
        std::from_chars(digits.data(), digits.data() + digits.size(), length);
    // Refuses an empty length, more than three digits such as 0064, trailing characters as in 64x,
    // and values above 128.
    if (digits.empty() || digits.size() > 3 || problem != std::errc() ||
        end != digits.data() + digits.size() || length > 128) {
        return std::nullopt;
    }
    // The range is the whole block while the text keeps the address as given: ::5/126 covers ::4
    // to ::7 but is printed as ::5/126.
    return Query6{prefixFirst6(*address, length), prefixLast6(*address, length),
                  address6Text(*address) + "/" + std::to_string(length)};
}

struct Entry6 {
    std::int64_t line;  // in its file
    std::string caption;
    Address6 first;  // as written
    Address6 last;
};

// Collects the IPv6 entries of one chunk. The reader hands over IPv4 entries through entry(),
// which drops them, and the other pieces through noEntry(), which tries the IPv6 grammar on them.
class LookupPart6 {
public:
    LookupPart6(LineGrammar6 grammar, std::string_view fileCaption)
        : m_grammar(grammar), m_fileCaption(fileCaption) {}

    void entry(const ReadEntry& /*ipv4*/) {}

    void noEntry(const SkippedPiece& piece) {
        // A cut piece is not the whole line, so parsing it could yield a wrong entry.
        if (piece.cut) {
            return;
        }
        const ParsedLine6 parsed = m_grammar(piece.text, m_fileCaption);
        if (parsed.kind == LineKind::Record) {
            // The caption is copied into a string of its own, as the entry outlives the piece it
            // was parsed from.
            entries.push_back({piece.line, std::string(parsed.caption), parsed.first, parsed.last});
        }
    }

    std::vector<Entry6> entries;

private:
    LineGrammar6 m_grammar;
    std::string_view m_fileCaption;
};

}  // namespace

int runLookup6(std::span<const std::string> queries, std::span<const std::string> paths,
               InputFormat format, bool misses, StandardInput* standardInput, std::ostream& out,
               std::ostream& err, RunControl* control) {
    std::vector<Query6> parsed;
    for (const std::string& query : queries) {
        // One bad query ends the run before a file is opened.
        const auto q = parseQuery6(query);
        if (!q) {
            err << "quillmere-cli: not an IPv6 address: " << query << "\n";
            return 2;
        }
        parsed.push_back(*q);
    }
    const LineGrammar6 grammar = lineGrammar6(format);
    std::vector<std::vector<Entry6>> files(paths.size());
    for (std::size_t f = 0; f < paths.size(); ++f) {
        const std::string_view fileCaption = fileCaptionOf(paths[f]);
        std::int64_t lines = 0;
        ReadError error;
        const ReadStatus status = readInputEntries<LookupPart6>(
            paths[f].c_str(), standardInput, format, control, jobChunkBytes(),
            [&](const Chunk&) { return LookupPart6(grammar, fileCaption); },
            [&](LookupPart6&& part, const LineTally& tally) {
                for (Entry6& entry : part.entries) {
                    entry.line += lines;
                    files[f].push_back(std::move(entry));
                }
                lines += tally.lines;
            },
            &error);
        // Asked before the status, so a stop is not reported as a failed read.
        if (stopRequested(control)) {
            return 2;
        }
        if (status != ReadStatus::Done) {
            err << paths[f] << " : failed to read file\n";
            printReadFailure(err, paths[f], error);
            return 2;
        }
    }
    bool found = false;
    std::string text;
    for (const Query6& query : parsed) {
        bool answered = false;
        for (std::size_t f = 0; f < files.size(); ++f) {
            for (const Entry6& entry : files[f]) {
                // An entry may be written with its ends reversed; they are ordered for the
                // comparison only, and the answer prints them as written.
                const Address6 first = std::min(entry.first, entry.last);
                const Address6 last = std::max(entry.first, entry.last);
                // Two ranges miss each other only if one starts after the other ends, so a query
                // block also matches an entry that it merely touches in part.
                if (first > query.last || last < query.first) {
                    continue;
                }
                answered = true;
                text += query.text + "\t" + paths[f] + ":" + std::to_string(entry.line) + ": " +
                        entry.caption + ":" + address6Text(entry.first) + "-" +
                        address6Text(entry.last) + "\n";
            }
        }
        if (!answered && misses) {
            text += query.text + "\t-\n";
        }
        // One answered query is enough for status 0, even if others had no match.
        found = found || answered;
    }
    out << text;
    out.flush();
    return found ? 0 : 1;
}

}  // namespace quillmere
