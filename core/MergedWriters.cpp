/*
 * Writes a store's IPv4 ranges as one merged set in four forms: CIDR blocks, first-last lines, an
 * nft script and ipset commands. Each function that takes a store only merges it and passes the
 * result to its counterpart that takes a span, which callers with an already merged set can use
 * directly. Those put their text through a TextOut, set the line count and return what its finish
 * reports. The ipset form goes over the ranges twice, because its first line needs the number of
 * blocks.
 */
#include "core/MergedWriters.h"

#include <vector>

#include "core/RangeArithmetic.h"
#include "core/TextOut.h"

namespace quillmere {
namespace {

// ipset's own default maxelem: a smaller set gets the default room to grow.
constexpr std::uint64_t kIpsetDefaultMaxElements = 65536;

}  // namespace

std::vector<AddressRange> mergedSet(const RangeStore& store) {
    std::vector<AddressRange> ranges;
    ranges.reserve(static_cast<std::size_t>(store.recordCount()));
    for (const RangeRecord* record = store.first(); record != nullptr; record = record->next) {
        if (record->range != 0) {
            ranges.push_back(orderedRange(record->range));
        }
    }
    return mergeRanges(std::move(ranges));
}

namespace {

void putBlock(TextOut& out, const CidrBlock& block, bool bareSingle) {
    out.putAddress(block.base);
    if (!bareSingle || block.prefix != 32) {
        out.put('/');
        out.putDecimal(block.prefix);
    }
}

// Compares plain ASCII ranges, so the answer does not change with the locale.
bool isSetNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

}  // namespace

// Accepts 1 to 31 characters, a letter or underscore first, then also digits and hyphens:
// "block-1" passes, "1block" does not. The nft and ipset writers put the name into their output as
// it stands and do not call this themselves.
bool isValidSetName(std::string_view name) {
    if (name.empty() || name.size() > 31 || !isSetNameStart(name.front())) {
        return false;
    }
    for (const char c : name) {
        if (!isSetNameStart(c) && !(c >= '0' && c <= '9') && c != '-') {
            return false;
        }
    }
    return true;
}

bool writeCidrFile(const RangeStore& store, const OutputSettings& settings, OutputFile& file,
                   RunControl* control, std::span<RangeRecord* const> /*orderHint*/,
                   std::int64_t& lines) {
    // The merged vector is a temporary that lives until the call returns, which is as long as the
    // span over it is used.
    return writeCidrSet(mergedSet(store), settings, file, control, lines);
}

bool writeCidrSet(std::span<const AddressRange> merged, const OutputSettings& /*settings*/,
                  OutputFile& file, RunControl* control, std::int64_t& lines) {
    // Range by range, so that the writing (which looks for a stop request) starts at once.
    TextOut out(file, control);
    std::vector<CidrBlock> blocks;
    std::int64_t count = 0;
    for (const AddressRange& range : merged) {
        if (out.failed()) {
            break;
        }
        blocks.clear();
        appendCidrBlocks(range, blocks);
        for (const CidrBlock& block : blocks) {
            putBlock(out, block, true);
            out.put('\n');
        }
        count += static_cast<std::int64_t>(blocks.size());
    }
    lines = count;
    return out.finish();
}

bool writeRangeFile(const RangeStore& store, const OutputSettings& settings, OutputFile& file,
                    RunControl* control, std::span<RangeRecord* const> /*orderHint*/,
                    std::int64_t& lines) {
    return writeRangeSet(mergedSet(store), settings, file, control, lines);
}

bool writeRangeSet(std::span<const AddressRange> merged, const OutputSettings& /*settings*/,
                   OutputFile& file, RunControl* control, std::int64_t& lines) {
    TextOut out(file, control);
    for (const AddressRange& range : merged) {
        if (out.failed()) {
            break;
        }
        out.putAddress(range.first);
        out.put('-');
        out.putAddress(range.last);
        out.put('\n');
    }
    // Counts the whole set, even if the loop ended early, so it describes the file only when the
    // function returns true.
    lines = static_cast<std::int64_t>(merged.size());
    return out.finish();
}

bool writeNftFile(const RangeStore& store, const OutputSettings& settings, OutputFile& file,
                  RunControl* control, std::span<RangeRecord* const> /*orderHint*/,
                  std::int64_t& lines) {
    return writeNftSet(mergedSet(store), settings, file, control, lines);
}

bool writeNftSet(std::span<const AddressRange> merged, const OutputSettings& settings,
                 OutputFile& file, RunControl* control, std::int64_t& lines) {
    const std::string_view name = settings.setName;
    TextOut out(file, control);
    // Declaring a table and set that already exist with the same properties is no error in nft,
    // and the flush then empties the set, so loading the file again replaces the old elements. The
    // interval flag is what lets the set hold ranges.
    out.put("table inet quillmere {\n\tset ");
    out.put(name);
    out.put(" {\n\t\ttype ipv4_addr\n\t\tflags interval\n\t}\n}\nflush set inet quillmere ");
    out.put(name);
    out.put('\n');
    // nft refuses an empty element list: an empty set is declared and flushed only.
    if (!merged.empty()) {
        out.put("add element inet quillmere ");
        out.put(name);
        out.put(" {\n");
        for (std::size_t i = 0; i < merged.size() && !out.failed(); ++i) {
            out.put('\t');
            out.putAddress(merged[i].first);
            if (merged[i].last != merged[i].first) {
                out.put('-');
                out.putAddress(merged[i].last);
            }
            // Elements are separated by commas, with none after the last.
            out.put(i + 1 < merged.size() ? ",\n" : "\n");
        }
        out.put("}\n");
    }
    // Counts the elements, not the script's lines around them.
    lines = static_cast<std::int64_t>(merged.size());
    return out.finish();
}

bool writeIpsetFile(const RangeStore& store, const OutputSettings& settings, OutputFile& file,
                    RunControl* control, std::span<RangeRecord* const> /*orderHint*/,
                    std::int64_t& lines) {
    return writeIpsetSet(mergedSet(store), settings, file, control, lines);
}

bool writeIpsetSet(std::span<const AddressRange> merged, const OutputSettings& settings,
                   OutputFile& file, RunControl* control, std::int64_t& lines) {
    // The whole space is written as its two halves (ipset takes no /0). The blocks are counted
    // first, for maxelem, and then made again range by range as they are written.
    const bool wholeSpace =
        merged.size() == 1 && merged.front().first == 0 && merged.front().last == 0xFFFFFFFFu;
    // Each half is a single /1 block, so the count comes to 2. The vector is named because the
    // span chosen next only views it.
    const std::vector<AddressRange> halves = {{0, 0x7FFFFFFFu}, {0x80000000u, 0xFFFFFFFFu}};
    const std::span<const AddressRange> ranges = wholeSpace ? halves : merged;
    std::vector<CidrBlock> blocks;
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // This pass writes nothing, so no TextOut looks for a stop request and it must be done
        // here, once per 65536 ranges. A stop returns before any output and leaves the line count
        // unset.
        if (i % 65536 == 0 && stopRequested(control)) {
            return false;
        }
        blocks.clear();
        appendCidrBlocks(ranges[i], blocks);
        count += blocks.size();
    }
    const std::string_view name = settings.setName;
    TextOut out(file, control);
    out.put("create ");
    out.put(name);
    out.put(" hash:net family inet maxelem ");
    // With 300 blocks maxelem is 65536; with 70000 it is 70000, since ipset refuses additions
    // beyond maxelem.
    const std::uint64_t maxElements =
        count > kIpsetDefaultMaxElements ? count : kIpsetDefaultMaxElements;
    // Merged ranges make at most 2^31 blocks, one for each pair of neighbouring addresses, so the
    // count fits 32 bits.
    out.putDecimal(static_cast<unsigned>(maxElements));
    out.put('\n');
    for (const AddressRange& range : ranges) {
        if (out.failed()) {
            break;
        }
        blocks.clear();
        appendCidrBlocks(range, blocks);
        for (const CidrBlock& block : blocks) {
            out.put("add ");
            out.put(name);
            out.put(' ');
            // Keeps the /32 of single addresses, unlike the CIDR file.
            putBlock(out, block, false);
            out.put('\n');
        }
    }
    // Counts the add lines; the create line is not included.
    lines = static_cast<std::int64_t>(count);
    return out.finish();
}

}  // namespace quillmere
