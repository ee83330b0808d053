// The output formats of the export: how the run's records become the output file.
//
// - `list`: the list file writer (core/output/ListWriter.h), unchanged: every live record in list
//   order.
// - `dat`: the same records in list order as DAT lines
//   "001.009.096.105 - 001.009.096.105 , 000 , caption" with CR LF (core/output/DatWriter.h).
// - `cidr`, `range`, `nft`, `ipset`: the merged set of the records' ranges (overlapping and
//   adjacent ranges joined; a reversed range counts as the range between its two addresses) as
//   iprange's CIDR output, as `iprange -j` ranges, as an nftables interval set, or as an ipset
//   restore file (core/output/MergedWriters.h).
// Each format is one row of one table. A merged format orders nothing by caption, so the export
// skips its caption sort, and the summary's Input and Invalid are those of a list export (without
// record arithmetic the export keeps only the ranges, core/RangeExport.h; `writeMerged` writes
// them). Tested by tests/core/output_format_test.cpp.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/output/OutputWriter.h"

namespace quillmere {

struct OutputFormatRow {
    OutputFormat format;
    std::string_view name;  // as the option names it
    // One of the two is set: the writer of the records, or, for the formats that write the
    // merged set of the ranges (no caption order; captions are not written), of that set.
    RecordWriter writeRecords;
    MergedSetWriter writeMerged;
    [[nodiscard]] bool merged() const { return writeMerged != nullptr; }
};

// Every output format, the default (`list`) first.
[[nodiscard]] std::span<const OutputFormatRow> outputFormats();

[[nodiscard]] const OutputFormatRow& outputFormatRow(OutputFormat format);

// The format that `name` names, or nothing.
[[nodiscard]] std::optional<OutputFormat> outputFormatNamed(std::string_view name);

// Writes the store in `settings.format` into the open `file` and commits it: its records, or
// the merged set of their ranges for a merged format (core/output/MergedWriters.h
// mergedSetOfStore). As the format's writer (core/output/OutputWriter.h) says.
[[nodiscard]] WrittenLines writeStore(const RangeStore& store, const OutputSettings& settings,
                                      OutputFile& file, RunControl* control = nullptr,
                                      std::span<RangeRecord* const> orderHint = {});

}  // namespace quillmere
