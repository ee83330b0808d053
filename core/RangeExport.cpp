#include "core/RangeExport.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "common/ChunkReader.h"
#include "core/formats/ListGrammar.h"
#include "core/store/ListLoader.h"

namespace quillmere {
namespace {

// Digits of 11 bits: 2,048 counters per pass stay in the first-level cache.
constexpr int kDigitBits = 11;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
constexpr int kPasses = (64 + kDigitBits - 1) / kDigitBits;
// Up to this many sorted stretches are merged rather than radix-sorted.
constexpr std::size_t kMaxMergedRuns = 64;
// The entries of one chunk of pieces, as the loaders would append them.
struct StretchEntries {
    std::vector<Range> ranges;
    std::vector<Range> allowed;
    LineTally tally;
};

// One piece's entry, as loadListSource (list) or loadInputFile's line loop (other formats)
// would take it: the grammar, then the filter, then the range.
void takePiece(std::string_view line, const CaptionFilter& filter, bool filterActive,
               LineGrammar grammar, std::string_view fileCaption, StretchEntries& out) {
    if (grammar == nullptr) {
        ListMatch match;
        if (matchListLine(line, match) == ListPattern::None) {
            out.tally.noEntry(line);
            return;
        }
        const std::optional<Range> value = entryRange(line, match);
        if (!value) {
            out.tally.noEntry(line);
            return;
        }
        out.tally.entry();
        if (filterActive) {
            const std::string caption(line.substr(0, match.captures[9].begin));
            if (!captionPasses(filter, caption.c_str())) {
                return;
            }
        }
        out.ranges.push_back(*value);
        return;
    }
    const ParsedLine parsed = grammar(line, fileCaption);
    if (parsed.kind == LineKind::Allow) {
        out.tally.entry();
        out.allowed.push_back(parsed.range);
        return;
    }
    if (parsed.kind != LineKind::Record) {
        out.tally.noEntry(line);
        return;
    }
    out.tally.entry();
    if (filterActive) {
        const std::string caption(parsed.caption);
        if (!captionPasses(filter, caption.c_str())) {
            return;
        }
    }
    out.ranges.push_back(parsed.range);
}

}  // namespace

bool loadInputRanges(const char* path, const CaptionFilter& filter, const InputOptions& options,
                     std::vector<Range>& ranges, AllowedRanges& load, RunControl* control,
                     ReadError* error, LineTally* tally) {
    InputSource source = InputSource::open(path, options.standardInput, control);
    if (!source.isOpen()) {
        tellReadError(error, source.error());
        return false;
    }
    const bool filterActive = isFilterActive(filter);
    const LineGrammar grammar =
        options.format == InputFormat::List ? nullptr : inputFormatRow(options.format).grammar;
    const std::string_view fileCaption = fileCaptionOf(path);
    std::vector<StretchEntries> chunks;
    const ChunkStatus status = readInChunks<StretchEntries>(
        source, control, jobChunkBytes(),
        [&](const Chunk& chunk) {
            StretchEntries entries;
            // Room for lines of 32 bytes, about the shortest of a captioned list.
            entries.ranges.reserve(chunk.size / 32);
            PieceCursor pieces(chunk.data, chunk.size, chunk.last);
            std::string_view line;
            while (pieces.next(line)) {
                // As the loaders: a cut piece is not a whole line.
                if (pieces.lastPieceCut()) {
                    entries.tally.cut();
                } else {
                    takePiece(line, filter, filterActive, grammar, fileCaption, entries);
                }
            }
            return entries;
        },
        [&](StretchEntries&& entries) { chunks.push_back(std::move(entries)); }, error);
    // Joined once, into room of the right size: no copies as the ranges grow.
    std::size_t count = ranges.size();
    for (const StretchEntries& chunk : chunks) {
        count += chunk.ranges.size();
    }
    ranges.reserve(count);
    for (StretchEntries& chunk : chunks) {
        ranges.insert(ranges.end(), chunk.ranges.begin(), chunk.ranges.end());
        chunk.ranges = {};
        load.allowRanges.insert(load.allowRanges.end(), chunk.allowed.begin(), chunk.allowed.end());
        if (tally != nullptr) {
            tally->append(chunk.tally);
        }
    }
    return status == ChunkStatus::End;
}

void sortPackedRanges(std::vector<Range>& ranges, const RunControl* control) {
    if (ranges.size() < 256) {
        std::sort(ranges.begin(), ranges.end());
        return;
    }
    // Published lists come sorted, so a run is mostly a few sorted stretches (one per input
    // file): those are merged, which costs one pass each, where a radix sort scatters every key.
    std::vector<std::size_t> runStarts{0};
    for (std::size_t i = 1; i < ranges.size() && runStarts.size() <= kMaxMergedRuns; ++i) {
        if (ranges[i] < ranges[i - 1]) {
            runStarts.push_back(i);
        }
    }
    if (runStarts.size() <= kMaxMergedRuns) {
        for (std::size_t width = 1; width < runStarts.size(); width *= 2) {
            if (stopRequested(control)) {
                return;
            }
            for (std::size_t k = 0; k + width < runStarts.size(); k += 2 * width) {
                const auto first = ranges.begin() + static_cast<std::ptrdiff_t>(runStarts[k]);
                const auto middle =
                    ranges.begin() + static_cast<std::ptrdiff_t>(runStarts[k + width]);
                const auto last =
                    k + 2 * width < runStarts.size()
                        ? ranges.begin() + static_cast<std::ptrdiff_t>(runStarts[k + 2 * width])
                        : ranges.end();
                std::inplace_merge(first, middle, last);
            }
        }
        return;
    }
    // One pass counts every digit; a digit that all keys share needs no pass of its own.
    std::vector<std::array<std::size_t, kBuckets>> counts(kPasses);
    for (auto& c : counts) {
        c.fill(0);
    }
    for (const Range r : ranges) {
        for (int p = 0; p < kPasses; ++p) {
            ++counts[static_cast<std::size_t>(p)][(r >> (p * kDigitBits)) & (kBuckets - 1)];
        }
    }
    std::vector<Range> buffer(ranges.size());
    for (int p = 0; p < kPasses; ++p) {
        if (stopRequested(control)) {
            return;
        }
        auto& count = counts[static_cast<std::size_t>(p)];
        const Range digit0 = (ranges.front() >> (p * kDigitBits)) & (kBuckets - 1);
        if (count[digit0] == ranges.size()) {
            continue;
        }
        std::size_t offset = 0;
        for (std::size_t& c : count) {
            const std::size_t n = c;
            c = offset;
            offset += n;
        }
        for (const Range r : ranges) {
            buffer[count[(r >> (p * kDigitBits)) & (kBuckets - 1)]++] = r;
        }
        ranges.swap(buffer);
    }
}

std::int64_t countDroppedRanges(std::span<const Range> sorted, bool removeDuplicates) {
    std::int64_t dropped = 0;
    std::size_t q = 0;
    // Never written, so always counted, whatever the options.
    while (q < sorted.size() && sorted[q] == 0) {
        ++dropped;
        ++q;
    }
    if (!removeDuplicates) {
        return dropped;
    }
    for (; q + 1 < sorted.size(); ++q) {
        dropped += sorted[q] == sorted[q + 1] ? 1 : 0;
    }
    return dropped;
}

std::vector<AddressRange> mergedSetOfSortedPacked(std::span<const Range> sorted) {
    // In packed order the ranges in order are already sorted by first, then last; the reversed
    // ones (few) are sorted apart and merged in.
    std::vector<AddressRange> ordered;
    std::vector<AddressRange> reversed;
    ordered.reserve(sorted.size());
    for (const Range r : sorted) {
        if (r == 0) {
            continue;
        }
        if (rangeFirst(r) <= rangeLast(r)) {
            ordered.push_back({rangeFirst(r), rangeLast(r)});
        } else {
            reversed.push_back(orderedRange(r));
        }
    }
    if (!reversed.empty()) {
        sortRanges(reversed);
        std::vector<AddressRange> all(ordered.size() + reversed.size());
        std::merge(ordered.begin(), ordered.end(), reversed.begin(), reversed.end(), all.begin());
        ordered.swap(all);
    }
    return mergedSetOfSortedRanges(ordered);
}

}  // namespace quillmere
