// The IPv6 export (--family 6): reads every input's IPv6 entries (core/formats/LineGrammar6.h)
// through the one entry reader, keeps the ones the caption filter passes, orders them, and
// writes them in the list, dat, range or cidr format with RFC 5952 text (common/Address6.h).
//
// - Reading: the pieces that the format's IPv4 grammar gives no entry are read by its IPv6
//   grammar; IPv4 entries are left out. A DAT line of level 128 or more allows its range.
// - list and dat: the records as the IPv4 export orders them, each step stable: by address
//   (first, then last address, numerically) with `sortByAddress`, duplicates (records of one
//   range: the last of them in address order stays) dropped with `removeDuplicates`, then by
//   caption (A-Z taken as a-z) with `sortByCaption`. A line is "caption:first-last" and
//   "first - last , 000 , caption" with CR LF, as the IPv4 writers write them.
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
// set) and Allowed (the allowed addresses taken out, in full decimal, past 2^64 too). The list
// and dat formats with --merge, --allow or an allowed DAT range are not built yet: the command line
// refuses the options before a run (cli/Cli.cpp), and `runExport6` refuses them too, and fails a
// list or dat run that reads an allowed range.
//
// Runs on the caller's thread; the reading uses the current oneTBB arena. The list and dat
// outputs allocate 48 bytes per record, its caption, and 16 bytes per record for each sort; the
// merged outputs 32 bytes per entry (no captions) and the merged set. std::bad_alloc passes, the
// output then left as it was.
// Tested by tests/cli/export6_cli_test.cpp.
#pragma once

#include <string>
#include <string_view>

#include "common/ResultSink.h"
#include "common/RunControl.h"
#include "core/ExportJob.h"

namespace quillmere {

// The name of the IPv6 set of the nft and ipset outputs: NAME6 for the set name NAME, so that
// it stands beside the IPv4 set NAME in one table.
[[nodiscard]] std::string ipv6SetName(std::string_view name);

// Why `input` cannot be exported as IPv6 yet (an option not built for it), or empty.
[[nodiscard]] std::string_view export6Refusal(const ExportJobInput& input);

// The IPv6 export of `input`, reporting through `sink` as runExportJob does. False when an input
// could not be read, the output could not be written, or at a stop request of `control` (may be
// null), or when `input` is refused (export6Refusal).
[[nodiscard]] bool runExport6(const ExportJobInput& input, ResultSink& sink,
                              RunControl* control = nullptr);

}  // namespace quillmere
