#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/RangeCommands.h"
#include "common/InputSource.h"
#include "common/Narrow.h"
#include "core/ListScan.h"
#include "core/ListStats.h"

namespace quillmere {
namespace {

constexpr std::string_view kStatsUsage =
    "Usage: quillmere-cli stats [--json] [--] FILE...\n"
    "\n"
    "Prints, for each list FILE and in total: lines, entries, lines skipped (no entry), skipped\n"
    "lines that hold an IPv4 address, duplicated ranges, distinct ranges, ranges after merging,\n"
    "addresses covered (exact), the five largest ranges with their captions and line numbers,\n"
    "and for several files the addresses that stand in more than one of them. A FILE of -\n"
    "reads standard input; compressed lists are read as export reads them.\n"
    "\n"
    "  --json      print one JSON object: {\"files\": [{\"path\": ..., ...}], \"total\": {...}}\n"
    "  --threads N use N threads (default: QUILLMERE_THREADS, else every core)\n"
    "\n"
    "Exit status: 0 success, 1 a file could not be read, 2 usage error.\n";

// A JSON string of `bytes`, ASCII only: UTF-8 becomes \u escapes (surrogate pairs beyond the
// BMP), and each byte that is no part of valid UTF-8 becomes U+FFFD, so that any caption or file
// name gives valid JSON.
std::string jsonString(std::string_view bytes) {
    std::string out = "\"";
    const std::u16string units = fromNarrowBytes(bytes);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t unit = units[i];
        // fromNarrowBytes keeps an invalid byte as a lone low surrogate U+DC80 + byte; a low
        // surrogate after a high one is half of a character beyond the BMP.
        const bool afterHigh = i > 0 && units[i - 1] >= 0xD800 && units[i - 1] <= 0xDBFF;
        if (unit >= 0xDC80 && unit <= 0xDCFF && !afterHigh) {
            unit = 0xFFFD;
        }
        if (unit == u'"' || unit == u'\\') {
            out += '\\';
            out += static_cast<char>(unit);
        } else if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out += kHex[(unit >> shift) & 0xF];
            }
        }
    }
    out += '"';
    return out;
}

void printJsonLargest(std::string& out, const std::vector<LargeRange>& largest,
                      std::span<const std::string> paths, bool withPath) {
    out += "\"largest\": [";
    for (std::size_t i = 0; i < largest.size(); ++i) {
        const LargeRange& r = largest[i];
        const std::string entry = entryText("", r.range);  // ":a.b.c.d-e.f.g.h"
        const std::size_t dash = entry.find('-');
        out += i == 0 ? "{" : ", {";
        if (withPath) {
            out += "\"path\": " + jsonString(paths[r.file]) + ", ";
        }
        out += "\"line\": " + std::to_string(r.line) + ", \"caption\": " + jsonString(r.caption) +
               ", \"first\": \"" + entry.substr(1, dash - 1) + "\", \"last\": \"" +
               entry.substr(dash + 1) + "\", \"addresses\": " + std::to_string(r.addresses) + "}";
    }
    out += "]";
}

void printJsonCounts(std::string& out, const RangeStatistics& s) {
    out += "\"lines\": " + std::to_string(s.lines) + ", \"entries\": " + std::to_string(s.entries) +
           ", \"skipped\": " + std::to_string(s.skipped) +
           ", \"address_lines_without_entry\": " + std::to_string(s.addressLinesWithoutEntry) +
           ", \"duplicates\": " + std::to_string(s.duplicates) +
           ", \"distinct\": " + std::to_string(s.distinct) +
           ", \"merged\": " + std::to_string(s.mergedRanges) +
           ", \"addresses\": " + std::to_string(s.addresses) + ", ";
}

std::string jsonReport(const ListStatistics& stats, std::span<const std::string> paths) {
    std::string out = "{\"files\": [";
    for (std::size_t f = 0; f < stats.files.size(); ++f) {
        out += f == 0 ? "{" : ", {";
        out += "\"path\": " + jsonString(paths[f]) + ", ";
        printJsonCounts(out, stats.files[f]);
        printJsonLargest(out, stats.files[f].largest, paths, false);
        out += "}";
    }
    out += "], \"total\": {";
    printJsonCounts(out, stats.total);
    if (stats.sharedAddresses) {
        out += "\"shared_addresses\": " + std::to_string(*stats.sharedAddresses) + ", ";
    }
    printJsonLargest(out, stats.total.largest, paths, true);
    out += "}}\n";
    return out;
}

void textBlock(std::string& out, const RangeStatistics& s, std::span<const std::string> paths,
               bool withPath) {
    out += "  lines: " + std::to_string(s.lines) + "\n";
    out += "  entries: " + std::to_string(s.entries) + "\n";
    out += "  skipped: " + std::to_string(s.skipped) + "\n";
    out += "  skipped with an IPv4 address: " + std::to_string(s.addressLinesWithoutEntry) + "\n";
    out += "  duplicated ranges: " + std::to_string(s.duplicates) + "\n";
    out += "  distinct ranges: " + std::to_string(s.distinct) + "\n";
    out += "  ranges after merging: " + std::to_string(s.mergedRanges) + "\n";
    out += "  addresses: " + std::to_string(s.addresses) + "\n";
    out += "  largest:\n";
    for (const LargeRange& r : s.largest) {
        out += "    ";
        out += withPath ? paths[r.file] + ":" : std::string();
        out += std::to_string(r.line) + ": " + entryText(r.caption, r.range) + " (" +
               std::to_string(r.addresses) + " addresses)\n";
    }
}

std::string textReport(const ListStatistics& stats, std::span<const std::string> paths) {
    std::string out;
    for (std::size_t f = 0; f < stats.files.size(); ++f) {
        out += paths[f] + "\n";
        textBlock(out, stats.files[f], paths, false);
    }
    if (stats.files.size() > 1) {
        out += "total\n";
        textBlock(out, stats.total, paths, true);
        out +=
            "  addresses in more than one file: " + std::to_string(*stats.sharedAddresses) + "\n";
    }
    return out;
}

}  // namespace

int runStatsCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                    RunControl* control) {
    bool json = false;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            break;
        }
        if (arg == "--help" || arg == "-h") {
            out << kStatsUsage;
            return 0;
        }
        if (arg == "--json") {
            json = true;
        } else {
            err << "quillmere-cli: unknown option for stats: " << arg << "\n";
            return 2;
        }
    }
    const std::span<const std::string> paths = args.subspan(i);
    if (paths.empty()) {
        err << "quillmere-cli: stats needs at least one FILE\n" << kStatsUsage;
        return 2;
    }
    // A FILE of "-" reads standard input, once for every "-".
    std::optional<StandardInput> standardInput;
    if (std::find(paths.begin(), paths.end(), "-") != paths.end()) {
        standardInput = readStandardInput(0, control);
    }
    ListStatistics stats;
    if (const auto failed = computeListStatistics(
            paths, stats, standardInput ? &*standardInput : nullptr, control)) {
        if (stopRequested(control)) {
            return 1;
        }
        err << paths[*failed] << " : failed to read file\n";
        return 1;
    }
    out << (json ? jsonReport(stats, paths) : textReport(stats, paths));
    out.flush();
    return 0;
}

}  // namespace quillmere
