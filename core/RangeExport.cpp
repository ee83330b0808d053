#include "core/RangeExport.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "common/ChunkReader.h"
#include "core/formats/ListGrammar.h"
#include "core/store/ListLoader.h"

namespace quillmere {
namespace {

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
                     std::vector<Range>& ranges, InputLoad& load, RunControl* control,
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
    const ReadStatus status = readInChunks<StretchEntries>(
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
    return status == ReadStatus::Done;
}

}  // namespace quillmere
