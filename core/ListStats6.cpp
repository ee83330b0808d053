/*
 * Computes the statistics of the IPv6 entries of list files, per file and in total. Each file goes
 * through the entry reader in the IPv4 list format, and the pieces that reader finds no entry in
 * are tried as IPv6 lines. Each chunk fills its own part; the join moves line numbers and caption
 * offsets on to the file's and appends the entries. The ranges of a file are then sorted, reduced
 * to distinct ones, merged and counted, and for several files the same is done over all their
 * ranges together.
 */
#include "core/ListStats6.h"

#include <algorithm>
#include <utility>

#include "common/ChunkReader.h"
#include "core/formats/EntryReader.h"
#include "core/formats/LineGrammar6.h"
#include "core/formats/LineTally.h"

namespace quillmere {
namespace {

// Until the join, `line` and `caption` are relative to the entry's chunk. The caption is kept as
// an offset because the string it lies in may move as it grows.
struct Entry6 {
    Range6 range;
    std::int64_t line;    // in its file
    std::size_t caption;  // offset into the file's captions
    std::size_t length;
};

struct FileEntries6 {
    std::vector<Entry6> entries;
    std::string captions;
    std::int64_t lines = 0;
    // Counted by itself rather than as lines minus entries: cut pieces and comments count in
    // `lines` but in neither of the two.
    std::int64_t skipped = 0;
    std::int64_t withAddress = 0;
};

// One chunk's IPv6 entries, line numbers counted in the chunk.
class StatsPart6 {
public:
    explicit StatsPart6(std::string_view fileCaption) : m_fileCaption(fileCaption) {}

    // A line the IPv4 reader took is no IPv6 entry: the empty text makes skip() count it as
    // skipped without looking for an address in it.
    void entry(const ReadEntry& ipv4) { skip(ipv4.line, {}); }

    void noEntry(const SkippedPiece& piece) {
        // A cut piece may hold only the front of an address, so it is not parsed and counts as a
        // line alone.
        if (piece.cut) {
            ++file.lines;
            return;
        }
        const ParsedLine6 parsed = parseListLine6(piece.text, m_fileCaption);
        if (parsed.kind == LineKind::Record) {
            ++file.lines;
            // The offset is the captions' size before this caption is appended, so the append has
            // to come after.
            file.entries.push_back({{parsed.first, parsed.last},
                                    piece.line,
                                    file.captions.size(),
                                    parsed.caption.size()});
            file.captions += parsed.caption;
            return;
        }
        skip(piece.line, piece.text);
    }

    FileEntries6 file;

private:
    void skip(std::int64_t /*line*/, std::string_view text) {
        ++file.lines;
        if (text.empty() || !isBlankOrComment(text)) {
            ++file.skipped;
            file.withAddress += !text.empty() && holdsIpv6Address(text) ? 1 : 0;
        }
    }

    std::string_view m_fileCaption;
};

// Puts a reversed range in order for measuring; the entries themselves keep the range as read.
Range6 ordered(const Range6& range) {
    return {std::min(range.first, range.last), std::max(range.first, range.last)};
}

AddressCount6 sizeOf(const Range6& range) {
    const Range6 r = ordered(range);
    return addressCount6(std::span<const Range6>(&r, 1));
}

// A count with `all` set is larger than one without, whatever `value` holds. Two with `all` set
// are equal, so neither is larger, as a sort's comparison needs.
bool larger(const AddressCount6& a, const AddressCount6& b) {
    return (a.all && !b.all) || (!a.all && !b.all && a.value > b.value);
}

// Duplicates, distinct ranges (as read), the merged set and its size; returns the merged set.
std::vector<Range6> countRanges(std::vector<Range6> ranges, RangeStatistics6& stats) {
    // Sorting by both ends brings equal ranges together, which std::unique relies on. A reversed
    // range stays distinct from the same range in order.
    std::sort(ranges.begin(), ranges.end(), [](const Range6& a, const Range6& b) {
        return a.first < b.first || (a.first == b.first && a.last < b.last);
    });
    const auto distinct = std::unique(ranges.begin(), ranges.end());
    stats.distinct = distinct - ranges.begin();
    // Taken before the erase, while size() is still the number of entries: ranges A, A, B give 2
    // distinct and 1 duplicate.
    stats.duplicates = static_cast<std::int64_t>(ranges.size()) - stats.distinct;
    ranges.erase(distinct, ranges.end());
    std::vector<Range6> merged = mergeRanges6(std::move(ranges));
    stats.mergedRanges = static_cast<std::int64_t>(merged.size());
    stats.addresses = addressCount6(merged);
    return merged;
}

// Keeps the kLargestRangeCount largest, largest first, the earlier file and line first.
void keepLargest(std::vector<LargeRange6>& ranges) {
    std::stable_sort(ranges.begin(), ranges.end(), [](const LargeRange6& a, const LargeRange6& b) {
        // Larger in neither direction means equal sizes, and only then do file and line decide.
        if (larger(a.addresses, b.addresses) || larger(b.addresses, a.addresses)) {
            return larger(a.addresses, b.addresses);
        }
        return a.file < b.file || (a.file == b.file && a.line < b.line);
    });
    ranges.resize(std::min(ranges.size(), kLargestRangeCount));
}

// The addresses that at least two of the merged sets hold.
AddressCount6 sharedOf(const std::vector<std::vector<Range6>>& sets) {
    // An address in three files turns up in all three pairwise intersections; the merge at the end
    // makes it count once.
    std::vector<Range6> shared;
    for (std::size_t a = 0; a < sets.size(); ++a) {
        for (std::size_t b = a + 1; b < sets.size(); ++b) {
            const std::vector<Range6> both = intersectRanges6(sets[a], sets[b]);
            shared.insert(shared.end(), both.begin(), both.end());
        }
    }
    return addressCount6(mergeRanges6(std::move(shared)));
}

}  // namespace

// Returns the index of the file at which reading stopped or failed, or nothing when all were read.
// The totals are added to, so `stats` has to come in empty. After an early return it holds only
// the files before that one, with the total unfinished.
std::optional<std::size_t> computeListStatistics6(std::span<const std::string> paths,
                                                  ListStatistics6& stats,
                                                  StandardInput* standardInput, RunControl* control,
                                                  ReadError* error) {
    std::vector<Range6> allRanges;
    std::vector<std::vector<Range6>> mergedSets;
    std::vector<LargeRange6> allLargest;
    for (std::size_t f = 0; f < paths.size(); ++f) {
        if (stopRequested(control)) {
            return f;
        }
        FileEntries6 file;
        const std::string_view fileCaption = fileCaptionOf(paths[f]);
        const ReadStatus status = readInputEntries<StatsPart6>(
            paths[f].c_str(), standardInput, InputFormat::List, control, jobChunkBytes(),
            [&](const Chunk&) { return StatsPart6(fileCaption); },
            [&](StatsPart6&& part, const LineTally&) {
                const std::int64_t before = file.lines;
                const std::size_t base = file.captions.size();
                for (Entry6& entry : part.file.entries) {
                    entry.line += before;
                    entry.caption += base;
                    file.entries.push_back(entry);
                }
                file.captions += part.file.captions;
                file.lines += part.file.lines;
                file.skipped += part.file.skipped;
                file.withAddress += part.file.withAddress;
            },
            error);
        if (status != ReadStatus::Done) {
            return f;
        }
        RangeStatistics6 fileStats;
        fileStats.lines = file.lines;
        fileStats.entries = static_cast<std::int64_t>(file.entries.size());
        fileStats.skipped = file.skipped;
        fileStats.addressLinesWithoutEntry = file.withAddress;
        std::vector<Range6> ranges;
        ranges.reserve(file.entries.size());
        for (const Entry6& entry : file.entries) {
            ranges.push_back(entry.range);
        }
        // The largest entries, their captions copied for those alone: in line order, the
        // stable sort keeps the earlier line first among equal sizes.
        std::vector<std::size_t> byLine(file.entries.size());
        for (std::size_t k = 0; k < byLine.size(); ++k) {
            byLine[k] = k;
        }
        const std::size_t kept = std::min(byLine.size(), kLargestRangeCount);
        // Sorts indices, so no entry is moved. std::partial_sort is not stable; comparing the
        // indices on equal sizes is what keeps the earlier line first.
        std::partial_sort(byLine.begin(), byLine.begin() + static_cast<std::ptrdiff_t>(kept),
                          byLine.end(), [&](std::size_t a, std::size_t b) {
                              const AddressCount6 sa = sizeOf(file.entries[a].range);
                              const AddressCount6 sb = sizeOf(file.entries[b].range);
                              return larger(sa, sb) || (!larger(sb, sa) && a < b);
                          });
        std::vector<LargeRange6> largest;
        for (std::size_t k = 0; k < kept; ++k) {
            const Entry6& entry = file.entries[byLine[k]];
            largest.push_back({f, entry.line, file.captions.substr(entry.caption, entry.length),
                               entry.range, sizeOf(entry.range)});
        }
        fileStats.largest = largest;
        allLargest.insert(allLargest.end(), largest.begin(), largest.end());
        // Copied before countRanges takes the ranges over, and with duplicates kept: a range
        // standing once in each of two files is no duplicate in either, but one in the total.
        if (paths.size() > 1) {
            allRanges.insert(allRanges.end(), ranges.begin(), ranges.end());
        }
        std::vector<Range6> merged = countRanges(std::move(ranges), fileStats);
        if (paths.size() > 1) {
            mergedSets.push_back(std::move(merged));
        }
        stats.total.lines += fileStats.lines;
        stats.total.entries += fileStats.entries;
        stats.total.skipped += fileStats.skipped;
        stats.total.addressLinesWithoutEntry += fileStats.addressLinesWithoutEntry;
        stats.files.push_back(std::move(fileStats));
    }
    // Unlike the line counts, these four cannot be summed over files, since files may share
    // ranges. A single file's values are the total's; otherwise they are counted anew from all
    // ranges.
    if (paths.size() == 1) {
        const RangeStatistics6& only = stats.files.front();
        stats.total.duplicates = only.duplicates;
        stats.total.distinct = only.distinct;
        stats.total.mergedRanges = only.mergedRanges;
        stats.total.addresses = only.addresses;
    } else {
        countRanges(std::move(allRanges), stats.total);
        stats.sharedAddresses = sharedOf(mergedSets);
    }
    // The largest of each file are enough here: a range outside its own file's largest has
    // kLargestRangeCount ranges ahead of it already.
    keepLargest(allLargest);
    stats.total.largest = std::move(allLargest);
    return std::nullopt;
}

}  // namespace quillmere
