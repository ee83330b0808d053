// The nft target of a sync: an nftables interval set of type ipv4_addr filled through
// libnftables in one transaction (one batch of commands, which the kernel applies whole or not
// at all), so no packet ever sees an empty or half-filled set. The table and the set are added
// when missing (`add` leaves existing ones as they are; a set of another type fails the batch).
// A full replace flushes the set and adds every element (one nft batch); the delta mode deletes
// the intervals of the last applied result that are gone and adds the new ones in one netlink
// batch of its own (libnftnl: each interval as nft holds it, an element at its first address and
// an interval-end element after its last), since nft would search the whole set for each removed
// interval. It falls back to the full replace when the kernel refuses it (the set did not hold
// what was recorded) and for changes at 0.0.0.0 or 255.255.255.255, where nft keeps elements of
// its own. Rules that use the
// set, and their counters, are not touched. Names come checked from the configuration
// (sync/SyncConfig.h), so the command text holds nothing but them and addresses; no shell runs.
// Runs on the caller's thread with a libnftables context and a netlink socket of its own. Tested by
// tests/sync/sync_nft_test.cpp in a network namespace.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/ranges/RangeArithmetic.h"
#include "sync/SyncConfig.h"

namespace quillmere {

// "nft FAMILY TABLE SET", as the report names the target.
[[nodiscard]] std::string nftTargetName(const NftTargetConfig& target);

// The command text of a full replace with `elements`.
[[nodiscard]] std::string nftReplaceCommands(const NftTargetConfig& target,
                                             std::span<const AddressRange> elements);

// Makes the set hold exactly `elements` (a merged set). With `delta` and a recorded `applied`
// result, only the differences are sent. False with nft's message in `detail` when the kernel
// refused it; with a delta that fell back to the whole set, true with the reason in `detail`.
[[nodiscard]] bool applyNftSet(const NftTargetConfig& target,
                               std::span<const AddressRange> elements,
                               const std::vector<AddressRange>* applied, bool delta,
                               std::string& detail);

}  // namespace quillmere
