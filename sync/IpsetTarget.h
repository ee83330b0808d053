// The ipset target of a sync: the set is replaced by `ipset restore` from the export's ipset file
// (core/output/MergedWriters.h): a temporary set SET-new is filled, swapped with the live one and
// destroyed, so the live set is never empty or half-filled and a set that grew loads too. The file
// is written in the state folder (ipset-SET.restore, as the export writes a file) and given to
// `ipset restore` on its standard input; the program is started with an argument vector
// (posix_spawnp, PATH searched), never through a shell. Runs on the caller's thread and waits for
// the program. Tested by tests/sync/sync_nft_test.cpp where the kernel has ip_set.
#pragma once

#include <span>
#include <string>

#include "core/ranges/RangeArithmetic.h"
#include "sync/SyncConfig.h"

namespace quillmere {

// Makes the ipset `target.set` hold exactly `elements`; `restoreFile` is where the restore file
// is written. False with the reason in `detail`.
[[nodiscard]] bool applyIpset(const IpsetTargetConfig& target,
                              std::span<const AddressRange> elements,
                              const std::string& restoreFile, std::string& detail);

}  // namespace quillmere
