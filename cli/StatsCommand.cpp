/*
 * Implements the `stats` command: it reads the given lists, then prints their counts as text or
 * JSON for IPv4, IPv6 or both. runStatsCommand checks the arguments, has computeListStatistics6
 * and computeListStatistics fill the statistics, and passes them with the paths to a report
 * function that returns the whole output as one string. The report for both families is built from
 * the finished text of the two single reports, so it depends on their exact layout: indentation,
 * block order and the closing newline. Statistics and paths run in parallel, file k of one being
 * path k of the other.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Json.h"
#include "cli/Options.h"
#include "cli/RangeCommands.h"
#include "cli/ReadFailure.h"
#include "common/DottedAddress.h"
#include "common/InputSource.h"
#include "common/Narrow.h"
#include "core/ListScan.h"
#include "core/ListStats.h"
#include "core/ListStats6.h"

namespace quillmere {
namespace {

// The usage text is in two parts because optionLines supplies the option lines that go between
// them.
constexpr std::string_view kStatsUsage =
    "Usage: quillmere-cli stats [--json] [--] FILE...\n"
    "\n"
    "Prints, for each list FILE and in total: lines, entries, lines skipped (no entry), skipped\n"
    "lines that hold an IPv4 address, duplicated ranges, distinct ranges, ranges after merging,\n"
    "addresses covered (exact), the five largest ranges with their captions and line numbers,\n"
    "and for several files the addresses that stand in more than one of them. A FILE of -\n"
    "reads standard input; compressed lists are read as export reads them. With --family all,\n"
    "the IPv4 and the IPv6 report, then the sums of both.\n"
    "\n"
    "Options:\n";
constexpr std::string_view kStatsExitStatus =
    "\n"
    "Exit status: 0 success, 1 a file could not be read, 2 usage error.\n";

// The path is needed only in the total, where the ranges may come from different files.
// LargeRange::file is an index into `paths`, so this must be the same list, in the same order,
// that the statistics were computed from.
void printJsonLargest(std::string& out, const std::vector<LargeRange>& largest,
                      std::span<const std::string> paths, bool withPath) {
    out += "\"largest\": [";
    for (std::size_t i = 0; i < largest.size(); ++i) {
        const LargeRange& r = largest[i];
        out += i == 0 ? "{" : ", {";
        if (withPath) {
            out += "\"path\": " + jsonString(paths[r.file]) + ", ";
        }
        out += "\"line\": " + std::to_string(r.line) + ", \"caption\": " + jsonString(r.caption) +
               ", \"first\": \"" + dottedAddress(rangeFirst(r.range)) + "\", \"last\": \"" +
               dottedAddress(rangeLast(r.range)) +
               "\", \"addresses\": " + std::to_string(r.addresses) + "}";
    }
    out += "]";
}

// The output ends in a comma and a space, so the caller must append another member before it
// closes the object; jsonReport follows with the shared addresses or the largest ranges.
void printJsonCounts(std::string& out, const RangeStatistics& s) {
    out += "\"lines\": " + std::to_string(s.lines) + ", \"entries\": " + std::to_string(s.entries) +
           ", \"skipped\": " + std::to_string(s.skipped) +
           ", \"address_lines_without_entry\": " + std::to_string(s.addressLinesWithoutEntry) +
           ", \"duplicates\": " + std::to_string(s.duplicates) +
           ", \"distinct\": " + std::to_string(s.distinct) +
           ", \"merged\": " + std::to_string(s.mergedRanges) +
           ", \"addresses\": " + std::to_string(s.addresses) + ", ";
}

// The report is a single line, and its newline must stay the last character, because
// jsonReportBoth removes exactly one character to nest the object.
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
    // The key is left out, not written as null, when there is no such count.
    if (stats.sharedAddresses) {
        out += "\"shared_addresses\": " + std::to_string(*stats.sharedAddresses) + ", ";
    }
    printJsonLargest(out, stats.total.largest, paths, true);
    out += "}}\n";
    return out;
}

// The lines written here start with spaces, and textReportBoth relies on it: there, a line without
// a leading space begins the next block. A line added here needs the indentation too.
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
    // For one file the total would repeat its block, so the text leaves it out, whereas the JSON
    // report has a total for any number of files. With several files sharedAddresses must hold a
    // value, as it is read without a test.
    if (stats.files.size() > 1) {
        out += "total\n";
        textBlock(out, stats.total, paths, true);
        out +=
            "  addresses in more than one file: " + std::to_string(*stats.sharedAddresses) + "\n";
    }
    return out;
}

// The IPv6 report (--family 6): the same lines, the counts of IPv6 entries; addresses in full
// decimal, in JSON as a number up to 2^53 and as a string of digits above.
std::string jsonCount(const AddressCount6& count) {
    const std::string digits = countText6(count);
    // 2^53 is 9007199254740992; above it a reader that keeps JSON numbers as doubles would round
    // some counts. The same key may therefore hold a number in one report and a string in another,
    // and a consumer has to accept both.
    return passesJsonExactness(count) ? "\"" + digits + "\"" : digits;
}

// A range of one address is written in the same form, with that address on both sides of the dash.
std::string rangeText6(const Range6& range) {
    return address6Text(range.first) + "-" + address6Text(range.last);
}

// The keys and their order are those of printJsonLargest, so that one consumer can read both
// families; a change to one belongs in the other. Only the type of "addresses" can differ, through
// jsonCount.
void jsonLargest6(std::string& out, const std::vector<LargeRange6>& largest,
                  std::span<const std::string> paths, bool withPath) {
    out += "\"largest\": [";
    for (std::size_t i = 0; i < largest.size(); ++i) {
        const LargeRange6& r = largest[i];
        out += i == 0 ? "{" : ", {";
        if (withPath) {
            out += "\"path\": " + jsonString(paths[r.file]) + ", ";
        }
        out += "\"line\": " + std::to_string(r.line) + ", \"caption\": " + jsonString(r.caption) +
               ", \"first\": \"" + address6Text(r.range.first) + "\", \"last\": \"" +
               address6Text(r.range.last) + "\", \"addresses\": " + jsonCount(r.addresses) + "}";
    }
    out += "]";
}

// Mirrors printJsonCounts key by key and also ends in a comma, so a member has to follow.
void jsonCounts6(std::string& out, const RangeStatistics6& s) {
    out += "\"lines\": " + std::to_string(s.lines) + ", \"entries\": " + std::to_string(s.entries) +
           ", \"skipped\": " + std::to_string(s.skipped) +
           ", \"address_lines_without_entry\": " + std::to_string(s.addressLinesWithoutEntry) +
           ", \"duplicates\": " + std::to_string(s.duplicates) +
           ", \"distinct\": " + std::to_string(s.distinct) +
           ", \"merged\": " + std::to_string(s.mergedRanges) +
           ", \"addresses\": " + jsonCount(s.addresses) + ", ";
}

// Has the shape of jsonReport, including the final newline that jsonReportBoth takes off.
std::string jsonReport6(const ListStatistics6& stats, std::span<const std::string> paths) {
    std::string out = "{\"files\": [";
    for (std::size_t f = 0; f < stats.files.size(); ++f) {
        out += f == 0 ? "{" : ", {";
        out += "\"path\": " + jsonString(paths[f]) + ", ";
        jsonCounts6(out, stats.files[f]);
        jsonLargest6(out, stats.files[f].largest, paths, false);
        out += "}";
    }
    out += "], \"total\": {";
    jsonCounts6(out, stats.total);
    if (stats.sharedAddresses) {
        out += "\"shared_addresses\": " + jsonCount(*stats.sharedAddresses) + ", ";
    }
    jsonLargest6(out, stats.total.largest, paths, true);
    out += "}}\n";
    return out;
}

// Keeps the indentation of textBlock for the same reason: the blocks of this report are cut apart
// at lines that do not start with a space.
void textBlock6(std::string& out, const RangeStatistics6& s, std::span<const std::string> paths,
                bool withPath) {
    out += "  lines: " + std::to_string(s.lines) + "\n";
    out += "  entries: " + std::to_string(s.entries) + "\n";
    out += "  skipped: " + std::to_string(s.skipped) + "\n";
    out += "  skipped with an IPv6 address: " + std::to_string(s.addressLinesWithoutEntry) + "\n";
    out += "  duplicated ranges: " + std::to_string(s.duplicates) + "\n";
    out += "  distinct ranges: " + std::to_string(s.distinct) + "\n";
    out += "  ranges after merging: " + std::to_string(s.mergedRanges) + "\n";
    out += "  addresses: " + countText6(s.addresses) + "\n";
    out += "  largest:\n";
    for (const LargeRange6& r : s.largest) {
        out += "    ";
        out += withPath ? paths[r.file] + ":" : std::string();
        out += std::to_string(r.line) + ": " + r.caption + ":" + rangeText6(r.range) + " (" +
               countText6(r.addresses) + " addresses)\n";
    }
}

// Must yield the same blocks in the same order as textReport, one for each file and then the total
// if there are several, because textReportBoth pairs the two reports by position.
std::string textReport6(const ListStatistics6& stats, std::span<const std::string> paths) {
    std::string out;
    for (std::size_t f = 0; f < stats.files.size(); ++f) {
        out += paths[f] + "\n";
        textBlock6(out, stats.files[f], paths, false);
    }
    if (stats.files.size() > 1) {
        out += "total\n";
        textBlock6(out, stats.total, paths, true);
        out += "  addresses in more than one file: " + countText6(*stats.sharedAddresses) + "\n";
    }
    return out;
}

// Both families (--family all): each family's report, its lines indented under "IPv4" and
// "IPv6", then for each file and in total the sums of both, exact: the entries, the ranges
// after merging and the addresses (the two families' sets are apart, so their counts add), and
// the addresses in more than one file. In JSON {"ipv4": ..., "ipv6": ..., "both": ...}.
std::string indented(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        // The text must end in a newline. At a last line without one, find would return npos, the
        // addition would wrap to 0 and the loop would begin again from the start. Empty text gives
        // empty text.
        const std::size_t end = text.find('\n', at) + 1;
        out += "  " + text.substr(at, end - at);
        at = end;
    }
    return out;
}

// bothCounts fills the members by position, so their order matters. The flag is kept beside the
// digits because the text report prints them bare, while jsonBoth has to decide about quotes.
struct BothCounts {
    std::int64_t entries = 0;
    std::int64_t merged = 0;
    std::string addresses;  // decimal, past 2^128 too
    bool addressesPassJson = false;
};

// Adds the counts of one file, or of the total, over both families. The sum can need quotes when
// neither part does: 2^53 IPv6 addresses and one IPv4 address make 2^53 + 1. The test of the IPv6
// count comes first and ends the expression when it is true, so the addition is made only with a
// small IPv6 count and cannot wrap.
BothCounts bothCounts(const RangeStatistics& ipv4, const RangeStatistics6& ipv6) {
    const std::string addresses =
        countSum6(ipv6.addresses, static_cast<std::uint64_t>(ipv4.addresses));
    return {ipv4.entries + ipv6.entries, ipv4.mergedRanges + ipv6.mergedRanges, addresses,
            passesJsonExactness(ipv6.addresses) ||
                ipv6.addresses.value + static_cast<Address6>(ipv4.addresses) > (Address6{1} << 53)};
}

// For sums that exist only as digits; jsonCount makes the same choice for a single AddressCount6.
std::string jsonNumber(const std::string& digits, bool passesJson) {
    return passesJson ? "\"" + digits + "\"" : digits;
}

// Unlike the two count printers, this ends without a comma, so the caller can close the object at
// once or add a member with a comma in front.
std::string jsonBoth(const BothCounts& both) {
    return "\"entries\": " + std::to_string(both.entries) +
           ", \"merged\": " + std::to_string(both.merged) +
           ", \"addresses\": " + jsonNumber(both.addresses, both.addressesPassJson);
}

// Four spaces match the lines of the family reports, whose own two are increased by two in
// `indented`.
std::string bothText(const BothCounts& both) {
    return "    entries: " + std::to_string(both.entries) +
           "\n    ranges after merging: " + std::to_string(both.merged) +
           "\n    addresses: " + both.addresses + "\n";
}

std::string textReportBoth(const ListStatistics& ipv4, const ListStatistics6& ipv6,
                           std::span<const std::string> paths) {
    // Each family's report, cut at each block's head (a path or "total").
    const std::string text4 = textReport(ipv4, paths);
    const std::string text6 = textReport6(ipv6, paths);
    const auto blocks = [](const std::string& text) {
        std::vector<std::string> parts;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = at;
            // The block's first line is taken without a look at how it starts; after it, lines are
            // added as long as they begin with a space. From "a.txt\n  lines: 3\nb.txt\n" the
            // first part is "a.txt\n  lines: 3\n". As in `indented`, the text must end in a
            // newline.
            do {
                end = text.find('\n', end) + 1;
            } while (end < text.size() && text[end] == ' ');
            parts.push_back(text.substr(at, end - at));
            at = end;
        }
        return parts;
    };
    const std::vector<std::string> parts4 = blocks(text4);
    const std::vector<std::string> parts6 = blocks(text6);
    std::string out;
    // parts6 is read with the index of parts4, so both reports must have been made for the same
    // paths.
    for (std::size_t k = 0; k < parts4.size(); ++k) {
        // The head line is printed once, from the IPv4 part; the IPv6 part is cut behind its own
        // copy of it.
        const std::size_t head = parts4[k].find('\n') + 1;
        out += parts4[k].substr(0, head);
        out += "  IPv4\n" + indented(parts4[k].substr(head));
        out += "  IPv6\n" + indented(parts6[k].substr(parts6[k].find('\n') + 1));
        // With two files, blocks 0 and 1 are the files and block 2 is the total. With one file k
        // stops at 0, so this is false and the shared counts below are not read.
        const bool total = k == ipv4.files.size();
        out += "  both\n" + bothText(total ? bothCounts(ipv4.total, ipv6.total)
                                           : bothCounts(ipv4.files[k], ipv6.files[k]));
        if (total) {
            out += "    addresses in more than one file: " +
                   countSum6(*ipv6.sharedAddresses,
                             static_cast<std::uint64_t>(*ipv4.sharedAddresses)) +
                   "\n";
        }
    }
    return out;
}

std::string jsonReportBoth(const ListStatistics& ipv4, const ListStatistics6& ipv6,
                           std::span<const std::string> paths) {
    std::string report4 = jsonReport(ipv4, paths);
    std::string report6 = jsonReport6(ipv6, paths);
    // Both reports end in a newline, which must go before they are placed inside the outer object.
    report4.pop_back();
    report6.pop_back();
    std::string out =
        "{\"ipv4\": " + report4 + ", \"ipv6\": " + report6 + ", \"both\": {\"files\": [";
    for (std::size_t f = 0; f < ipv4.files.size(); ++f) {
        out += (f == 0 ? "{\"path\": " : ", {\"path\": ") + jsonString(paths[f]) + ", " +
               jsonBoth(bothCounts(ipv4.files[f], ipv6.files[f])) + "}";
    }
    out += "], \"total\": {" + jsonBoth(bothCounts(ipv4.total, ipv6.total));
    // The sum is given only if both families have a count. Its quotes follow the rule in
    // bothCounts: the IPv6 part is tested first, then the small sum.
    if (ipv4.sharedAddresses && ipv6.sharedAddresses) {
        const AddressCount6 shared = *ipv6.sharedAddresses;
        const auto more = static_cast<std::uint64_t>(*ipv4.sharedAddresses);
        out += ", \"shared_addresses\": " +
               jsonNumber(countSum6(shared, more),
                          passesJsonExactness(shared) ||
                              shared.value + static_cast<Address6>(more) > (Address6{1} << 53));
    }
    // Closes "total", "both" and the outer object, in that order.
    out += "}}}\n";
    return out;
}

}  // namespace

// Usage problems are settled before a file is read, and nothing goes to `out` until every needed
// read has succeeded, so a failure leaves no partial report. With both families the IPv6 pass runs
// first and its result is kept until the IPv4 pass is done. The 0 at the end does not cover a
// failed write to stdout; that is for finishStdout to find.
int runStatsCommand(const ParsedArguments& parsed, std::ostream& out, std::ostream& err,
                    RunControl* control) {
    if (parsed.help) {
        out << kStatsUsage << optionLines(CliCommand::Stats) << kStatsExitStatus;
        return 0;
    }
    // --threads is the caller's (cli/Cli.cpp).
    AddressFamily family = AddressFamily::V4;
    if (const auto error = familyOption(CliCommand::Stats, parsed, family)) {
        printUsageError(err, *error);
        return 2;
    }
    const bool json = std::any_of(parsed.options.begin(), parsed.options.end(),
                                  [](const GivenOption& o) { return o.id == OptionId::Json; });
    const std::span<const std::string> paths = parsed.operands;
    if (paths.empty()) {
        printUsageError(err, "stats needs at least one FILE");
        err << kStatsUsage << optionLines(CliCommand::Stats) << kStatsExitStatus;
        return 2;
    }
    // A FILE of "-" reads standard input as a stream; every "-" reads the same bytes.
    std::optional<StandardInput> standardInput;
    // A pipe delivers its bytes once, so the second argument is true when they are needed again:
    // for a second "-", or for one "-" read by both families. Without a "-" the optional stays
    // empty and the readers get a null pointer.
    if (const auto dashes = std::count(paths.begin(), paths.end(), "-"); dashes > 0) {
        // Both families read each file twice.
        standardInput.emplace(0, dashes > 1 || family == AddressFamily::All, control);
    }
    ReadError error;
    ListStatistics6 stats6;
    if (takesIpv6(family)) {
        // The result holds the index of the file that failed. The condition asks whether there is
        // an index, not for its value, so 0, the first file, counts as a failure too.
        if (const auto failed = computeListStatistics6(
                paths, stats6, standardInput ? &*standardInput : nullptr, control, &error)) {
            // A stop also arrives here as a failed file, so the control is asked to tell the two
            // apart; a stopped run returns 1 without a message.
            if (stopRequested(control)) {
                return 1;
            }
            err << paths[*failed] << " : failed to read file\n";
            printReadFailure(err, paths[*failed], error);
            return 1;
        }
    }
    // Returns before the IPv4 pass, which would otherwise read the inputs again for counts that
    // are not shown.
    if (family == AddressFamily::V6) {
        out << (json ? jsonReport6(stats6, paths) : textReport6(stats6, paths));
        out.flush();
        return 0;
    }
    ListStatistics stats;
    const StatisticsRead read = computeListStatistics(
        paths, stats, standardInput ? &*standardInput : nullptr, control, &error);
    // This reader reports a stop as a status of its own, so the control need not be asked; the
    // result is again a silent 1.
    if (read.status == ReadStatus::Stopped) {
        return 1;
    }
    if (read.status != ReadStatus::Done) {
        err << paths[read.file] << " : failed to read file\n";
        printReadFailure(err, paths[read.file], error);
        return 1;
    }
    if (family == AddressFamily::All) {
        out << (json ? jsonReportBoth(stats, stats6, paths)
                     : textReportBoth(stats, stats6, paths));
    } else {
        out << (json ? jsonReport(stats, paths) : textReport(stats, paths));
    }
    out.flush();
    return 0;
}

}  // namespace quillmere
