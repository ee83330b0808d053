// The output formats of the export: how the run's records become the output file.
//
// - `list`: the list file writer (core/ListWriter.h), unchanged: every live record in list order.
// - `dat`: the same records in list order as DAT lines
//   "001.009.096.105 - 001.009.096.105 , 000 , caption" with CR LF (core/DatWriter.h).
// - `cidr`, `range`, `nft`, `ipset`: the merged set of the records' ranges (overlapping and
//   adjacent ranges joined; a reversed range counts as the range between its two addresses) as
//   iprange's CIDR output, as `iprange -j` ranges, as an nftables interval set, or as an ipset
//   restore file (core/MergedWriters.h).
// Each format is one row of one table. A merged format orders nothing by caption, so the export
// skips its caption sort, and the summary's Input and Invalid are those of a list export (without
// record arithmetic the export keeps only the ranges, core/RangeExport.h; `writeMerged` writes
// them). Tested by tests/core/output_format_test.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/RunControl.h"
#include "core/OutputEncoding.h"
#include "core/OutputFile.h"
#include "core/RangeArithmetic.h"
#include "core/RangeStore.h"

namespace quillmere {

enum class OutputFormat { List, Dat, Cidr, Ranges, Nft, Ipset };

inline constexpr std::string_view kDefaultSetName = "quillmere";

inline constexpr std::string_view kDefaultNftTable = "quillmere";
inline constexpr std::string_view kDefaultNftFamily = "inet";

// What the nft output adds to its set: nothing, or an input chain with a rule that drops or
// rejects the packets whose source the set holds.
enum class NftRule { None, Drop, Reject };

struct OutputSettings {
    OutputFormat format = OutputFormat::List;
    // The nftables set, or the ipset, that `nft` and `ipset` fill (core/MergedWriters.h says
    // what names are valid).
    std::string setName{kDefaultSetName};
    // The nft output's table and its family (core/MergedWriters.h), and its rule.
    std::string nftTable{kDefaultNftTable};
    std::string nftFamily{kDefaultNftFamily};
    NftRule nftRule = NftRule::None;
    // Line ends (of the list and DAT outputs; the others have LF only) and compression.
    OutputEncoding encoding;
};

// The settings of `format` filling the set `setName`, everything else as by default.
[[nodiscard]] inline OutputSettings outputSettings(OutputFormat format,
                                                   std::string_view setName = kDefaultSetName) {
    OutputSettings settings;
    settings.format = format;
    settings.setName = setName;
    return settings;
}

// Writes the store into the open `file` and commits it; `lines` gets the number of entries
// written (records, blocks, ranges or set elements). False when a write or the commit fails, or
// at a stop request of `control` (may be null), looked for before each block and before the
// commit; the uncommitted file then undoes what was written. `orderHint` as writeListFile takes
// it (core/ListWriter.h). Throws only std::bad_alloc, and may do so after a part is written (the
// list writer when a block of long captions outgrows its buffer, see writeListTo; the CIDR and
// ipset writers as the block list of a range grows); the file, left uncommitted, then undoes it.
using OutputWriter = bool (*)(const RangeStore& store, const OutputSettings& settings,
                              OutputFile& file, RunControl* control,
                              std::span<RangeRecord* const> orderHint, std::int64_t& lines);

// Writes a merged set (core/RangeArithmetic.h) as OutputWriter writes a store.
using MergedSetWriter = bool (*)(std::span<const AddressRange> merged,
                                 const OutputSettings& settings, OutputFile& file,
                                 RunControl* control, std::int64_t& lines);

struct OutputFormatRow {
    OutputFormat format;
    std::string_view name;  // as the option names it
    OutputWriter write;
    // Set for the formats that write the merged set of the ranges (no caption order; captions
    // are not written): the same output from the merged set alone.
    MergedSetWriter writeMerged;
    [[nodiscard]] bool merged() const { return writeMerged != nullptr; }
};

// Every output format, the default (`list`) first.
[[nodiscard]] std::span<const OutputFormatRow> outputFormats();

[[nodiscard]] const OutputFormatRow& outputFormatRow(OutputFormat format);

// The format that `name` names, or nothing.
[[nodiscard]] std::optional<OutputFormat> outputFormatNamed(std::string_view name);

}  // namespace quillmere
