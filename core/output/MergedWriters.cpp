#include "core/output/MergedWriters.h"

#include <string>
#include <vector>

#include "core/ranges/RangeArithmetic.h"
#include "core/output/TextOut.h"

namespace quillmere {
namespace {

// Every set the ipset output makes has this maxelem, the most CIDR blocks that a set of IPv4
// ranges can need (2^31): a set that grows always fits, and `create -exist` of a live set made
// by an earlier load matches it (ipset takes -exist only for a set of the very same options).
// The kernel sizes a hash by its elements, not by its maxelem.
constexpr unsigned kIpsetMaxElements = 1u << 31;

}  // namespace

std::vector<AddressRange> mergedSetOfStore(const RangeStore& store) {
    std::vector<AddressRange> ranges;
    ranges.reserve(static_cast<std::size_t>(store.recordCount()));
    for (const RangeRecord* record = store.first(); record != nullptr; record = record->next) {
        if (record->range != 0) {
            ranges.push_back(orderedRange(record->range));
        }
    }
    return mergedSetOfRanges(std::move(ranges));
}

namespace {

void putBlock(TextOut& out, const CidrBlock& block, bool bareSingle) {
    out.putAddress(block.base);
    if (!bareSingle || block.prefix != 32) {
        out.put('/');
        out.putDecimal(block.prefix);
    }
}

bool isSetNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

}  // namespace

std::string ipsetTemporaryName(std::string_view name) {
    constexpr std::string_view kSuffix = "-new";
    std::string temporary(name.substr(0, kMaxSetNameLength - kSuffix.size()));
    temporary += kSuffix;
    return temporary;
}

bool isValidSetName(std::string_view name) {
    if (name.empty() || name.size() > kMaxSetNameLength || !isSetNameStart(name.front())) {
        return false;
    }
    for (const char c : name) {
        if (!isSetNameStart(c) && !(c >= '0' && c <= '9') && c != '-') {
            return false;
        }
    }
    return true;
}

bool isNftKeyword(std::string_view name) {
    // The words of nft's scanner (1.0.6, and the later ones' global words) that it reads as
    // keywords where a table, chain or set name stands: such a name is a syntax error there.
    static constexpr std::string_view kKeywords[] = {
        "accept", "add", "ah", "all", "and", "arp", "auto-merge", "bridge", "cgroup", "chain",
        "comment", "comp", "constant", "continue", "counter", "cpu", "create", "ct", "dccp",
        "day", "define", "delete", "describe", "destroy", "device", "devices", "dnat", "drop",
        "dst", "dup", "dynamic", "ecn", "element", "elements", "eq", "esp", "ether", "exists",
        "expires", "export", "exthdr", "fib", "flags", "flow", "flowtable", "flush", "frag",
        "fwd", "ge", "geneve", "get", "goto", "gre", "gretap", "gt", "handle", "hbh", "hook",
        "hour", "ibriport", "ibrname", "icmp", "icmpv6", "iif", "iifgroup", "iifname",
        "iiftype", "igmp", "import", "include", "index", "inet", "insert", "interval", "ip",
        "ip6", "ipsec", "jhash", "jump", "last", "le", "limit", "list", "log", "lt", "map",
        "mark", "masquerade", "meta", "meter", "mh", "missing", "monitor", "ne", "netdev",
        "nftrace", "not", "notrack", "numgen", "obriport", "obrname", "offload", "oif",
        "oifgroup", "oifname", "oiftype", "or", "osf", "pkttype", "policy", "position",
        "priority", "queue", "quota", "random", "redefine", "redirect", "reject", "rename",
        "replace", "reset", "return", "rt", "rt0", "rt2", "rtclassid", "rule", "ruleset",
        "sctp", "secmark", "set", "size", "skgid", "skuid", "snat", "socket", "srh", "symhash",
        "synproxy", "table", "tcp", "th", "time", "timeout", "tproxy", "tunnel", "type",
        "typeof", "udp", "udplite", "undefine", "update", "vlan", "vmap", "vni", "vxlan", "xor",
        "xt", "gc-interval",
    };
    for (const std::string_view keyword : kKeywords) {
        if (keyword == name) {
            return true;
        }
    }
    return false;
}

WrittenLines writeCidrSet(std::span<const AddressRange> merged, const OutputSettings& /*settings*/,
                          OutputFile& file, RunControl* control) {
    // Range by range, so that the writing (which looks for a stop request) starts at once.
    TextOut out(file, control);
    std::vector<CidrBlock> blocks;
    std::int64_t count = 0;
    for (const AddressRange& range : merged) {
        if (out.failed()) {
            break;
        }
        blocks.clear();
        appendCidrBlocks(range, blocks);
        for (const CidrBlock& block : blocks) {
            putBlock(out, block, true);
            out.put('\n');
        }
        count += static_cast<std::int64_t>(blocks.size());
    }
    return out.finish() ? WrittenLines(count) : std::nullopt;
}

WrittenLines writeRangeSet(std::span<const AddressRange> merged, const OutputSettings& /*settings*/,
                           OutputFile& file, RunControl* control) {
    TextOut out(file, control);
    for (const AddressRange& range : merged) {
        if (out.failed()) {
            break;
        }
        out.putAddress(range.first);
        out.put('-');
        out.putAddress(range.last);
        out.put('\n');
    }
    return out.finish() ? WrittenLines(static_cast<std::int64_t>(merged.size())) : std::nullopt;
}

WrittenLines writeNftSet(std::span<const AddressRange> merged, const OutputSettings& settings,
                         OutputFile& file, RunControl* control) {
    const std::string_view name = settings.setName;
    const std::string table = settings.nftFamily + " " + settings.nftTable;
    TextOut out(file, control);
    out.put("table ");
    out.put(table);
    out.put(" {\n\tset ");
    out.put(name);
    out.put(" {\n\t\ttype ipv4_addr\n\t\tflags interval\n\t}\n");
    if (settings.nftRule != NftRule::None) {
        // The chain is declared empty and its rules replaced, so that loading the file again
        // leaves one rule, as it leaves the set's elements once.
        out.put("\tchain ");
        out.put(kNftChain);
        out.put(" {\n\t\ttype filter hook input priority filter; policy accept;\n\t}\n}\n");
        out.put("flush chain ");
        out.put(table);
        out.put(' ');
        out.put(kNftChain);
        out.put("\nadd rule ");
        out.put(table);
        out.put(' ');
        out.put(kNftChain);
        out.put(" ip saddr @");
        out.put(name);
        out.put(settings.nftRule == NftRule::Drop ? " counter drop\n" : " counter reject\n");
    } else {
        out.put("}\n");
    }
    out.put("flush set ");
    out.put(table);
    out.put(' ');
    out.put(name);
    out.put('\n');
    // nft refuses an empty element list: an empty set is declared and flushed only.
    if (!merged.empty()) {
        out.put("add element ");
        out.put(table);
        out.put(' ');
        out.put(name);
        out.put(" {\n");
        for (std::size_t i = 0; i < merged.size() && !out.failed(); ++i) {
            out.put('\t');
            out.putAddress(merged[i].first);
            if (merged[i].last != merged[i].first) {
                out.put('-');
                out.putAddress(merged[i].last);
            }
            out.put(i + 1 < merged.size() ? ",\n" : "\n");
        }
        out.put("}\n");
    }
    return out.finish() ? WrittenLines(static_cast<std::int64_t>(merged.size())) : std::nullopt;
}

WrittenLines writeIpsetSet(std::span<const AddressRange> merged, const OutputSettings& settings,
                           OutputFile& file, RunControl* control) {
    // The whole space is written as its two halves (ipset takes no /0). The blocks are made range
    // by range as they are written, so that no list of them is held and a stop is seen between.
    const bool wholeSpace =
        merged.size() == 1 && merged.front().first == 0 && merged.front().last == 0xFFFFFFFFu;
    const std::vector<AddressRange> halves = {{0, 0x7FFFFFFFu}, {0x80000000u, 0xFFFFFFFFu}};
    const std::span<const AddressRange> ranges = wholeSpace ? halves : merged;
    const std::string_view name = settings.setName;
    const std::string temporary = ipsetTemporaryName(name);
    TextOut out(file, control);
    const auto create = [&](std::string_view set) {
        out.put("create ");
        out.put(set);
        out.put(" hash:net family inet maxelem ");
        out.putDecimal(kIpsetMaxElements);
        out.put(" -exist\n");
    };
    create(name);
    create(temporary);
    out.put("flush ");
    out.put(temporary);
    out.put('\n');
    std::vector<CidrBlock> blocks;
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (out.failed() || (i % 65536 == 0 && stopRequested(control))) {
            return false;
        }
        blocks.clear();
        appendCidrBlocks(ranges[i], blocks);
        for (const CidrBlock& block : blocks) {
            out.put("add ");
            out.put(temporary);
            out.put(' ');
            putBlock(out, block, false);
            out.put('\n');
        }
        count += blocks.size();
    }
    out.put("swap ");
    out.put(temporary);
    out.put(' ');
    out.put(name);
    out.put("\ndestroy ");
    out.put(temporary);
    out.put('\n');
    return out.finish() ? WrittenLines(static_cast<std::int64_t>(count)) : std::nullopt;
}

}  // namespace quillmere
