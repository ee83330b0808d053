/*
 * Loads address lists into one merged set and describes it in text and pictures. loadAddressMap
 * reads the inputs, then the allow lists, takes the allowed ranges out of each input and merges
 * what is left; the AddressMapData it returns feeds the other functions. coveringEntries looks up
 * single entries in its index, while mapPicture and diffPicture draw its merged ranges and add
 * summary lines. A stop request can end the loading or the drawing early, so callers check the
 * status, or the control, before they use the result.
 */
#include "core/map/AddressMapJob.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "common/Narrow.h"
#include "core/InputLoader.h"
#include "core/formats/EntryReader.h"
#include "core/formats/InputFormat.h"
#include "core/store/CaptionFilter.h"
#include "core/store/RangeStore.h"

namespace quillmere {
namespace {

// 2^32 does not fit 32 bits, so the sums with it are done in 64.
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

// Reads the file at `path` as the export's loader does (core/InputLoader.h: any input format,
// compressed or UTF-16 text, "-" for standard input, through core/formats/EntryReader.h) and
// appends the range of each entry the filter keeps to `ranges` (and, with keepEntries, the entry
// to `data`), and each range that a DAT line allows to `allowed`.
ReadStatus readInput(const char* path, std::uint32_t fileIndex, const CaptionFilter& filter,
                     const AddressMapInput& input, RunControl* control,
                     std::vector<AddressRange>& ranges, std::vector<AddressRange>& allowed,
                     AddressMapData& data, LineTally& tally, ReadError& error) {
    // A chunk's ranges and kept entries, its lines numbered from 1 and its captions from 0.
    struct Part {
        std::vector<AddressRange> ranges;
        std::vector<AddressRange> allowed;
        std::vector<MapEntry> entries;
        std::string captions;
        // Points to the caller's filter, which all parts share and only read.
        const CaptionFilter* filter;
        bool filterActive;
        bool keepEntries;
        std::string caption;  // the filter wants a NUL-terminated caption

        void entry(const ReadEntry& entry) {
            // Allow lines are taken first, so neither the test for range 0 nor the caption filter
            // applies to them.
            if (entry.kind == LineKind::Allow) {
                allowed.push_back(orderedRange(entry.range));
                return;
            }
            // Range 0 marks a dropped record: the export never writes one.
            if (entry.range == 0) {
                return;
            }
            if (filterActive) {
                // The string is a member so that its memory is reused from one entry to the next.
                caption.assign(entry.caption);
                if (!captionPasses(*filter, caption.c_str())) {
                    return;
                }
            }
            const AddressRange ordered = orderedRange(entry.range);
            ranges.push_back(ordered);
            if (keepEntries) {
                // The offset is the caption store's size before the append, so this must come
                // first: with 10 bytes stored, a caption of 5 gets offset 10 and length 5. The
                // file number 0 is a placeholder until the part is joined.
                entries.push_back({ordered, 0, static_cast<std::uint64_t>(entry.line),
                                   captions.size(), entry.caption.size()});
                captions.append(entry.caption);
            }
        }
        void noEntry(const SkippedPiece& /*piece*/) {}
    };
    const bool filterActive = isFilterActive(filter);
    return readInputEntries<Part>(
        path, input.inputOptions.standardInput, input.inputOptions.format, control, jobChunkBytes(),
        [&](const Chunk& /*chunk*/) {
            // The values follow the order in which Part declares its members; a new member needs
            // its place here too.
            return Part{{}, {}, {}, {}, &filter, filterActive, input.keepEntries, {}};
        },
        [&](Part&& part, const LineTally& partTally) {
            const auto lineBase = static_cast<std::uint64_t>(tally.lines);
            const std::size_t captionBase = data.captions.size();
            tally.append(partTally);
            ranges.insert(ranges.end(), part.ranges.begin(), part.ranges.end());
            allowed.insert(allowed.end(), part.allowed.begin(), part.allowed.end());
            data.captions += part.captions;
            for (MapEntry entry : part.entries) {
                entry.file = fileIndex;
                entry.line += lineBase;
                // The captions of all files share one string, so the offset is moved by everything
                // stored earlier, other files included.
                entry.captionOffset += captionBase;
                data.entries.push_back(entry);
            }
        },
        &error);
}

std::string countText(std::uint64_t value) { return std::to_string(value); }

// "12.34 %" of the IPv4 space, rounded half up to hundredths of a percent.
std::string shareText(std::uint64_t addresses) {
    // Doubling both sides and adding the divisor rounds halves up. 2^24 addresses are 39.06
    // hundredths, shown as "0.39 %". The whole space needs about 8.6 x 10^13 here, far within 64
    // bits.
    const std::uint64_t hundredths = (addresses * 10000 * 2 + kAddressSpace) / (2 * kAddressSpace);
    std::string fraction = std::to_string(hundredths % 100);
    // Without the zero in front, 5 hundredths would read "0.5 %" instead of "0.05 %".
    if (fraction.size() < 2) {
        fraction.insert(0, "0");
    }
    return std::to_string(hundredths / 100) + "." + fraction + " %";
}

std::string fileLine(const std::u16string& path, const MapFileCounts& counts) {
    return toDisplayBytes(path) + ": " + countText(counts.entries) + " entries, " +
           countText(counts.addresses) + " addresses";
}

// Entries are added up, but addresses are counted on the merged set, because files may overlap and
// a sum would count shared addresses twice. The line tally is left at its default.
MapFileCounts totalCounts(const AddressMapData& data) {
    MapFileCounts total;
    for (const MapFileCounts& file : data.files) {
        total.entries += file.entries;
    }
    total.addresses = addressCount(data.merged);
    return total;
}

}  // namespace

// On failure the result names the path that ended the run and may still hold data from the files
// before it, so the data counts only when the status is Done.
MapLoadResult loadAddressMap(const AddressMapInput& input, RunControl* control) {
    MapLoadResult result;
    addInputSizes(control, input.inputPaths);
    addInputSizes(control, input.allowPaths);
    AddressMapData& data = result.data;

    CaptionFilter filter;
    if (!input.filterText.empty()) {
        // A filter text that cannot be converted keeps every entry, as in the export.
        if (const std::optional<std::string> words = toNarrowString(input.filterText)) {
            compileCaptionFilter(filter, words->c_str(),
                                 input.options.filterAnd ? FilterMode::All : FilterMode::Any,
                                 input.options.filterExclude, input.options.filterWholeWords);
        }
    }

    // The run ends at the first input or allow list that was not read to its end.
    const auto failed = [&](ReadStatus status, const std::u16string& path) {
        if (status == ReadStatus::Stopped) {
            // The reader's Stopped is passed on to the control as well, so that both tell the
            // same.
            markStopped(control);
        }
        result.status = status;
        result.failedPath = path;
        // `result` belongs to the enclosing function, so a plain return from the lambda would copy
        // it with all its entries. After the move it must not be used again, hence the direct
        // return at each call.
        return std::move(result);
    };
    std::vector<AddressRange> all;
    std::vector<AddressRange> ranges;
    // Kept apart per file until everything is read: a later input or an allow list may still allow
    // addresses of an earlier file.
    std::vector<std::vector<AddressRange>> perFile;
    std::vector<AddressRange> allowed;  // by DAT lines of the inputs and by the allow lists
    for (std::size_t i = 0; i < input.inputPaths.size(); ++i) {
        if (stopRequested(control)) {
            markStopped(control);
            result.status = ReadStatus::Stopped;
            return result;
        }
        ranges.clear();
        const std::optional<std::string> path = toNarrowString(input.inputPaths[i]);
        MapFileCounts counts;
        // Set before the read because the branch without a path calls no reader that could give a
        // reason.
        result.failedReason = systemReadError(EILSEQ);  // a name no file name can spell
        const ReadStatus status =
            path ? readInput(path->c_str(), static_cast<std::uint32_t>(i), filter, input, control,
                             ranges, allowed, data, counts.lines, result.failedReason)
                 : ReadStatus::OpenFailed;
        if (status != ReadStatus::Done) {
            return failed(status, input.inputPaths[i]);
        }
        // Taken before the merge, so two equal entries count as two; it must also come before the
        // move empties `ranges`.
        counts.entries = ranges.size();
        perFile.push_back(mergedSetOfRanges(std::move(ranges)));
        data.files.push_back(counts);
        ranges = {};
    }

    // The allow lists as the export reads them: every record of every list is allowed.
    InputOptions allowOptions = input.inputOptions;
    // The allow lists have a format setting of their own; the other input options stay as for the
    // inputs.
    allowOptions.format = input.allowFormat;
    for (const std::u16string& allowPath : input.allowPaths) {
        if (stopRequested(control)) {
            markStopped(control);
            result.status = ReadStatus::Stopped;
            return result;
        }
        RangeStore store;
        AllowedRanges load;
        const std::optional<std::string> path = toNarrowString(allowPath);
        result.failedReason = systemReadError(EILSEQ);
        const ReadStatus status = path ? loadInputFile(path->c_str(), store, allowOptions, load,
                                                       control, &result.failedReason)
                                       : ReadStatus::OpenFailed;
        if (status != ReadStatus::Done) {
            return failed(status, allowPath);
        }
        // Both the records in the store and the ranges a list itself marks as allowed count as
        // allowed here. The caption filter takes no part.
        for (const RangeRecord* r = store.first(); r != nullptr; r = r->next) {
            allowed.push_back(orderedRange(r->range));
        }
        for (const PackedRange range : load.allowRanges) {
            allowed.push_back(orderedRange(range));
        }
    }
    // The ranges come from many sources and may overlap; merging makes them the sorted, disjoint
    // set that is then subtracted.
    allowed = mergedSetOfRanges(std::move(allowed));

    const auto stopped = [&] {
        markStopped(control);
        result.status = ReadStatus::Stopped;
        // Frees the loaded data: a run stopped at this stage returns none, unlike a failed read.
        result.data = {};
        return std::move(result);
    };
    if (stopRequested(control)) {
        return stopped();
    }
    for (std::size_t i = 0; i < perFile.size(); ++i) {
        if (!allowed.empty()) {
            // Done before the counting, so a file's address count is what remains: 10 to 19 with
            // 15 to 24 allowed leaves 10 to 14, which is 5. Its entry count stays as read.
            perFile[i] = subtractRanges(perFile[i], allowed);
        }
        data.files[i].addresses = addressCount(perFile[i]);
        all.insert(all.end(), perFile[i].begin(), perFile[i].end());
        // Releases each file's ranges once they are copied, so that two full sets are not held to
        // the end of the loop.
        perFile[i] = {};
    }
    // Files may cover the same addresses; this second merge leaves each address once, as
    // blockCoverage requires.
    data.merged = mergedSetOfRanges(std::move(all));
    if (stopRequested(control)) {
        return stopped();
    }

    if (input.keepEntries) {
        // The ids are the entries' places, in input and line order.
        std::vector<IndexedRange> indexed(data.entries.size());
        for (std::size_t i = 0; i < data.entries.size(); ++i) {
            // The entry's own range goes into the index, without the allowed addresses taken out,
            // so a lookup can find an entry at a place the map shows as free.
            indexed[i] = {data.entries[i].range, i};
        }
        // The index refers to entries by position, so data.entries must not be reordered or
        // shortened afterwards.
        data.index = buildRangeIndex(std::move(indexed));
    }
    return result;
}

// Needs data loaded with keepEntries, as the index is built only then. The pointers returned lead
// into data.entries and hold only while `data` lives unchanged.
CoveringEntries coveringEntries(const AddressMapData& data, AddressRange block, std::size_t limit) {
    std::vector<std::size_t> ids;
    findRangesOverlapping(data.index, block, ids);
    // Ascending ids are input and line order, so the cut to `limit` keeps the earliest entries.
    std::sort(ids.begin(), ids.end());
    CoveringEntries result;
    // Counted before the cut: 12 hits with a limit of 5 give total 12 and 5 shown.
    result.total = ids.size();
    ids.resize(std::min(ids.size(), limit));
    result.shown.reserve(ids.size());
    for (const std::size_t id : ids) {
        result.shown.push_back(&data.entries[id]);
    }
    return result;
}

std::vector<LegendLine> summaryLines(const std::vector<std::u16string>& paths,
                                     const AddressMapData& data) {
    std::vector<LegendLine> lines;
    // Stops at the shorter list, so a path without counts gets no line.
    for (std::size_t i = 0; i < paths.size() && i < data.files.size(); ++i) {
        lines.push_back({fileLine(paths[i], data.files[i])});
    }
    const std::uint64_t addresses = addressCount(data.merged);
    // This can be less than the sum of the lines above, since addresses shared by files count
    // once.
    lines.push_back({"all: " + countText(addresses) + " addresses, " + shareText(addresses) +
                     " of the IPv4 space"});
    return lines;
}

// The picture comes from `coverage` and the text from `data`, so both must belong to the same
// load.
MapImage mapPicture(const std::vector<std::u16string>& paths, const AddressMapData& data,
                    const BlockCoverage& coverage, const MapPictureOptions& options,
                    const RunControl* control) {
    MapImage map = greyMap(coverage, options.size, control);
    // After a stop the map may be unfinished; it is returned bare, and the caller has to ask the
    // control.
    if (!options.legend || stopRequested(control)) {
        return map;
    }
    const std::vector<LegendLine> lines = summaryLines(paths, data);
    return withLegend(map, lines);
}

std::vector<LegendLine> diffSummaryLines(const std::u16string& beforePath,
                                         const AddressMapData& before,
                                         const std::u16string& afterPath,
                                         const AddressMapData& after) {
    const std::uint64_t was = addressCount(before.merged);
    const std::uint64_t now = addressCount(after.merged);
    // The common addresses are part of both sets, so the differences below cannot go negative: was
    // 300, now 250 and kept 200 give 50 blocked and 100 freed.
    const std::uint64_t kept = addressCount(intersectRanges(before.merged, after.merged));
    return {
        {"old " + fileLine(beforePath, totalCounts(before))},
        {"new " + fileLine(afterPath, totalCounts(after))},
        {"became blocked: " + countText(now - kept) + " addresses", true, kBecameBlockedColour},
        {"became free: " + countText(was - kept) + " addresses", true, kBecameFreeColour},
        {"stayed blocked: " + countText(kept) + " addresses", true, kStayedBlockedColour},
    };
}

MapImage diffPicture(const std::u16string& beforePath, const AddressMapData& before,
                     const std::u16string& afterPath, const AddressMapData& after,
                     const MapPictureOptions& options, const RunControl* control) {
    // The ranges are intersected, because counts per /24 cannot show what is shared: 0 to 127
    // before and 128 to 255 after both count 128, yet have no address in common.
    const BlockCoverage both = blockCoverage(intersectRanges(before.merged, after.merged));
    // The two unnamed coverages live until diffMap returns. With `both` that makes three arrays of
    // 2^24 two-byte counts, 96 MiB in all.
    MapImage map = diffMap(blockCoverage(before.merged), blockCoverage(after.merged), both,
                           options.size, control);
    if (!options.legend || stopRequested(control)) {
        return map;
    }
    const std::vector<LegendLine> lines = diffSummaryLines(beforePath, before, afterPath, after);
    return withLegend(map, lines);
}

}  // namespace quillmere
