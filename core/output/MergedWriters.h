// The writers of the merged set of a store's ranges (core/ranges/RangeArithmetic.h
// `mergedSetOfRanges`, as `iprange -j` merges; records whose range is 0 are dropped ones and left
// out):
//
// - cidr: the fewest CIDR blocks, one per line with LF, a /32 as the bare address: byte for byte
//   iprange's default output for the same ranges.
// - range: "a.b.c.d-e.f.g.h" per merged range with LF, also for a single address: byte for byte
//   `iprange -j`.
// - nft: an nftables file that declares table `inet quillmere` (or the settings' family and
//   table) with the interval set NAME of type ipv4_addr, flushes that set and adds the merged
//   ranges (a single address as itself, a range as "a-b"): loading it again replaces the set's
//   elements. With a rule, the table also gets the chain `input` (hook input, policy accept),
//   which is flushed and given the one rule `ip saddr @NAME counter drop` (or reject).
// - ipset: an `ipset restore` file that replaces the live set NAME in one swap: `create NAME
//   hash:net family inet maxelem 2147483648 -exist` (made when missing), the same for the
//   temporary set NAME-new, `flush NAME-new`, `add NAME-new a.b.c.d/n` per CIDR block, `swap
//   NAME-new NAME` and `destroy NAME-new`. Every set so made has the one maxelem, room for any
//   IPv4 set, so that a set that grew loads too and -exist matches a set an earlier load made.
//   hash:net takes no /0, so the whole space is added as its two /1 halves.
//
// A set name is 1 to 31 characters of letters, digits, '_' and '-', starting with a letter or
// '_': a name that both nft and ipset take as it stands.
// Runs on the caller's thread. Tested by tests/core/output_format_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/output/OutputWriter.h"
#include "core/ranges/RangeArithmetic.h"

namespace quillmere {

inline constexpr std::size_t kMaxSetNameLength = 31;

[[nodiscard]] bool isValidSetName(std::string_view name);

// True for the words that nft reads as keywords where a table, chain or set name stands (drop,
// flush, table, set, ip, inet, ...): a valid set name that the nft output cannot use.
[[nodiscard]] bool isNftKeyword(std::string_view name);

// The chain of the nft output's rule (OutputSettings::nftRule).
inline constexpr std::string_view kNftChain = "input";

// The temporary set that the ipset output fills before the swap: NAME-new, NAME cut so that
// the whole stays a valid name.
[[nodiscard]] std::string ipsetTemporaryName(std::string_view name);

// The merged set of the live records' ranges.
[[nodiscard]] std::vector<AddressRange> mergedSetOfStore(const RangeStore& store);

// The MergedSetWriters (core/output/OutputWriter.h) of the formats above; a store is written
// through its merged set (core/output/OutputFormat.h writeStore).
[[nodiscard]] WrittenLines writeCidrSet(std::span<const AddressRange> merged,
                                        const OutputSettings& settings, OutputFile& file,
                                        RunControl* control);
[[nodiscard]] WrittenLines writeRangeSet(std::span<const AddressRange> merged,
                                         const OutputSettings& settings, OutputFile& file,
                                         RunControl* control);
[[nodiscard]] WrittenLines writeNftSet(std::span<const AddressRange> merged,
                                       const OutputSettings& settings, OutputFile& file,
                                       RunControl* control);
[[nodiscard]] WrittenLines writeIpsetSet(std::span<const AddressRange> merged,
                                         const OutputSettings& settings, OutputFile& file,
                                         RunControl* control);

}  // namespace quillmere
