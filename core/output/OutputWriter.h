// The settings an output is written with and the signatures of the output writers: the types
// the writers (core/output/ListWriter.h, DatWriter.h, MergedWriters.h) take and the format table
// (core/output/OutputFormat.h) holds. Plain values, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/RunControl.h"
#include "core/output/OutputEncoding.h"
#include "core/output/OutputFile.h"
#include "core/ranges/RangeArithmetic.h"
#include "core/store/RangeStore.h"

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
    // The nftables set, or the ipset, that `nft` and `ipset` fill (core/output/MergedWriters.h says
    // what names are valid).
    std::string setName{kDefaultSetName};
    // The nft output's table and its family (core/output/MergedWriters.h), and its rule.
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

// What a writer gives: the number of lines written (records, blocks, ranges or set elements),
// or nothing when a write or the commit failed or a stop was requested.
using WrittenLines = std::optional<std::int64_t>;

// Writes the live records of the store in list order into the open `file` and commits it (the
// list and DAT formats). Nothing when a write or the commit fails, or at a stop request of
// `control` (may be null), looked for before each block and before the commit; the uncommitted
// file then undoes what was written. `orderHint` as writeListFile takes it
// (core/output/ListWriter.h). Throws only std::bad_alloc, and may do so after a part is written
// (the list writer when a block of long captions outgrows its buffer, see writeListTo); the file,
// left uncommitted, then undoes it.
using RecordWriter = WrittenLines (*)(const RangeStore& store, const OutputSettings& settings,
                                      OutputFile& file, RunControl* control,
                                      std::span<RangeRecord* const> orderHint);

// Writes a merged set (core/ranges/RangeArithmetic.h) as a RecordWriter writes a store (the
// CIDR, range, nft and ipset formats); the CIDR and ipset writers may throw std::bad_alloc as the
// block list of a range grows, after a part is written.
using MergedSetWriter = WrittenLines (*)(std::span<const AddressRange> merged,
                                         const OutputSettings& settings, OutputFile& file,
                                         RunControl* control);

}  // namespace quillmere
