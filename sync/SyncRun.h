// One run of `quillmere-cli sync`: every source and allow list is read (fetched ones through
// sync/Fetch.h and the cache), checked (its SHA-256, its least number of entries, no HTML page) and
// loaded with the export's loaders in its own input format, its captions prefixed; the allow lists'
// addresses are taken out; the guards judge the merged result; then each target gets it: file
// targets written as the export writes them (core/output/OutputFile.h), nft sets through
// libnftables in one transaction (sync/NftTarget.h), ipsets by `ipset restore` with a swap
// (sync/IpsetTarget.h). The report (one line per source, the totals, each target's additions and
// removals) goes to `err`, and with `json` the same as one JSON object to `out`.
//
// A source that cannot be used (unreadable, wrong checksum, fewer entries than it needs, an
// HTML page) is replaced by its last good copy from the cache when it has one (reported stale);
// without one the run applies nothing. The guards: the merged result must hold some element and
// at least guards.min-entries, and may not shrink by more than guards.max-shrink per cent of the
// addresses of the last applied result (kept in the state folder as a range file); `force`
// skips the two configured guards, never the empty one. A refused result leaves every target as
// it was. URLs are never printed (they may hold credentials); nothing fetched is executed.
//
// One run at a time: the run holds a lock on the state folder's sync.lock throughout.
// Exit status: 0 applied (or nothing to do), 1 a guard refused, a source failed or is stale, or
// a target failed. Runs on the caller's thread inside the run's oneTBB arena; `control` (may be
// null) stops the loads and the file writes. Tested by tests/sync/.
#pragma once

#include <ostream>
#include <string>

#include "common/RunControl.h"
#include "sync/SyncConfig.h"

namespace quillmere {

struct SyncOptions {
    std::string cacheDir;  // the fetched sources' validators and last good bodies
    std::string stateDir;  // the last applied result
    bool dryRun = false;   // everything but applying (and recording the applied result)
    bool force = false;    // apply what min-entries or max-shrink would refuse
    bool delta = false;    // nft: send only the additions and removals
    bool json = false;     // the report also as JSON on `out`
};

[[nodiscard]] int runSync(const SyncConfig& config, const SyncOptions& options,
                          std::ostream& out, std::ostream& err, RunControl* control = nullptr);

}  // namespace quillmere
