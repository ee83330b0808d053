/*
 * Turns the parsed arguments of the map command into a PNG picture of the IPv4 addresses that the
 * lists block. The arguments become one MapInvocation, which is checked as far as that needs no
 * file and then handed on to be loaded, drawn, encoded and written, in that order. Usage errors
 * end the run with 2 before a list is opened; a failure or a stop request after that gives 1.
 * Notices of skipped lines come last, once the picture is out.
 */
#include "cli/MapCommand.h"

#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/Notices.h"
#include "cli/Options.h"
#include "cli/ReadFailure.h"
#include "common/InputSource.h"
#include "common/Narrow.h"
#include "common/Texts.h"
#include "core/map/AddressMap.h"
#include "core/map/AddressMapJob.h"
#include "core/formats/InputFormat.h"
#include "core/map/PngFile.h"

namespace quillmere {
namespace {

constexpr std::string_view kMapUsage =
    "Usage: quillmere-cli map [-o FILE.png] [OPTION]... [--] FILE...\n"
    "       quillmere-cli map [-o FILE.png] [OPTION]... --diff OLD NEW\n"
    "\n"
    "Draws the IPv4 space on a Hilbert curve: at the side 4096 each pixel is one /24, every /8\n"
    "a square of 256 x 256 pixels (0/8 at the top left, 255/8 at the top right), and each pixel\n"
    "as grey as the share of its addresses that the FILEs block (black: none, white: all). With\n"
    "-o the counts of each FILE are printed on standard output.\n"
    "\n"
    "Options:\n";
// Printed after the lines that optionLines builds from the option table, so a new option of map
// gets its help there; the leading line feed leaves a blank line between the two.
constexpr std::string_view kMapExitStatus =
    "\n"
    "Exit status: 0 success, 1 a file could not be read or written, 2 usage error.\n";

// Filled by applyMapOptions. runMapCommand later stores in load a pointer to a reader that lives
// only inside its try block, so nothing may load from this struct after that block.
struct MapInvocation {
    AddressMapInput load;
    MapPictureOptions picture;
    bool diff = false;
    bool help = false;
    bool quiet = false;  // no counts on standard output
    std::optional<std::string> outputPath;  // nothing or "-": stdout
};

// Returns the usage error, or nothing when inv is ready. Help returns before the other checks, so
// map --help needs no FILE.
std::optional<std::string> applyMapOptions(const ParsedArguments& parsed, MapInvocation& inv) {
    inv.help = parsed.help;
    if (inv.help) {
        return std::nullopt;
    }
    // Read only for its check: familyOption refuses all but IPv4 for map, so the value is not
    // kept.
    AddressFamily family = AddressFamily::V4;
    if (auto error = familyOption(CliCommand::Map, parsed, family)) {
        return error;
    }
    for (const GivenOption& option : parsed.options) {
        std::optional<std::string> error;
        if (applyListOption(option, inv.load, error)) {
            if (error) {
                return error;
            }
            continue;
        }
        const std::string& value = option.value;
        switch (option.id) {
        case OptionId::Output: inv.outputPath = value; break;
        case OptionId::Size: {
            // Compared as text, so 04096 is no size: like other unlisted words it becomes 0 and
            // goes to the check below.
            const std::uint32_t size = value == "4096"   ? 4096
                                       : value == "1024" ? 1024
                                       : value == "256"  ? 256
                                                         : 0;
            if (!isMapSize(size)) {
                return "--size must be 4096, 1024 or 256, not " + value;
            }
            inv.picture.size = size;
            break;
        }
        case OptionId::Legend: inv.picture.legend = true; break;
        case OptionId::Diff: inv.diff = true; break;
        case OptionId::Quiet: inv.quiet = true; break;
        default: break;  // --threads is the caller's (cli/Cli.cpp)
        }
    }
    // The two checks leave exactly two operands, which drawAndWrite relies on when it takes
    // paths[0] and paths[1].
    if (inv.diff && parsed.operands.size() < 2) {
        return "option --diff needs OLD and NEW";
    }
    if (inv.diff && parsed.operands.size() > 2) {
        return "--diff takes OLD and NEW, and no other FILE";
    }
    for (const std::string& operand : parsed.operands) {
        inv.load.inputPaths.push_back(fromNarrowBytes(operand));
    }
    return std::nullopt;
}

// Loads the inputs; prints the failure and returns nothing when a file cannot be read (and,
// printing nothing, at a stop).
std::optional<AddressMapData> load(const AddressMapInput& input, std::ostream& err,
                                   RunControl* control) {
    MapLoadResult result = loadAddressMap(input, control);
    if (result.status == ReadStatus::OpenFailed || result.status == ReadStatus::ReadFailed) {
        err << toDisplayBytes(result.failedPath) << toDisplayBytes(text(IDS_READ_FAILED)) << "\n";
        printReadFailure(err, toDisplayBytes(result.failedPath), result.failedReason);
        return std::nullopt;
    }
    if (result.status == ReadStatus::Stopped) {
        return std::nullopt;
    }
    // The member has to be moved by hand; a plain return would copy the map data.
    return std::move(result.data);
}

int drawAndWrite(const MapInvocation& inv, std::ostream& out, std::ostream& err,
                 RunControl* control) {
    const std::vector<std::u16string>& paths = inv.load.inputPaths;
    MapImage image;
    std::vector<LegendLine> lines;
    // Told on standard error once the picture is written (cli/Notices.h).
    std::vector<LineTally> tallies;
    if (inv.diff) {
        // A copy of the whole input gives OLD and NEW the same options and allow lists, so the
        // picture shows changes of the lists alone. Each load has one path, hence files[0] below.
        AddressMapInput one = inv.load;
        one.inputPaths = {paths[0]};
        const std::optional<AddressMapData> before = load(one, err, control);
        if (!before) {
            return 1;
        }
        one.inputPaths = {paths[1]};
        const std::optional<AddressMapData> after = load(one, err, control);
        if (!after) {
            return 1;
        }
        tallies = {before->files[0].lines, after->files[0].lines};
        image = diffPicture(paths[0], *before, paths[1], *after, inv.picture, control);
        lines = diffSummaryLines(paths[0], *before, paths[1], *after);
    } else {
        const std::optional<AddressMapData> data = load(inv.load, err, control);
        if (!data) {
            return 1;
        }
        for (const MapFileCounts& file : data->files) {
            tallies.push_back(file.lines);
        }
        image = mapPicture(paths, *data, blockCoverage(data->merged), inv.picture, control);
        lines = summaryLines(paths, *data);
    }

    // A stop may have cut the drawing short, and such an image must not be encoded or written.
    if (stopRequested(control)) {
        return 1;
    }
    const std::optional<std::string> png = encodePng(image, control);
    // Asked before png is looked at, or a stop during the encoding could be reported as a write
    // failure.
    if (stopRequested(control)) {
        return 1;
    }
    const bool toStdout = !inv.outputPath || *inv.outputPath == "-";
    if (toStdout) {
        if (png) {
            out.write(png->data(), static_cast<std::streamsize>(png->size()));
            // Flushed before out is tested, since a full disk may show only when the buffered
            // bytes leave.
            out.flush();
        }
        if (!png || !out) {
            err << "-" << toDisplayBytes(text(IDS_WRITE_FAILED)) << "\n";
            return 1;
        }
        printSkippedLines(paths, tallies, inv.load.inputOptions.format, err);
        return 0;
    }
    // Stays 0 when the encoding failed, because writeWholeFile is then not called; the line with
    // the system's reason is left out in that case.
    int writeError = 0;
    if (!png || !writeWholeFile(inv.outputPath->c_str(), *png, control, &writeError)) {
        if (stopRequested(control)) {
            return 1;
        }
        err << *inv.outputPath << toDisplayBytes(text(IDS_WRITE_FAILED)) << "\n";
        if (writeError != 0) {
            err << "quillmere-cli: " << *inv.outputPath << ": " << std::strerror(writeError)
                << "\n";
        }
        return 1;
    }
    // Reached only after the file is written, so no counts appear for a picture that failed.
    for (const LegendLine& line : lines) {
        if (!inv.quiet) {
            out << line.text << "\n";
        }
    }
    out.flush();
    printSkippedLines(paths, tallies, inv.load.inputOptions.format, err);
    return 0;
}

}  // namespace

int runMapCommand(const ParsedArguments& parsed, std::ostream& out, std::ostream& err,
                  bool outIsTerminal, RunControl* control) {
    MapInvocation inv;
    if (const auto error = applyMapOptions(parsed, inv)) {
        printUsageError(err, *error);
        return 2;
    }
    if (inv.help) {
        out << kMapUsage << optionLines(CliCommand::Map) << kMapExitStatus;
        return 0;
    }
    if (inv.load.inputPaths.empty()) {
        err << "quillmere-cli: " << toDisplayBytes(text(IDS_SELECT_INPUT)) << "\n";
        return 2;
    }
    // An empty value after -o is not the same as no -o, so it is refused instead of falling back
    // to standard output.
    if (inv.outputPath && inv.outputPath->empty()) {
        err << "quillmere-cli: " << toDisplayBytes(text(IDS_SELECT_OUTPUT)) << "\n";
        return 2;
    }
    if (outIsTerminal && (!inv.outputPath || *inv.outputPath == "-")) {
        printUsageError(err, "the PNG picture is not written to a terminal: give -o FILE.png, "
                             "or send standard output to a file or a pipe");
        return 2;
    }
    try {
        // A FILE of "-" reads standard input as a stream; every "-" reads the same bytes.
        std::optional<StandardInput> standardInput;
        // Allow lists count too, since they read the same stream: map --allow - - gives 2, and the
        // reader is told of more than one use.
        const auto dashes = std::count(inv.load.inputPaths.begin(), inv.load.inputPaths.end(),
                                       u"-") +
                            std::count(inv.load.allowPaths.begin(), inv.load.allowPaths.end(), u"-");
        if (dashes > 0) {
            standardInput.emplace(0, dashes > 1, control);
            inv.load.inputOptions.standardInput = &*standardInput;
        }
        return drawAndWrite(inv, out, err, control);
    } catch (const std::bad_alloc&) {
        err << toDisplayBytes(kOutOfMemoryText) << "\n";
        return 1;
    }
}

}  // namespace quillmere
