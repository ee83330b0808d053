/*
 * Reads one input into bare ranges, looking at captions only to filter by them. Each chunk is
 * turned into a part of its own; the parts are collected with their tallies and joined at the end
 * into the caller's vectors. What those vectors already hold stays in front, so several inputs can
 * be loaded one after another.
 */
#include "core/RangeExport.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "common/ChunkReader.h"
#include "core/formats/EntryReader.h"
#include "core/store/ListLoader.h"

namespace quillmere {

ReadStatus loadInputRanges(const char* path, const CaptionFilter& filter,
                           const InputOptions& options, std::vector<PackedRange>& ranges,
                           AllowedRanges& load, RunControl* control, ReadError* error,
                           LineTally* tally) {
    const bool filterActive = isFilterActive(filter);
    // The entries of one chunk, as the store's loader would append them.
    struct Part {
        std::vector<PackedRange> ranges;
        std::vector<PackedRange> allowed;
        const CaptionFilter* filter;
        bool filterActive;
        std::string caption;  // the filter wants a NUL-terminated caption

        void entry(const ReadEntry& entry) {
            // Taken before the filter is asked, so a caption filter cannot drop an allowed range.
            if (entry.kind == LineKind::Allow) {
                allowed.push_back(entry.range);
                return;
            }
            if (filterActive) {
                caption.assign(entry.caption);
                if (!captionPasses(*filter, caption.c_str())) {
                    return;
                }
            }
            ranges.push_back(entry.range);
        }
        void noEntry(const SkippedPiece& /*piece*/) {}
    };
    std::vector<Part> chunks;
    std::vector<LineTally> tallies;
    const ReadStatus status = readInputEntries<Part>(
        path, options.standardInput, options.format, control, jobChunkBytes(),
        [&](const Chunk& chunk) {
            Part part{{}, {}, &filter, filterActive, {}};
            // Room for lines of 32 bytes, about the shortest of a captioned list.
            part.ranges.reserve(chunk.size / 32);
            return part;
        },
        [&](Part&& part, const LineTally& partTally) {
            // Both vectors grow together, so index k below means the same part in each.
            chunks.push_back(std::move(part));
            tallies.push_back(partTally);
        },
        error);
    // Joined once, into room of the right size: no copies as the ranges grow.
    std::size_t count = ranges.size();
    // With 10 ranges already in the vector and parts of 3 and 5, count becomes 18.
    for (const Part& chunk : chunks) {
        count += chunk.ranges.size();
    }
    ranges.reserve(count);
    // The join does not look at the status: after a failed or stopped read, the parts already
    // collected are still appended and tallied.
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        Part& chunk = chunks[k];
        ranges.insert(ranges.end(), chunk.ranges.begin(), chunk.ranges.end());
        chunk.ranges = {};
        load.allowRanges.insert(load.allowRanges.end(), chunk.allowed.begin(), chunk.allowed.end());
        if (tally != nullptr) {
            tally->append(tallies[k]);
        }
    }
    return status;
}

}  // namespace quillmere
