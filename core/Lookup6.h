// The lookup engine's IPv6 side, for `lookup --family 6|all`: which IPv6 entries of some lists
// hold an IPv6 address or share an address with an IPv6 prefix, and the lines that answer each
// query, in the line forms of core/Lookup.h with addresses in the text of RFC 5952.
//
// Owns the IPv6 query grammar (an address in any form of RFC 4291 section 2.2, or address/n with n
// from 0 to 128), the index of the lists' IPv6 entries (`LookupIndex6`: the entries in list and
// line order, their ids sorted by first address as a balanced search tree whose nodes hold the
// highest last address below them, so that a query costs O(log n + k) for k answers however the
// entries nest) and the answers. A list's IPv6 entries are the pieces that give no IPv4 entry and
// that the IPv6 form of the input format reads (core/formats/LineGrammar6.h), as stats --family 6
// counts them. A LookupIndex6 is built once, then only read: any number of threads may answer
// against it. Throws only std::bad_alloc. Tested by tests/cli/lookup6_cli_test.cpp against Python's
// ipaddress module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/Address6.h"
#include "common/AddressFamily.h"
#include "common/InputSource.h"
#include "common/ReadError.h"
#include "common/RunControl.h"
#include "core/Lookup.h"
#include "core/formats/InputFormat.h"
#include "core/ranges/Range6.h"

namespace quillmere {

struct LookupQuery6 {
    Address6 first = 0;
    Address6 last = 0;
    Address6 given = 0;       // the address as written, host bits and all
    std::int32_t prefix = -1;  // -1: an address
};

// An IPv6 address or "address/n" (n from 0 to 128, at most three digits), with blanks (and a
// CR) around it; nullopt for any other text, a zone id included.
[[nodiscard]] std::optional<LookupQuery6> parseLookupQuery6(std::string_view text);

// A query of either family, for a run that takes IPv6 (`--family 6` or `all`).
struct FamilyQuery {
    bool ipv6 = false;
    LookupQuery ipv4{};
    LookupQuery6 address6{};
};

// The query of `text` in the families `family` takes: an IPv4 one by parseLookupQuery, an IPv6
// one by parseLookupQuery6.
[[nodiscard]] std::optional<FamilyQuery> parseFamilyQuery(std::string_view text,
                                                          AddressFamily family);

// As QueryLines (core/Lookup.h), with queries of either family.
struct FamilyQueryLines {
    std::vector<FamilyQuery> queries;
    std::vector<BadQueryLine> bad;  // in line order
};

// The query lines of `text`, as parseQueryLines reads them, in one part.
[[nodiscard]] FamilyQueryLines parseFamilyQueryLines(std::string_view text, AddressFamily family);

struct LookupEntry6 {
    Range6 range;  // as read
    std::int64_t line;
    std::uint32_t list;  // the list's place among the index's paths
    std::size_t captionBegin;  // in LookupIndex6::captions
    std::size_t captionLength;
};

struct LookupIndex6 {
    std::vector<std::string> paths;  // as the answers name the lists
    std::vector<LookupEntry6> entries;  // in list and line order: the ids
    std::string captions;
    std::vector<std::size_t> byFirst;  // the ids by first address (of the range in order)
    // The highest last address of the subtree of each place of byFirst, whose ids form a
    // balanced search tree (the middle of a span, its halves below it).
    std::vector<Address6> maxLast;
};

// Reads the IPv6 entries of the list at `path` into `index` as its list `list` (the paths are
// the caller's to set); "-" reads `standardInput` when it is not null. The status is the entry
// reader's (core/formats/EntryReader.h); `error` (may be null) is told why a read failed.
[[nodiscard]] ReadStatus readLookupList6(const char* path, std::uint32_t list,
                                         LookupIndex6& index, StandardInput* standardInput,
                                         InputFormat format, RunControl* control,
                                         ReadError* error);

// Sorts the ids and builds the tree, once every list is read.
void finishLookupIndex6(LookupIndex6& index);

// As answerLookupQueries (core/Lookup.h) for IPv6 queries against the IPv6 entries.
bool answerLookupQueries6(const LookupIndex6& index, std::span<const LookupQuery6> queries,
                          const LookupAnswerSettings& settings, std::ostream& out);

}  // namespace quillmere
