// One address-map run: read the input lists as the export reads them (the input format, the
// caption filter of the export's filter text and switches, the allow lists), merge their ranges,
// and draw the map that the command line writes and the window shows. With `keepEntries` the run
// also keeps every entry with its caption, file and line, so that the window can say which entries
// cover a /24.
//
// A record's range is read in order (a reversed range a-b as b-a, as the range arithmetic reads
// records); a record of range 0, which the export counts as invalid and never writes, covers
// nothing. Ranges that DAT lines allow come out of the map, as in the export. Lines are counted as
// the verifier counts them (pieces of at most 1,023 bytes).
//
// Runs on the caller's thread and the threads of its oneTBB arena; the data of a run belong to
// it alone and are plain values. Only std::bad_alloc propagates. Tested by
// tests/core/address_map_test.cpp and, end to end, by tests/cli/map_cli_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/RunControl.h"
#include "core/map/AddressMap.h"
#include "core/ExportJob.h"
#include "core/InputLoader.h"
#include "core/formats/LineTally.h"
#include "core/ranges/RangeArithmetic.h"
#include "core/ranges/RangeIndex.h"

namespace quillmere {

struct AddressMapInput {
    ExportOptions options;  // of these only filterAnd, filterExclude and filterWholeWords matter
    std::u16string filterText;
    std::vector<std::u16string> inputPaths;  // in list order
    InputOptions inputOptions;               // the format, and what "-" reads
    // Lists whose addresses are taken out of the map, read as the export reads its allow lists
    // (every record, no caption filter, in `allowFormat`); none unless asked for.
    std::vector<std::u16string> allowPaths;
    InputFormat allowFormat = InputFormat::Auto;
    bool keepEntries = false;
};

// One entry that the filter kept.
struct MapEntry {
    AddressRange range;
    std::uint32_t file;         // index into inputPaths
    std::uint64_t line;         // 1 for the first line of its file
    std::size_t captionOffset;  // into AddressMapData::captions
    std::size_t captionLength;
};

struct MapFileCounts {
    std::uint64_t entries = 0;    // entries kept (records of a range other than 0)
    std::uint64_t addresses = 0;  // distinct addresses they cover, less the allowed ones
    LineTally lines;              // the file's pieces, as the export counts them
};

struct AddressMapData {
    std::vector<MapFileCounts> files;  // one per input, in input order
    std::vector<AddressRange> merged;  // all inputs together less the allowed addresses, merged
    // With keepEntries only: every entry in input and line order, and the index of their ranges
    // whose ids are their places in `entries`.
    std::vector<MapEntry> entries;
    RangeIndex index;
    std::string captions;
};

struct MapLoadResult {
    ReadStatus status = ReadStatus::Done;
    // With OpenFailed or ReadFailed: the input or allow list that could not be read, and why;
    // with Stopped: the one being read when the stop came, or empty.
    std::u16string failedPath;
    ReadError failedReason;
    AddressMapData data;
};

// Reads every input in order, then the allow lists. OpenFailed (also for a path that no file name
// can spell) or ReadFailed at the first file that cannot be opened or read to its end (nothing
// else is reported then); Stopped when `control`
// asked for it (checked between files and at every block the readers read; the run is then marked
// stopped). The bytes read count into the progress of `control`, as in the export.
[[nodiscard]] MapLoadResult loadAddressMap(const AddressMapInput& input,
                                           RunControl* control = nullptr);

// The entries that cover at least one address of `block`, in input and line order: at most
// `limit` of them in `shown`, and how many there are in `total`. Needs keepEntries; costs a
// descent of the range index (core/ranges/RangeIndex.h) and a sort of the entries found.
struct CoveringEntries {
    std::vector<const MapEntry*> shown;
    std::size_t total = 0;
};
[[nodiscard]] CoveringEntries coveringEntries(const AddressMapData& data, AddressRange block,
                                              std::size_t limit);

[[nodiscard]] inline std::string_view entryCaption(const AddressMapData& data,
                                                   const MapEntry& entry) {
    return std::string_view(data.captions).substr(entry.captionOffset, entry.captionLength);
}

// What a picture shows: the sides of isMapSize, with or without the legend.
struct MapPictureOptions {
    std::uint32_t size = 4096;
    bool legend = false;
};

// The lines that the command line prints and a legend shows below a map of `data`: one per
// input ("NAME: N entries, A addresses", NAME the input's path), then "all: A addresses, P % of
// the IPv4 space".
[[nodiscard]] std::vector<LegendLine> summaryLines(const std::vector<std::u16string>& paths,
                                                   const AddressMapData& data);

// The grey map of `data` (whose coverage is `coverage`), with the legend of summaryLines when
// asked for. At a stop request of `control` (may be null) the picture is left unfinished.
[[nodiscard]] MapImage mapPicture(const std::vector<std::u16string>& paths,
                                  const AddressMapData& data, const BlockCoverage& coverage,
                                  const MapPictureOptions& options,
                                  const RunControl* control = nullptr);

// The lines of a diff map of `before` and `after`: one per input as above, then "became
// blocked: A addresses", "became free: A addresses" and "stayed blocked: A addresses", each with
// its colour as swatch.
[[nodiscard]] std::vector<LegendLine> diffSummaryLines(const std::u16string& beforePath,
                                                       const AddressMapData& before,
                                                       const std::u16string& afterPath,
                                                       const AddressMapData& after);

// The diff map of two loaded inputs, with the legend of diffSummaryLines when asked for; a stop
// as for mapPicture.
[[nodiscard]] MapImage diffPicture(const std::u16string& beforePath, const AddressMapData& before,
                                   const std::u16string& afterPath, const AddressMapData& after,
                                   const MapPictureOptions& options,
                                   const RunControl* control = nullptr);

}  // namespace quillmere
