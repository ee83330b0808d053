// The IPv6 export (--family 6): reads every input's IPv6 entries (core/formats/LineGrammar6.h)
// through the one entry reader, keeps the ones the caption filter passes, orders them, and
// writes them in the list, dat, range or cidr format with RFC 5952 text (common/Address6.h).
//
// - Reading: the pieces that the format's IPv4 grammar gives no entry are read by its IPv6
//   grammar; IPv4 entries are left out. A DAT line of level 128 or more allows its range.
// - list and dat: the records as the IPv4 export orders them, each step stable: by address
//   (first, then last address, numerically) with `sortByAddress`, duplicates (records of one
//   range: the last of them in address order stays) dropped with `removeDuplicates`, then by
//   caption (A-Z taken as a-z) with `sortByCaption`. With --merge or allowed addresses (the
//   allow lists' IPv6 entries and the allowed DAT ranges) the record arithmetic of the IPv4
//   records (core/store/RecordArithmetic.h) comes between the address and the caption sort:
//   the allowed addresses taken out (cut records become their pieces under their caption),
//   then overlapping and adjacent records joined into the first by address. A line is
//   "caption:first-last" and "first - last , 000 , caption" with CR LF, as the IPv4 writers
//   write them.
// - range and cidr: the merged set of every entry (a reversed range is the range between its
//   two addresses) less the allowed addresses (the --allow lists' IPv6 entries, read in the
//   allow format, and the allowed DAT ranges), as "first-last" lines or as the fewest prefixes
//   ("addr/len", netaddr's cidr_merge), with LF.
// - nft and ipset: the same set as the IPv4 writers write it, in the set NAME6 (ipv6SetName):
//   `type ipv6_addr` in the settings' table, and `hash:net family inet6` with its -new set and
//   swap (::/0 as its two /1 halves); an empty set is refused unless allowEmptySet, as for IPv4.
//   With an nft rule the chain input gets `ip6 saddr @NAME6 counter drop` (or reject).
// The summary counts as the IPv4 export does: Input the entries read, Invalid the duplicates
// (ranges as written), Output the lines written; with --merge and --allow the merged formats add
// Merged (the pieces the allowed addresses leave of the distinct ranges, less the ranges of the
// set) and Allowed (the allowed addresses taken out, in full decimal, past 2^64 too); list and
// dat add Merged as the records joined into others, as the IPv4 records count it.
//
// Runs on the caller's thread; the reading uses the current oneTBB arena. The list and dat
// outputs allocate 48 bytes per record, its caption, and 16 bytes per record for each sort; the
// merged outputs 32 bytes per entry (no captions) and the merged set. std::bad_alloc passes, the
// output then left as it was.
// Tested by tests/cli/export6_cli_test.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/ResultSink.h"
#include "common/RunControl.h"
#include "core/ExportJob.h"
#include "core/ranges/Range6.h"

namespace quillmere {

// The name of the IPv6 set of the nft and ipset outputs: NAME6 for the set name NAME, so that
// it stands beside the IPv4 set NAME in one table.
[[nodiscard]] std::string ipv6SetName(std::string_view name);

// The IPv6 export of `input`, reporting through `sink` as runExportJob does. False when an input
// could not be read, the output could not be written, or at a stop request of `control` (may be
// null).
[[nodiscard]] bool runExport6(const ExportJobInput& input, ResultSink& sink,
                              RunControl* control = nullptr);

// The IPv6 entries of the file at `path` (NUL-terminated, not standard input) in `format`, the
// DAT lines that allow a range among them; nothing when it cannot be read. For the JSON summary.
[[nodiscard]] std::optional<std::int64_t> countEntries6(const char* path, InputFormat format);

// The IPv6 part of an export of both families (--family all), which follows the IPv4 part in
// the one output: its bytes as runExport6 would write them (in nft the table's set NAME6 and,
// with a rule, only the IPv6 rule, the chain being the IPv4 part's), its counts (`allowed` left
// out of `counts`: `allowed` holds it, past 2^63 too), and whether its set is empty.
struct Export6Part {
    std::string bytes;
    ExportCounts counts;
    std::optional<AddressCount6> allowed;
    bool setEmpty = true;
};

// Reads and edits as runExport6 does and gives the IPv6 part instead of writing it; nothing is
// shown when it succeeds. False, with the result shown, as runExport6 fails; no empty set is
// refused here (the caller judges both parts).
[[nodiscard]] bool runExport6Part(const ExportJobInput& input, ResultSink& sink,
                                  RunControl* control, Export6Part& part);

}  // namespace quillmere
