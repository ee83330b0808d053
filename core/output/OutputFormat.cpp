#include "core/output/OutputFormat.h"

#include <array>

#include "core/output/DatWriter.h"
#include "core/output/MergedWriters.h"

namespace quillmere {
namespace {

constexpr std::array<OutputFormatRow, 6> kOutputFormats{{
    {OutputFormat::List, "list", &writeListOutput, nullptr},
    {OutputFormat::Dat, "dat", &writeDatFile, nullptr},
    {OutputFormat::Cidr, "cidr", &writeCidrFile, &writeCidrSet},
    {OutputFormat::Ranges, "range", &writeRangeFile, &writeRangeSet},
    {OutputFormat::Nft, "nft", &writeNftFile, &writeNftSet},
    {OutputFormat::Ipset, "ipset", &writeIpsetFile, &writeIpsetSet},
}};

}  // namespace

std::span<const OutputFormatRow> outputFormats() { return kOutputFormats; }

const OutputFormatRow& outputFormatRow(OutputFormat format) {
    for (const OutputFormatRow& row : kOutputFormats) {
        if (row.format == format) {
            return row;
        }
    }
    return kOutputFormats.front();
}

std::optional<OutputFormat> outputFormatNamed(std::string_view name) {
    for (const OutputFormatRow& row : kOutputFormats) {
        if (row.name == name) {
            return row.format;
        }
    }
    return std::nullopt;
}

}  // namespace quillmere
