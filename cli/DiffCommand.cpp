#include <optional>
#include <string>
#include <string_view>

#include "cli/RangeCommands.h"
#include "common/InputSource.h"
#include "core/ListDiff.h"
#include "core/ListScan.h"

namespace quillmere {
namespace {

constexpr std::string_view kDiffUsage =
    "Usage: quillmere-cli diff OLD NEW\n"
    "\n"
    "Compares two versions of a list as sets of entries: prints - caption:first-last for\n"
    "each entry only in OLD and + caption:first-last for each entry only in NEW, in address\n"
    "order, then the line \"Addresses: N newly blocked, M newly free\". Prints nothing when\n"
    "the lists hold the same entries. OLD or NEW may be - for standard input.\n"
    "\n"
    "  --threads N   use N threads (default: QUILLMERE_THREADS, else every core)\n"
    "\n"
    "Exit status, as diff(1): 0 the same, 1 different, 2 usage error or a file that could\n"
    "not be read.\n";

// The bytes of output gathered before they are written.
constexpr std::size_t kBlockBytes = 1 << 20;

}  // namespace

int runDiffCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                   RunControl* control) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        out << kDiffUsage;
        return 0;
    }
    if (!args.empty() && args[0] == "--") {
        args = args.subspan(1);
    } else {
        for (const std::string& arg : args) {
            if (arg.size() > 1 && arg[0] == '-') {
                err << "quillmere-cli: unknown option for diff: " << arg << "\n";
                return 2;
            }
        }
    }
    if (args.size() != 2) {
        err << "quillmere-cli: diff needs exactly two files, OLD and NEW\n" << kDiffUsage;
        return 2;
    }
    // OLD or NEW (or both) may be "-": standard input, read once.
    std::optional<StandardInput> standardInput;
    if (args[0] == "-" || args[1] == "-") {
        standardInput = readStandardInput(0, control);
    }
    ListScan lists[2];
    for (int i = 0; i < 2; ++i) {
        if (!scanListFile(args[i].c_str(), lists[i], standardInput ? &*standardInput : nullptr,
                          control)) {
            if (stopRequested(control)) {
                return 2;
            }
            err << args[i] << " : failed to read file\n";
            return 2;
        }
    }
    if (stopRequested(control)) {
        return 2;
    }
    const ListDifference difference = diffLists(lists[0], lists[1], control);
    if (stopRequested(control)) {
        return 2;
    }
    if (difference.changes.empty()) {
        return 0;
    }
    // Written a block at a time, so that a stop is seen between blocks.
    std::string text;
    for (const EntryChange& change : difference.changes) {
        text += change.added ? "+ " : "- ";
        appendEntryText(text, change.caption, change.range);
        text += '\n';
        if (text.size() >= kBlockBytes) {
            if (stopRequested(control)) {
                return 2;
            }
            out << text;
            text.clear();
        }
    }
    text += "Addresses: " + std::to_string(difference.addressesBlocked) + " newly blocked, " +
            std::to_string(difference.addressesFreed) + " newly free\n";
    out << text;
    out.flush();
    return 1;
}

}  // namespace quillmere
