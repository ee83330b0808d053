#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/RangeCommands.h"
#include "core/ListScan.h"
#include "core/RangeArithmetic.h"
#include "core/RangeIndex.h"

namespace quillmere {
namespace {

constexpr std::string_view kLookupUsage =
    "Usage: quillmere-cli lookup ADDRESS... -- FILE...\n"
    "\n"
    "Prints each entry of the list FILEs that holds an ADDRESS (a.b.c.d), as\n"
    "FILE:LINE: caption:first-last, address by address in the order given and for each\n"
    "address in file and line order. The ADDRESS - reads addresses from standard input, one\n"
    "per line. The entry 0.0.0.0-0.0.0.0 holds no address: an export never writes it.\n"
    "\n"
    "Exit status: 0 some address was found, 1 none was, 2 usage error, an ADDRESS that is\n"
    "none, or a FILE that could not be read.\n";

constexpr std::size_t kFlushSize = 1 << 20;

// "a.b.c.d", four runs of 1 to 3 digits of at most 255, with blanks (and a CR) around it.
std::optional<Address> parseAddress(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    Address address = 0;
    std::size_t at = 0;
    for (int octet = 0; octet < 4; ++octet) {
        const std::size_t begin = at;
        while (at < text.size() && at - begin < 4 && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        const unsigned value = digitRunValue(text.data() + begin, text.data() + at);
        if (value > 255) {
            return std::nullopt;
        }
        address = (address << 8) | value;
        if (octet < 3) {
            if (at == text.size() || text[at] != '.') {
                return std::nullopt;
            }
            ++at;
        }
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    return address;
}

struct Lookup {
    std::span<const std::string> paths;
    std::vector<ListScan> lists;
    // For each id of the index: its list and its entry there.
    std::vector<std::pair<std::uint32_t, std::size_t>> owners;
    RangeIndex index;
    std::vector<std::size_t> found;
    std::string output;
    bool anyFound = false;

    void find(Address address, std::ostream& out) {
        found.clear();
        findRangesHolding(index, address, found);
        // Ids were given in file and line order.
        std::sort(found.begin(), found.end());
        for (const std::size_t id : found) {
            const auto [list, entry] = owners[id];
            const ScannedEntry& e = lists[list].entries[entry];
            output += paths[list];
            output += ':';
            output += std::to_string(e.line);
            output += ": ";
            output += entryText(lists[list].caption(e), e.range);
            output += '\n';
        }
        anyFound = anyFound || !found.empty();
        if (output.size() >= kFlushSize) {
            out << output;
            output.clear();
        }
    }
};

}  // namespace

int runLookupCommand(std::span<const std::string> args, std::istream& in, std::ostream& out,
                     std::ostream& err) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        out << kLookupUsage;
        return 0;
    }
    const auto separator = std::find(args.begin(), args.end(), std::string("--"));
    if (separator == args.end()) {
        err << "quillmere-cli: lookup needs -- between the addresses and the files\n"
            << kLookupUsage;
        return 2;
    }
    const std::span<const std::string> addresses(args.begin(), separator);
    Lookup lookup;
    lookup.paths = std::span<const std::string>(separator + 1, args.end());
    if (addresses.empty() || lookup.paths.empty()) {
        err << "quillmere-cli: lookup needs at least one ADDRESS and one FILE\n" << kLookupUsage;
        return 2;
    }
    // Every address on the command line is checked before any file is read.
    for (const std::string& a : addresses) {
        if (a != "-" && !parseAddress(a)) {
            err << "quillmere-cli: not an IPv4 address: " << a << "\n";
            return 2;
        }
    }

    lookup.lists.resize(lookup.paths.size());
    std::vector<IndexedRange> ranges;
    for (std::size_t f = 0; f < lookup.paths.size(); ++f) {
        ListScan& list = lookup.lists[f];
        if (!scanListFile(lookup.paths[f].c_str(), list)) {
            err << lookup.paths[f] << " : failed to read file\n";
            return 2;
        }
        for (std::size_t e = 0; e < list.entries.size(); ++e) {
            if (list.entries[e].range != 0) {
                ranges.push_back({orderedRange(list.entries[e].range), lookup.owners.size()});
                lookup.owners.emplace_back(static_cast<std::uint32_t>(f), e);
            }
        }
    }
    lookup.index = buildRangeIndex(std::move(ranges));

    bool badAddress = false;
    for (const std::string& a : addresses) {
        if (a != "-") {
            lookup.find(*parseAddress(a), out);
            continue;
        }
        std::string line;
        while (std::getline(in, line)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) {
                continue;  // an empty line asks for nothing
            }
            if (const std::optional<Address> address = parseAddress(line)) {
                lookup.find(*address, out);
            } else {
                out << lookup.output;
                lookup.output.clear();
                out.flush();
                err << "quillmere-cli: not an IPv4 address: " << line << "\n";
                badAddress = true;
            }
        }
    }
    out << lookup.output;
    out.flush();
    if (badAddress) {
        return 2;
    }
    return lookup.anyFound ? 0 : 1;
}

}  // namespace quillmere
