// `lookup --family 6`: prints each IPv6 entry of the FILEs (read in `format` by the entry reader,
// the pieces that give no IPv4 entry read by the format's IPv6 grammar, core/formats/
// LineGrammar6.h) that holds an ADDRESS, or shares an address with a prefix ADDRESS/LEN, as
// "QUERY<TAB>FILE:LINE: caption:first-last", query by query in the order given and for each in
// file and line order; the query and the addresses in canonical text (RFC 5952), a prefix as
// written by its address and length. With `misses`, "QUERY<TAB>-" for a query that no entry
// answers. Queries on standard input and --json are not built for IPv6: the caller refuses them.
// Runs on the caller's thread, the reading in the current oneTBB arena. Tested by
// tests/cli/export6_cli_test.cpp (LookupFindsTheIpv6EntriesOfAddressesAndPrefixes).
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "common/InputSource.h"
#include "common/RunControl.h"
#include "core/formats/InputFormat.h"

namespace quillmere {

// The exit status of lookup: 0 when some entry holds some query, 1 when none does, 2 for a query
// that is no IPv6 address or prefix, or a file that cannot be read (said on `err`).
[[nodiscard]] int runLookup6(std::span<const std::string> queries,
                             std::span<const std::string> paths, InputFormat format, bool misses,
                             StandardInput* standardInput, std::ostream& out, std::ostream& err,
                             RunControl* control);

}  // namespace quillmere
