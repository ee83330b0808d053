#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Notices.h"
#include "cli/Options.h"
#include "cli/RangeCommands.h"
#include "cli/ReadFailure.h"
#include "common/InputSource.h"
#include "core/ListDiff.h"
#include "core/ListScan.h"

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

}  // namespace

int runDiffCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    ParsedArguments parsed;
    if (const auto error = parseArguments(CliCommand::Diff, args, parsed)) {
        printUsageError(err, *error);
        return 2;
    }
    const std::string usage = std::string(kDiffUsage) + optionLines(CliCommand::Diff) +
                              std::string(kDiffExitStatus);
    if (parsed.help) {
        out << usage;
        return 0;
    }
    // --threads is the caller's (cli/Cli.cpp).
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
    if (files[0] == "-" || files[1] == "-") {
        standardInput.emplace(0, files[0] == "-" && files[1] == "-");
    }
    ListScan lists[2];
    for (int i = 0; i < 2; ++i) {
        ReadError error;
        if (!scanListFile(files[i].c_str(), lists[i], standardInput ? &*standardInput : nullptr,
                          &error)) {
            err << files[i] << " : failed to read file\n";
            printReadFailure(err, files[i], error);
            return 2;
        }
    }
    const ListDifference difference = diffLists(lists[0], lists[1]);
    // Two lists in another format are no two empty lists without a word.
    const auto tell = [&] {
        printSkippedListLines(files, {lists[0].tally, lists[1].tally}, err);
    };
    if (difference.changes.empty()) {
        tell();
        return 0;
    }
    std::string text;
    for (const EntryChange& change : difference.changes) {
        text += change.added ? "+ " : "- ";
        text += entryText(change.caption, change.range);
        text += '\n';
    }
    text += "Addresses: " + std::to_string(difference.addressesBlocked) + " newly blocked, " +
            std::to_string(difference.addressesFreed) + " newly free\n";
    out << text;
    out.flush();
    tell();
    return 1;
}

}  // namespace quillmere
