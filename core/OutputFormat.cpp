/*
 * Ties each output format to its option name and its writer in one constant table, which both
 * lookups scan from the front.
 */
#include "core/OutputFormat.h"

#include <array>

#include "core/DatWriter.h"
#include "core/MergedWriters.h"

namespace quillmere {
namespace {

constexpr std::array<OutputFormatRow, 6> kOutputFormats{{
    {OutputFormat::List, "list", &writeListOutput, false},
    {OutputFormat::Dat, "dat", &writeDatFile, false},
    {OutputFormat::Cidr, "cidr", &writeCidrFile, true},
    {OutputFormat::Ranges, "range", &writeRangeFile, true},
    {OutputFormat::Nft, "nft", &writeNftFile, true},
    {OutputFormat::Ipset, "ipset", &writeIpsetFile, true},
}};

}  // namespace

std::span<const OutputFormatRow> outputFormats() { return kOutputFormats; }

const OutputFormatRow& outputFormatRow(OutputFormat format) {
    for (const OutputFormatRow& row : kOutputFormats) {
        if (row.format == format) {
            return row;
        }
    }
    // A value without a row gets the first one, so list has to stay at the front of the table.
    return kOutputFormats.front();
}

std::optional<OutputFormat> outputFormatNamed(std::string_view name) {
    for (const OutputFormatRow& row : kOutputFormats) {
        // The match is exact: "range" finds Ranges, while "Range" or "ranges" gives nothing.
        if (row.name == name) {
            return row.format;
        }
    }
    return std::nullopt;
}

}  // namespace quillmere
