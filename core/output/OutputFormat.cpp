/*
 * Looks formats up in one constant table, by value or by exact name, and sends a store to the
 * writer its row holds. Record formats get the store itself; merged formats get the set computed
 * from it first.
 */
#include "core/output/OutputFormat.h"

#include <array>

#include "core/output/DatWriter.h"
#include "core/output/ListWriter.h"
#include "core/output/MergedWriters.h"

namespace quillmere {
namespace {

// The first row doubles as the fallback of outputFormatRow, so order matters. A row with a null
// writeMerged must have writeRecords set, because writeStore then calls it unchecked.
constexpr std::array<OutputFormatRow, 6> kOutputFormats{{
    {OutputFormat::List, "list", &writeListOutput, nullptr},
    {OutputFormat::Dat, "dat", &writeDatFile, nullptr},
    {OutputFormat::Cidr, "cidr", nullptr, &writeCidrSet},
    {OutputFormat::Ranges, "range", nullptr, &writeRangeSet},
    {OutputFormat::Nft, "nft", nullptr, &writeNftSet},
    {OutputFormat::Ipset, "ipset", nullptr, &writeIpsetSet},
}};

}  // namespace

std::span<const OutputFormatRow> outputFormats() { return kOutputFormats; }

const OutputFormatRow& outputFormatRow(OutputFormat format) {
    for (const OutputFormatRow& row : kOutputFormats) {
        if (row.format == format) {
            return row;
        }
    }
    // Reached only for a value without a row, such as an enumerator not yet added to the table.
    return kOutputFormats.front();
}

std::optional<OutputFormat> outputFormatNamed(std::string_view name) {
    for (const OutputFormatRow& row : kOutputFormats) {
        // Case counts: "range" gives Ranges, "Range" gives nothing.
        if (row.name == name) {
            return row.format;
        }
    }
    return std::nullopt;
}

WrittenLines writeStore(const RangeStore& store, const OutputSettings& settings, OutputFile& file,
                        RunControl* control, std::span<RangeRecord* const> orderHint) {
    const OutputFormatRow& row = outputFormatRow(settings.format);
    if (row.merged()) {
        // orderHint is dropped here, as merged writers take no caption order.
        return row.writeMerged(mergedSetOfStore(store), settings, file, control);
    }
    return row.writeRecords(store, settings, file, control, orderHint);
}

}  // namespace quillmere
