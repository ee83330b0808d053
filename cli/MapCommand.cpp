#include "cli/MapCommand.h"

#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "common/InputSource.h"
#include "common/Narrow.h"
#include "common/Texts.h"
#include "core/AddressMap.h"
#include "core/AddressMapJob.h"
#include "core/InputFormat.h"
#include "core/PngFile.h"

namespace quillmere {
namespace {

constexpr std::string_view kMapUsage =
    "Usage: quillmere-cli map [-o FILE.png] [MAP OPTIONS] [--] FILE...\n"
    "       quillmere-cli map [-o FILE.png] [MAP OPTIONS] --diff OLD NEW\n"
    "\n"
    "Draws the IPv4 space on a Hilbert curve: at the side 4096 each pixel is one /24, every /8\n"
    "a square of 256 x 256 pixels (0/8 at the top left, 255/8 at the top right), and each pixel\n"
    "as grey as the share of its addresses that the FILEs block (black: none, white: all). With\n"
    "-o the counts of each FILE are printed on standard output.\n"
    "\n"
    "  -o FILE.png         the picture file (default or -: stdout)\n"
    "  --size 4096|1024|256  the side in pixels; 1024 and 256 average 4 x 4 and 16 x 16 /24s\n"
    "  --legend            frame the map with the /8 numbers, file names and counts\n"
    "  --diff OLD NEW      red what became blocked, blue what became free, grey what stayed\n"
    "  --filter TEXT, --or, --exclude, --allow FILE, --input-format F   as for export\n"
    "  --threads N         use N threads (default: QUILLMERE_THREADS, else every core)\n"
    "\n"
    "Exit status: 0 success, 1 a file could not be read or written, 2 usage error.\n";

struct MapInvocation {
    AddressMapInput load;
    MapPictureOptions picture;
    bool diff = false;
    bool help = false;
    std::optional<std::string> outputPath;  // nothing or "-": stdout
};

std::optional<std::string> parseMapArguments(std::span<const std::string> args,
                                             MapInvocation& inv) {
    std::size_t i = 0;
    std::vector<std::u16string> diffPaths;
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
            inv.help = true;
            return std::nullopt;
        }
        const bool takesValue = arg == "-o" || arg == "--filter" || arg == "--size" ||
                                arg == "--allow" || arg == "--input-format";
        if (takesValue && i + 1 == args.size()) {
            return "option " + arg + " needs a value";
        }
        // "--allow -o x.png" forgot the allow list, as for export.
        const std::string_view next = takesValue ? args[i + 1] : std::string_view();
        if ((arg == "-o" || arg == "--allow") &&
            (next == "-o" || next == "-h" || next.starts_with("--"))) {
            return "option " + arg + " needs a file, not the option " + args[i + 1];
        }
        if (arg == "-o") {
            inv.outputPath = args[++i];
        } else if (arg == "--filter") {
            inv.load.filterText = fromNarrowBytes(args[++i]);
        } else if (arg == "--allow") {
            inv.load.allowPaths.push_back(fromNarrowBytes(args[++i]));
        } else if (arg == "--input-format") {
            const std::optional<InputFormat> format = inputFormatNamed(args[++i]);
            if (!format) {
                return "unknown input format: " + args[i];
            }
            inv.load.inputOptions.format = *format;
        } else if (arg == "--size") {
            const std::string& value = args[++i];
            const std::uint32_t size = value == "4096"   ? 4096
                                       : value == "1024" ? 1024
                                       : value == "256"  ? 256
                                                         : 0;
            if (!isMapSize(size)) {
                return "--size must be 4096, 1024 or 256, not " + value;
            }
            inv.picture.size = size;
        } else if (arg == "--legend") {
            inv.picture.legend = true;
        } else if (arg == "--diff") {
            if (i + 2 >= args.size()) {
                return "option --diff needs OLD and NEW";
            }
            inv.diff = true;
            diffPaths.push_back(fromNarrowBytes(args[++i]));
            diffPaths.push_back(fromNarrowBytes(args[++i]));
        } else if (arg == "--or") {
            inv.load.options.filterAnd = false;
        } else if (arg == "--exclude") {
            inv.load.options.filterExclude = true;
        } else {
            return "unknown option for map: " + arg;
        }
    }
    if (inv.diff) {
        if (i < args.size()) {
            return "--diff takes OLD and NEW, and no other FILE";
        }
        inv.load.inputPaths = std::move(diffPaths);
        return std::nullopt;
    }
    for (; i < args.size(); ++i) {
        inv.load.inputPaths.push_back(fromNarrowBytes(args[i]));
    }
    return std::nullopt;
}

// Loads the inputs; prints the failure and returns nothing when a file cannot be read (and,
// printing nothing, at a stop).
std::optional<AddressMapData> load(const AddressMapInput& input, std::ostream& err,
                                   RunControl* control) {
    MapLoadResult result = loadAddressMap(input, control);
    if (result.status == MapLoadStatus::ReadFailed) {
        err << toDisplayBytes(result.failedPath) << toDisplayBytes(text(IDS_READ_FAILED)) << "\n";
        return std::nullopt;
    }
    if (result.status == MapLoadStatus::Stopped) {
        return std::nullopt;
    }
    return std::move(result.data);
}

int drawAndWrite(const MapInvocation& inv, std::ostream& out, std::ostream& err,
                 RunControl* control) {
    const std::vector<std::u16string>& paths = inv.load.inputPaths;
    MapImage image;
    std::vector<LegendLine> lines;
    if (inv.diff) {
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
        image = diffPicture(paths[0], *before, paths[1], *after, inv.picture);
        lines = diffSummaryLines(paths[0], *before, paths[1], *after);
    } else {
        const std::optional<AddressMapData> data = load(inv.load, err, control);
        if (!data) {
            return 1;
        }
        image = mapPicture(paths, *data, blockCoverage(data->merged), inv.picture);
        lines = summaryLines(paths, *data);
    }

    if (stopRequested(control)) {
        return 1;
    }
    const std::optional<std::string> png = encodePng(image, control);
    if (stopRequested(control)) {
        return 1;
    }
    const bool toStdout = !inv.outputPath || *inv.outputPath == "-";
    if (toStdout) {
        if (png) {
            out.write(png->data(), static_cast<std::streamsize>(png->size()));
            out.flush();
        }
        if (!png || !out) {
            err << "-" << toDisplayBytes(text(IDS_WRITE_FAILED)) << "\n";
            return 1;
        }
        return 0;
    }
    if (!png || !writeWholeFile(inv.outputPath->c_str(), *png, control)) {
        if (stopRequested(control)) {
            return 1;
        }
        err << *inv.outputPath << toDisplayBytes(text(IDS_WRITE_FAILED)) << "\n";
        return 1;
    }
    for (const LegendLine& line : lines) {
        out << line.text << "\n";
    }
    out.flush();
    return 0;
}

}  // namespace

int runMapCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                  RunControl* control) {
    MapInvocation inv;
    if (const auto error = parseMapArguments(args, inv)) {
        err << "quillmere-cli: " << *error << "\n";
        return 2;
    }
    if (inv.help) {
        out << kMapUsage;
        return 0;
    }
    if (inv.load.inputPaths.empty()) {
        err << toDisplayBytes(text(IDS_SELECT_INPUT)) << "\n";
        return 2;
    }
    if (inv.outputPath && inv.outputPath->empty()) {
        err << toDisplayBytes(text(IDS_SELECT_OUTPUT)) << "\n";
        return 2;
    }
    try {
        // Standard input is read once, when a FILE is "-": every "-" reads the same bytes.
        // "--allow -" reads it too, as in the export.
        std::optional<StandardInput> standardInput;
        for (const auto* paths : {&inv.load.inputPaths, &inv.load.allowPaths}) {
            for (const std::u16string& path : *paths) {
                if (path == u"-" && !standardInput) {
                    standardInput = readStandardInput(0, control);
                    inv.load.inputOptions.standardInput = &*standardInput;
                }
            }
        }
        return drawAndWrite(inv, out, err, control);
    } catch (const std::bad_alloc&) {
        err << toDisplayBytes(kOutOfMemoryText) << "\n";
        return 1;
    }
}

}  // namespace quillmere
