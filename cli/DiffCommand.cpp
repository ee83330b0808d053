/*
 * Checks the options of a diff run, reads OLD and NEW, and writes what differs to `out` and errors
 * to `err`. Control then takes one of three paths: runDiff6 for IPv6, merged address sets for
 * --addresses, or a comparison of the scanned entries. The merged sets come from coverage() and go
 * to addressText, nftText or ipsetText, which build the whole text before it is written. Each path
 * returns 0 for equal sides, 1 after writing differences, and 2 for a failed read or a stop. Index
 * 0 is OLD and index 1 is NEW in the arrays of both readers.
 */
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Notices.h"
#include "cli/Options.h"
#include "cli/RangeCommands.h"
#include "cli/ReadFailure.h"
#include "common/Address6.h"
#include "common/DottedAddress.h"
#include "common/InputSource.h"
#include "core/ListDiff.h"
#include "core/ListDiff6.h"
#include "core/Lookup6.h"
#include "core/ListScan.h"
#include "core/RangeExport.h"
#include "core/output/MergedWriters.h"
#include "core/output/OutputFormat.h"
#include "core/ranges/PackedRanges.h"
#include "core/ranges/RangeArithmetic.h"

namespace quillmere {
namespace {

constexpr std::string_view kDiffUsage =
    "Usage: quillmere-cli diff [OPTION]... [--] OLD NEW\n"
    "\n"
    "Compares two versions of a list as sets of entries: prints - caption:first-last for\n"
    "each entry only in OLD and + caption:first-last for each entry only in NEW, in address\n"
    "order, then the line \"Addresses: N newly blocked, M newly free\". Prints nothing when\n"
    "the lists hold the same entries. OLD or NEW may be - for standard input.\n"
    "\n"
    "Options:\n";
constexpr std::string_view kDiffExitStatus =
    "\n"
    "Exit status, as diff(1): 0 the same, 1 different, 2 usage error or a file that could\n"
    "not be read.\n";

// The merged set of the addresses that a list's entries block (0.0.0.0-0.0.0.0 blocks none).
std::vector<AddressRange> coverage(std::vector<PackedRange>& ranges) {
    // The merge below expects sorted input, so this has to come first; the caller's vector is
    // reordered by it.
    sortPackedRanges(ranges);
    return mergedSetOfSortedPacked(ranges);
}

// The elements of `from` that `other` does not hold as they are, in order.
template <typename T>
std::vector<T> missingFrom(const std::vector<T>& from, const std::vector<T>& other) {
    std::vector<T> out;
    // Both inputs must already be ascending by first, then last, which merged sets and their CIDR
    // blocks are. Elements are compared whole, not by the addresses they share: with 10-20 in
    // `from` and 10-25 in `other`, 10-20 is returned, though subtractRanges would leave nothing of
    // it.
    std::set_difference(from.begin(), from.end(), other.begin(), other.end(),
                        std::back_inserter(out), [](const T& a, const T& b) {
                            return std::pair(a.first, a.last) < std::pair(b.first, b.last);
                        });
    return out;
}

std::string rangeText(const AddressRange& r) {
    // A range of one address is written as that address alone; addressText instead always writes
    // both ends.
    return dottedAddress(r.first) + (r.first == r.last ? "" : "-" + dottedAddress(r.last));
}

// The text: "+ first-last" for each range only NEW blocks and "- first-last" for each only OLD
// blocks, in address order, then the counts.
std::string addressText(const std::vector<AddressRange>& before,
                        const std::vector<AddressRange>& after) {
    // Subtracting both ways splits the change: with 10-20 before and 15-25 after, 21-25 is added
    // and 10-14 removed. The two results share no address, so the merge below never meets two
    // equal starts.
    const std::vector<AddressRange> added = subtractRanges(after, before);
    const std::vector<AddressRange> removed = subtractRanges(before, after);
    std::string text;
    std::size_t a = 0;
    std::size_t r = 0;
    while (a < added.size() || r < removed.size()) {
        // Takes the range with the lower start. The test for a used-up `removed` stands first so
        // that removed[r] is not read past its end; when `added` is used up the expression is
        // false, and the loop condition then guarantees a removed range.
        const bool takeAdded = r == removed.size() ||
                               (a < added.size() && added[a].first < removed[r].first);
        // Only the index of the side that was taken moves on.
        const AddressRange& range = takeAdded ? added[a++] : removed[r++];
        text += takeAdded ? "+ " : "- ";
        text += dottedAddress(range.first) + "-" + dottedAddress(range.last) + "\n";
    }
    text += "Addresses: " + std::to_string(addressCount(added)) + " newly blocked, " +
            std::to_string(addressCount(removed)) + " newly free\n";
    return text;
}

// The nft commands that turn the set as OLD's nft output fills it (one element per merged
// range) into NEW's: the elements that go are deleted first, since nft adds no element that
// overlaps one it holds.
std::string nftText(const std::vector<AddressRange>& before,
                    const std::vector<AddressRange>& after, const OutputSettings& settings) {
    const std::string set = settings.nftFamily + " " + settings.nftTable + " " + settings.setName;
    std::string text;
    const auto elements = [&](std::string_view command, const std::vector<AddressRange>& ranges) {
        // A change in one direction only gives one command, not a second one with empty braces.
        if (ranges.empty()) {
            return;
        }
        text += std::string(command) + " element " + set + " {\n";
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            text += "\t" + rangeText(ranges[i]) + (i + 1 < ranges.size() ? ",\n" : "\n");
        }
        text += "}\n";
    };
    // An element that changes at either end is replaced as a whole: when 10-20 grows to 10-25,
    // 10-20 is deleted and 10-25 added. Elements found on both sides appear in neither command.
    elements("delete", missingFrom(before, after));
    elements("add", missingFrom(after, before));
    return text;
}

// The ipset commands that turn the set of OLD's ipset output (its CIDR blocks) into NEW's.
std::string ipsetText(const std::vector<AddressRange>& before,
                      const std::vector<AddressRange>& after, const OutputSettings& settings) {
    // Splits merged ranges into CIDR blocks and turns each back into first-last form, so that
    // missingFrom can compare blocks as it compares ranges.
    const auto blocks = [](const std::vector<AddressRange>& merged) {
        std::vector<CidrBlock> found = cidrBlocks(merged);
        // A single block of prefix 0 means that all of IPv4 is covered; the two /1 halves put in
        // its place hold the same addresses.
        if (found.size() == 1 && found.front().prefix == 0) {
            found = {{0, 1}, {0x80000000u, 1}};  // as the ipset output: hash:net takes no /0
        }
        std::vector<AddressRange> ranges;
        for (const CidrBlock& block : found) {
            // The last address is the base plus the block's size less one: a /24 has 2^8 = 256
            // addresses and adds 255, a /32 has 2^0 = 1 and adds 0.
            ranges.push_back({block.base, block.base + static_cast<Address>(
                                                           (std::uint64_t{1} << (32 - block.prefix)) - 1)});
        }
        return ranges;
    };
    const std::vector<AddressRange> oldBlocks = blocks(before);
    const std::vector<AddressRange> newBlocks = blocks(after);
    std::string text;
    const auto commands = [&](std::string_view command, const std::vector<AddressRange>& ranges) {
        for (const AddressRange& r : ranges) {
            // Widened to 64 bits before the + 1, so that the count cannot wrap round to 0 for any
            // range.
            const std::uint64_t size = std::uint64_t{r.last} - r.first + 1;
            int prefix = 32;
            // Gets the prefix length back from the size: 256 addresses lower it from 32 to 24,
            // where 2^(32 - 24) = 256 is no longer below the size. The result is exact because
            // each range here was made from one block, whose size is a power of two.
            while (prefix > 0 && (std::uint64_t{1} << (32 - prefix)) < size) {
                --prefix;
            }
            // As the ipset output writes a block: always with its prefix length.
            text += std::string(command) + " " + settings.setName + " " + dottedAddress(r.first) +
                    "/" + std::to_string(prefix) + "\n";
        }
    };
    // Blocks that both sides hold are left alone. If a /25 grows to the /24 around it, the output
    // is a del of the /25 followed by an add of the /24.
    commands("del", missingFrom(oldBlocks, newBlocks));
    commands("add", missingFrom(newBlocks, oldBlocks));
    return text;
}

// The bytes of output gathered before they are written.
constexpr std::size_t kBlockBytes = 1 << 20;

// Writes both ends even when they are equal, unlike rangeText.
std::string rangeText6(const Range6& range) {
    return address6Text(range.first) + "-" + address6Text(range.last);
}

// diff --family 6: the IPv6 entries of OLD and NEW (core/ListDiff6.h), or with --addresses their
// merged sets; the nft and ipset deltas are not built for IPv6.
int runDiff6(const std::vector<std::string>& files, bool addresses,
             std::optional<OutputFormat> format, InputFormat inputFormat,
             StandardInput* standardInput, std::ostream& out, std::ostream& err,
             RunControl* control) {
    // The caller has already refused --output-format without --addresses, so this is reached only
    // when both were given. It stands before the reads, so neither list is loaded for a run that
    // cannot go on.
    if (format) {
        printUsageError(err, "--output-format cannot go with --family 6 yet: diff writes no IPv6 "
                             "nft or ipset delta");
        return 2;
    }
    LookupIndex6 lists[2];
    // OLD is read to its end before NEW is begun, and a failure in OLD leaves NEW unread.
    for (int i = 0; i < 2; ++i) {
        ReadError error;
        const ReadStatus status = readLookupList6(files[i].c_str(), 0, lists[i], standardInput,
                                                  inputFormat, control, &error);
        if (status != ReadStatus::Done) {
            // A stop is not a read failure, so it ends the run with status 2 and no message.
            if (status == ReadStatus::Stopped) {
                return 2;
            }
            err << files[i] << " : failed to read file\n";
            printReadFailure(err, files[i], error);
            return 2;
        }
    }
    // A stop can also be requested after the last read has ended as Done; this catches it before
    // the comparison.
    if (stopRequested(control)) {
        return 2;
    }
    std::string text;
    if (addresses) {
        const std::vector<Range6> before = entrySet6(lists[0]);
        const std::vector<Range6> after = entrySet6(lists[1]);
        if (before == after) {
            return 0;
        }
        const std::vector<Range6> added = subtractRanges6(after, before);
        const std::vector<Range6> removed = subtractRanges6(before, after);
        std::size_t a = 0;
        std::size_t r = 0;
        while (a < added.size() || r < removed.size()) {
            // The same merge by lowest start as in addressText, with the same guard against
            // reading past either end.
            const bool takeAdded = r == removed.size() ||
                                   (a < added.size() && added[a].first < removed[r].first);
            const Range6& range = takeAdded ? added[a++] : removed[r++];
            text += (takeAdded ? "+ " : "- ") + rangeText6(range) + "\n";
        }
        text += "Addresses: " + countText6(addressCount6(added)) + " newly blocked, " +
                countText6(addressCount6(removed)) + " newly free\n";
    } else {
        const ListDifference6 difference = diffLists6(lists[0], lists[1]);
        // Without a changed entry even the totals line is left out.
        if (difference.changes.empty()) {
            return 0;
        }
        for (const EntryChange6& change : difference.changes) {
            text += (change.added ? "+ " : "- ") + change.caption + ":" +
                    rangeText6(change.range) + "\n";
        }
        text += "Addresses: " + countText6(difference.addressesBlocked) + " newly blocked, " +
                countText6(difference.addressesFreed) + " newly free\n";
    }
    // The text is held back until here, so each earlier return has left `out` untouched.
    out << text;
    out.flush();
    return 1;
}

}  // namespace

// Returns the exit status that the usage text lists. Checks run in a fixed order: help, address
// family, option values, combinations of options, number of operands; only after all of them is a
// file read. A new option check belongs before the reads as well.
int runDiffCommand(const ParsedArguments& parsed, std::ostream& out, std::ostream& err,
                   RunControl* control) {
    const std::string usage = std::string(kDiffUsage) + optionLines(CliCommand::Diff) +
                              std::string(kDiffExitStatus);
    // Help is tested before anything else, so it wins over wrong options or missing operands, and
    // it goes to `out`; the usage shown for a wrong number of operands goes to `err`.
    if (parsed.help) {
        out << usage;
        return 0;
    }
    // --threads is the caller's (cli/Cli.cpp).
    AddressFamily family = AddressFamily::V4;
    if (const auto error = familyOption(CliCommand::Diff, parsed, family)) {
        printUsageError(err, *error);
        return 2;
    }
    bool addresses = false;
    std::optional<OutputFormat> format;
    InputFormat inputFormat = InputFormat::List;
    OutputSettings settings;
    for (const GivenOption& option : parsed.options) {
        // Set afresh for each option, and the first bad value ends the run. An address family
        // given to --family was taken by familyOption above and matches no branch here; other
        // values of it are read as the nft family. Where --output-format or --table is repeated,
        // the last value counts.
        std::optional<std::string> error;
        if (option.id == OptionId::Addresses) {
            addresses = true;
        } else if (option.id == OptionId::InputFormat) {
            error = inputFormatValue(option.value, inputFormat);
        } else if (option.id == OptionId::OutputFormat) {
            constexpr std::string_view kDeltaFormats[] = {"nft", "ipset"};
            if (option.value != "nft" && option.value != "ipset") {
                error = unknownValueMessage("output format for diff", option.value, kDeltaFormats);
            } else {
                format = option.value == "nft" ? OutputFormat::Nft : OutputFormat::Ipset;
            }
        } else if (option.id == OptionId::SetName) {
            error = setNameValue(option.value, settings.setName);
        } else if (option.id == OptionId::Table) {
            settings.nftTable = option.value;
        } else if (option.id == OptionId::Family && !isAddressFamilyValue(option.value)) {
            error = nftFamilyValue(option.value, settings.nftFamily);
        }
        if (error) {
            printUsageError(err, *error);
            return 2;
        }
    }
    // A second pass, because a combination can be judged only when all options are known: with
    // --table before --addresses on the command line, a check in the first loop would refuse a
    // valid call.
    for (const GivenOption& option : parsed.options) {
        const bool nftFamily =
            option.id == OptionId::Family && !isAddressFamilyValue(option.value);
        const bool delta = option.id == OptionId::OutputFormat || option.id == OptionId::SetName ||
                           option.id == OptionId::Table || nftFamily;
        if (delta && !addresses) {
            printUsageError(err, option.name + " goes with --addresses");
            return 2;
        }
        const bool nftOnly = option.id == OptionId::Table || nftFamily;
        // An empty `format` compares unequal to Nft, so these options are also refused when
        // --output-format was not given at all.
        if (nftOnly && format != OutputFormat::Nft) {
            printUsageError(err, option.name + " goes with --output-format nft");
            return 2;
        }
    }
    // Checked once the family, table and set name have their final values, and only when the nft
    // text will use them.
    if (format == OutputFormat::Nft) {
        if (const auto error = nftNamesProblem(settings)) {
            printUsageError(err, *error);
            return 2;
        }
    }
    const std::vector<std::string>& files = parsed.operands;
    if (files.size() != 2) {
        printUsageError(err, "diff needs exactly two files, OLD and NEW, not " +
                                 std::to_string(files.size()));
        err << usage;
        return 2;
    }
    // OLD or NEW (or both) may be "-": standard input, read as a stream (kept for the second
    // reader when both are).
    std::optional<StandardInput> standardInput;
    // When neither operand is "-" the optional stays empty, and the readers below get a null
    // pointer for standard input.
    if (files[0] == "-" || files[1] == "-") {
        standardInput.emplace(0, files[0] == "-" && files[1] == "-", control);
    }
    if (family == AddressFamily::V6) {
        return runDiff6(files, addresses, format, inputFormat,
                        standardInput ? &*standardInput : nullptr, out, err, control);
    }
    if (addresses) {
        // Only the ranges count: read without captions or line numbers, both files at once
        // unless one is standard input. The entries are the scan's (core/ListScan.h).
        const CaptionFilter noFilter;
        const InputOptions options{inputFormat, standardInput ? &*standardInput : nullptr};
        std::vector<PackedRange> ranges[2];
        bool loaded[2] = {false, false};
        ReadError errors[2];
        // Each call writes only the elements of its own index in `ranges`, `loaded` and `errors`,
        // and keeps `load` local, so two calls can run at once without a lock.
        const auto read = [&](int i) {
            AllowedRanges load;
            loaded[i] = loadInputRanges(files[i].c_str(), noFilter, options, ranges[i], load,
                                        control, &errors[i]) == ReadStatus::Done;
        };
        // With standard input in play the files are read in turn on this thread, OLD first; NEW is
        // not read if OLD failed.
        if (standardInput) {
            read(0);
            if (loaded[0]) {
                read(1);
            }
        } else {
            oneapi::tbb::task_group readers;
            // OLD may be read on another thread while this one reads NEW. The wait must come
            // before the results are looked at, since until then the task may still be writing to
            // them.
            readers.run([&] { read(0); });
            read(1);
            readers.wait();
        }
        // Goes by index, not by which reader ended first, so if both files fail the message is
        // always the one for OLD.
        for (int i = 0; i < 2; ++i) {
            if (!loaded[i]) {
                // A stopped read leaves `loaded` false just as a failed one does, so the stop has
                // to be ruled out before a failure is reported.
                if (stopRequested(control)) {
                    return 2;
                }
                err << files[i] << " : failed to read file\n";
                printReadFailure(err, files[i], errors[i]);
                return 2;
            }
        }
        if (stopRequested(control)) {
            return 2;
        }
        const std::vector<AddressRange> before = coverage(ranges[0]);
        const std::vector<AddressRange> after = coverage(ranges[1]);
        // Only the covered addresses count here: a list with 1-5 and 3-9 equals one with 1-9,
        // although their entries differ.
        if (before == after) {
            return 0;
        }
        // Without --output-format neither comparison holds and the plain text is written.
        out << (format == OutputFormat::Nft     ? nftText(before, after, settings)
                : format == OutputFormat::Ipset ? ipsetText(before, after, settings)
                                                : addressText(before, after));
        out.flush();
        return 1;
    }
    ScannedList lists[2];
    // Unlike the --addresses path, the lists are always scanned one after the other.
    for (int i = 0; i < 2; ++i) {
        ReadError error;
        const ReadStatus status =
            scanListFile(files[i].c_str(), lists[i], standardInput ? &*standardInput : nullptr,
                         control, &error, inputFormat);
        if (status != ReadStatus::Done) {
            if (status == ReadStatus::Stopped) {
                return 2;
            }
            err << files[i] << " : failed to read file\n";
            printReadFailure(err, files[i], error);
            return 2;
        }
    }
    if (stopRequested(control)) {
        return 2;
    }
    const ListDifference difference = diffLists(lists[0], lists[1], control);
    // The comparison is also handed `control`, so its result is used only after this check; a stop
    // must not pass for "no difference".
    if (stopRequested(control)) {
        return 2;
    }
    // Two lists in another format are no two empty lists without a word.
    const auto tell = [&] {
        printSkippedListLines(files, {lists[0].tally, lists[1].tally}, err);
    };
    // The skipped lines are reported in this case too, where an empty output would otherwise be
    // all the user sees.
    if (difference.changes.empty()) {
        tell();
        return 0;
    }
    // Written a block at a time, so that a stop is seen between blocks.
    std::string text;
    for (const EntryChange& change : difference.changes) {
        text += change.added ? "+ " : "- ";
        appendEntryText(text, change.caption, change.range);
        text += '\n';
        if (text.size() >= kBlockBytes) {
            // Earlier blocks may already be written when a stop is seen, so output cut short this
            // way lacks the Addresses line, and the status is 2 instead of 1.
            if (stopRequested(control)) {
                return 2;
            }
            out << text;
            text.clear();
        }
    }
    // Joins whatever is left of the last block, so the totals come out once, after all changes.
    text += "Addresses: " + std::to_string(difference.addressesBlocked) + " newly blocked, " +
            std::to_string(difference.addressesFreed) + " newly free\n";
    out << text;
    out.flush();
    tell();
    return 1;
}

}  // namespace quillmere
