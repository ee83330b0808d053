#include "cli/Cli.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/MapCommand.h"
#include "cli/Process.h"
#include "cli/Progress.h"
#include "cli/RangeCommands.h"
#include "common/InputSource.h"
#include "common/Narrow.h"
#include "common/ResultSink.h"
#include "common/Texts.h"
#include "common/Threads.h"
#include "common/Version.h"
#include "core/ExportJob.h"
#include "core/InputFormat.h"
#include "core/MergedWriters.h"
#include "core/OutputFormat.h"
#include "verify/VerifyJob.h"

namespace quillmere {
namespace {

constexpr std::string_view kUsage =
    "Usage:\n"
    "  quillmere-cli verify [--] FILE...\n"
    "  quillmere-cli export -o OUTPUT [EXPORT OPTIONS] [--] FILE...\n"
    "  quillmere-cli verify-export -o OUTPUT [EXPORT OPTIONS] [--] FILE...\n"
    "  quillmere-cli stats [--json] [--] FILE...\n"
    "  quillmere-cli lookup ADDRESS... -- FILE...\n"
    "  quillmere-cli diff OLD NEW\n"
    "  quillmere-cli map [-o FILE.png] [MAP OPTIONS] [--] FILE...\n"
    "  quillmere-cli --help | --version\n"
    "\n"
    "verify         check every line of every FILE and print the report\n"
    "export         merge the FILEs into OUTPUT and print the summary\n"
    "verify-export  verify, then export only if no file failed\n"
    "stats          count lines, entries, ranges and addresses of each FILE and in total\n"
    "lookup         print the entries of the FILEs that hold each ADDRESS\n"
    "diff           print the entries only in OLD (-) and only in NEW (+)\n"
    "map            draw the IPv4 space that the FILEs cover as a PNG picture\n"
    "(quillmere-cli COMMAND --help: stats, lookup, diff and map print their own usage;\n"
    "verify, export and verify-export this text)\n"
    "\n"
    "Export options (defaults as the window starts):\n"
    "  -o OUTPUT           the output list file\n"
    "  --no-sort-caption   do not sort by caption\n"
    "  --no-sort-address   do not sort by IP address\n"
    "  --keep-duplicates   do not remove duplicated IP addresses\n"
    "  --append            append to OUTPUT instead of overwriting it\n"
    "  --filter TEXT       keep only records whose caption holds the words of TEXT\n"
    "  --or                a caption needs only one of the words (default: all)\n"
    "  --exclude           drop the records that match the filter instead\n"
    "  --merge             join overlapping and adjacent ranges (the first record's caption)\n"
    "  --allow FILE        take the addresses of the list FILE out of the output (repeatable)\n"
    "  --output-format F   list (default), dat, cidr, range, nft or ipset\n"
    "  --set-name NAME     the set that nft and ipset output fill (default quillmere)\n"
    "\n"
    "Input options (verify, export and verify-export):\n"
    "  --input-format F    list (default), dat, cidr or auto\n"
    "  --strict            verify: also report lines with an address that export would skip\n"
    "  --progress          show a progress bar on standard error, also when it is no terminal\n"
    "  --no-progress       show none (default: one when standard error is a terminal that no\n"
    "                      report is streamed to and the run lasts more than a second)\n"
    "\n"
    "A FILE of - reads standard input (once); -o - writes the output to standard output and\n"
    "the report or summary to standard error. ./- names a file called -; the FILE of -o or\n"
    "--allow may not be -o, -h or start with two dashes (put ./ before such a name).\n"
    "\n"
    "Every command:\n"
    "  --threads N         use N threads, 1 for a single-threaded run (default: the\n"
    "                      QUILLMERE_THREADS variable, else every core); the results are\n"
    "                      the same for every N\n"
    "\n"
    "Map options (and --filter, --or, --exclude, --allow, --input-format as for export):\n"
    "  -o FILE.png         the picture file (default or -: stdout)\n"
    "  --size 4096|1024|256  the side in pixels: 4096 (the default) has one pixel per /24\n"
    "  --legend            frame the map with the /8 numbers, file names and counts\n"
    "  --diff OLD NEW      colour what became blocked and what became free from OLD to NEW\n"
    "\n"
    "Exit status: 0 success, 1 verification failure or export failure, 2 usage error.\n";

enum class Command { Verify, Export, VerifyExport };

struct Invocation {
    Command command = Command::Verify;
    ExportJobInput exportInput;
    VerifyOptions verifyOptions;
    std::optional<unsigned> threads;  // --threads
    ProgressMode progress = ProgressMode::Auto;
};

// Prints pane texts to a byte stream: CR LF becomes LF, also when a CR ends one text and its LF
// starts the next.
class StreamSink final : public ResultSink {
public:
    explicit StreamSink(std::ostream& out) : m_out(out) {}

    void clearResult() override {}
    void appendResult(std::u16string_view text) override { write(text); }
    void showResult(std::u16string_view text) override { write(text); }

    // Ends the current job's text with a line feed unless it ends with one already.
    void finishText() {
        flushCr();
        if (m_wroteText && !m_endsWithLineFeed) {
            m_out << '\n';
        }
        m_out.flush();
        m_wroteText = false;
        m_endsWithLineFeed = false;
    }

private:
    void flushCr() {
        if (m_pendingCr) {
            m_out << '\r';
            m_pendingCr = false;
            m_endsWithLineFeed = false;
        }
    }

    void write(std::u16string_view text) {
        if (text.empty()) {
            return;
        }
        // The report comes a line at a time: ASCII text, the common case, is narrowed in place
        // into a buffer that every call reuses.
        const bool ascii = std::all_of(text.begin(), text.end(),
                                       [](char16_t c) { return c < 0x80; });
        std::string decoded;
        if (!ascii) {
            decoded = toDisplayBytes(text);
        }
        m_bytes.clear();
        const auto put = [&](char c) {
            if (m_pendingCr) {
                m_pendingCr = false;
                if (c != '\n') {
                    m_bytes.push_back('\r');
                }
            }
            if (c == '\r') {
                m_pendingCr = true;
            } else {
                m_bytes.push_back(c);
            }
        };
        if (ascii) {
            for (const char16_t c : text) {
                put(static_cast<char>(c));
            }
        } else {
            for (const char c : decoded) {
                put(c);
            }
        }
        m_out.write(m_bytes.data(), static_cast<std::streamsize>(m_bytes.size()));
        m_wroteText = true;
        if (!m_bytes.empty()) {
            m_endsWithLineFeed = m_bytes.back() == '\n';
        }
    }

    std::ostream& m_out;
    bool m_pendingCr = false;
    bool m_wroteText = false;
    bool m_endsWithLineFeed = false;
    std::string m_bytes;  // the narrowed text of the current call
};

// The message for a thread count that `source` (the option or the variable) gave as `text`.
std::string badThreadCount(std::string_view source, std::string_view text) {
    return std::string(source) + " needs a number from 1 to " + std::to_string(kMaxThreads) +
           ": " + std::string(text);
}

// An argument that names an option rather than a file where a file is expected: -o, -h, or a
// long option.
bool looksLikeOption(std::string_view arg) {
    return arg == "-o" || arg == "-h" || arg.starts_with("--");
}

// Parses the arguments after the command. Returns the message of a usage error, if any.
std::optional<std::string> parseArguments(std::span<const std::string> args, Invocation& inv) {
    const bool exporting = inv.command != Command::Verify;
    ExportOptions& options = inv.exportInput.options;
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
        if (arg == "--threads") {
            if (i + 1 == args.size()) {
                return "option " + arg + " needs a value";
            }
            inv.threads = parseThreadCount(args[++i]);
            if (!inv.threads) {
                return badThreadCount("--threads", args[i]);
            }
            continue;
        }
        if (arg == "--input-format") {
            if (i + 1 == args.size()) {
                return "option " + arg + " needs a value";
            }
            const std::optional<InputFormat> format = inputFormatNamed(args[++i]);
            if (!format) {
                return "unknown input format: " + args[i];
            }
            inv.exportInput.inputOptions.format = *format;
            continue;
        }
        if (arg == "--strict" && inv.command != Command::Export) {
            inv.verifyOptions.strict = true;
            continue;
        }
        if (arg == "--progress" || arg == "--no-progress") {
            inv.progress = arg == "--progress" ? ProgressMode::Always : ProgressMode::Never;
            continue;
        }
        if (!exporting) {
            return "unknown option for verify: " + arg;
        }
        if (arg == "--output-format" || arg == "--set-name") {
            if (i + 1 == args.size()) {
                return "option " + arg + " needs a value";
            }
            const std::string& value = args[++i];
            if (arg == "--set-name") {
                if (!isValidSetName(value)) {
                    return "invalid set name: " + value;
                }
                inv.exportInput.output.setName = value;
            } else if (const std::optional<OutputFormat> format = outputFormatNamed(value)) {
                inv.exportInput.output.format = *format;
            } else {
                return "unknown output format: " + value;
            }
            continue;
        }
        if (arg == "-o" || arg == "--filter" || arg == "--allow") {
            if (i + 1 == args.size()) {
                return "option " + arg + " needs a value";
            }
            // "--allow -o out.txt" forgot the allow list; a file named so is ./NAME.
            if (arg != "--filter" && looksLikeOption(args[i + 1])) {
                return "option " + arg + " needs a file, not the option " + args[i + 1];
            }
            std::u16string value = fromNarrowBytes(args[++i]);
            if (arg == "-o") {
                inv.exportInput.outputPath = std::move(value);
            } else if (arg == "--allow") {
                inv.exportInput.allowPaths.push_back(std::move(value));
            } else {
                inv.exportInput.filterText = std::move(value);
            }
        } else if (arg == "--no-sort-caption") {
            options.sortByCaption = false;
        } else if (arg == "--no-sort-address") {
            options.sortByAddress = false;
        } else if (arg == "--keep-duplicates") {
            options.removeDuplicates = false;
        } else if (arg == "--append") {
            options.appendOutput = true;
        } else if (arg == "--or") {
            options.filterAnd = false;
        } else if (arg == "--exclude") {
            options.filterExclude = true;
        } else if (arg == "--merge") {
            options.mergeOverlaps = true;
        } else {
            return "unknown option: " + arg;
        }
    }
    for (; i < args.size(); ++i) {
        inv.exportInput.inputPaths.push_back(fromNarrowBytes(args[i]));
    }
    if (options.mergeOverlaps && !options.sortByAddress) {
        return "--merge needs the address sort: it cannot go with --no-sort-address";
    }
    return std::nullopt;
}

// The run's thread count: --threads first, then the variable, then every core the process may
// use. Null after a bad value of the variable, which is reported on `err`.
std::optional<unsigned> resolveThreadCount(std::optional<unsigned> option, std::ostream& err) {
    if (option) {
        return option;
    }
    if (const char* variable = std::getenv(kThreadsVariable);
        variable != nullptr && *variable != '\0') {
        const auto threads = parseThreadCount(variable);
        if (!threads) {
            err << "quillmere-cli: " << badThreadCount(kThreadsVariable, variable) << "\n";
        }
        return threads;
    }
    return availableCores();
}

// Takes every "--threads N" before a "--" out of a range command's arguments, which know no
// other use for the word.
std::optional<std::string> takeThreadsOption(std::vector<std::string>& args,
                                             std::optional<unsigned>& threads) {
    for (std::size_t i = 0; i < args.size() && args[i] != "--";) {
        if (args[i] != "--threads") {
            ++i;
            continue;
        }
        if (i + 1 == args.size()) {
            return "option --threads needs a value";
        }
        threads = parseThreadCount(args[i + 1]);
        if (!threads) {
            return badThreadCount("--threads", args[i + 1]);
        }
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    }
    return std::nullopt;
}

// `stats`, `lookup`, `diff` and `map`, each in a file of its own, inside the run's threads.
// Memory that runs out ends any of them with "out of memory" and 1, an output file as it was.
std::optional<int> runRangeCommand(std::span<const std::string> args, std::ostream& out,
                                   std::ostream& err, RunControl* control) {
    const std::string& name = args[0];
    if (name != "stats" && name != "lookup" && name != "diff" && name != "map") {
        return std::nullopt;
    }
    std::vector<std::string> rest(args.begin() + 1, args.end());
    std::optional<unsigned> option;
    if (const auto error = takeThreadsOption(rest, option)) {
        err << "quillmere-cli: " << *error << "\n";
        return 2;
    }
    const auto threadCount = resolveThreadCount(option, err);
    if (!threadCount) {
        return 2;
    }
    RunThreads threads(*threadCount);
    return threads.run([&]() -> int {
        try {
            if (name == "stats") {
                return runStatsCommand(rest, out, err, control);
            }
            if (name == "lookup") {
                StandardInputBuffer buffer(0, control);
                std::istream in(&buffer);
                return runLookupCommand(rest, in, out, err, control);
            }
            if (name == "diff") {
                return runDiffCommand(rest, out, err, control);
            }
            return runMapCommand(rest, out, err, control);
        } catch (const std::bad_alloc&) {
            out.flush();
            err << toDisplayBytes(kOutOfMemoryText) << "\n";
            return 1;
        }
    });
}

}  // namespace

int runCli(std::span<const std::string> args, std::ostream& out, std::ostream& err,
           RunControl* control, const CliStreams& streams) {
    if (args.empty()) {
        err << kUsage;
        return 2;
    }
    const std::string& first = args[0];
    if (first == "--help" || first == "-h") {
        out << kUsage;
        return 0;
    }
    if (first == "--version") {
        out << "quillmere-cli " << kProjectVersion << '\n';
        return 0;
    }
    if (const auto status = runRangeCommand(args, out, err, control)) {
        return *status;
    }
    Invocation inv;
    if (first == "verify") {
        inv.command = Command::Verify;
    } else if (first == "export") {
        inv.command = Command::Export;
    } else if (first == "verify-export") {
        inv.command = Command::VerifyExport;
    } else {
        err << "quillmere-cli: unknown command: " << first << "\n" << kUsage;
        return 2;
    }
    // "COMMAND --help", as the range commands take it; their usage is the whole text.
    if (args.size() > 1 && (args[1] == "--help" || args[1] == "-h")) {
        out << kUsage;
        return 0;
    }
    if (const auto error = parseArguments(args.subspan(1), inv)) {
        err << "quillmere-cli: " << *error << "\n";
        return 2;
    }
    // The input list is checked before the output path, as the window does.
    if (inv.exportInput.inputPaths.empty()) {
        err << toDisplayBytes(text(IDS_SELECT_INPUT)) << "\n";
        return 2;
    }
    if (inv.command != Command::Verify && inv.exportInput.outputPath.empty()) {
        err << toDisplayBytes(text(IDS_SELECT_OUTPUT)) << "\n";
        return 2;
    }

    const auto threadCount = resolveThreadCount(inv.threads, err);
    if (!threadCount) {
        return 2;
    }
    // The progress bar reads the jobs' counts also when the caller hands in no control.
    RunControl ownControl;
    if (control == nullptr) {
        control = &ownControl;
    }
    RunThreads threads(*threadCount);
    return threads.run([&]() -> int {
        // "-o -": the list goes to standard output, so the pane's text goes to standard error.
        inv.exportInput.outputToStandardOutput =
            inv.command != Command::Verify && inv.exportInput.outputPath == u"-";
        if (inv.exportInput.outputToStandardOutput) {
            out.flush();
        }
        StreamSink sink(inv.exportInput.outputToStandardOutput ? err : out);
        // Standard input is read once, before any job, when a FILE is "-": both jobs of
        // verify-export, and every "-", read the same bytes.
        std::optional<StandardInput> standardInput;
        const auto readOnce = [&](const std::vector<std::u16string>& paths) {
            for (const std::u16string& path : paths) {
                if (path == u"-" && !standardInput) {
                    standardInput = readStandardInput(0, control);
                    inv.exportInput.inputOptions.standardInput = &*standardInput;
                }
            }
        };
        ProgressSettings progress{inv.progress, streams.errIsTerminal, streams.errWidth};
        // A report written while the run goes, on the terminal: with "-o -" on standard error
        // beside the bar; a verification's on standard output.
        progress.reportOnTerminal = inv.exportInput.outputToStandardOutput
                                        ? streams.errIsTerminal
                                        : inv.command != Command::Export && streams.outIsTerminal;
        if (inv.command == Command::VerifyExport) {
            // The export reads the inputs again; it adds them to the total only when it begins.
            progress.expectedTotal = 2 * inputSizeTotal(inv.exportInput.inputPaths);
        }
        try {
            readOnce(inv.exportInput.inputPaths);
            readOnce(inv.exportInput.allowPaths);  // --allow -: an allow list on standard input
            inv.verifyOptions.input = inv.exportInput.inputOptions;
            const ProgressBar bar(*control, err, progress);
            if (inv.command != Command::Export) {
                const bool passed =
                    runVerifyJob(inv.exportInput.inputPaths, inv.verifyOptions, sink, control);
                sink.finishText();
                if (!passed) {
                    return 1;
                }
                if (inv.command == Command::Verify) {
                    return 0;
                }
            }
            const bool exported = runExportJob(inv.exportInput, sink, control);
            sink.finishText();
            return exported ? 0 : 1;
        } catch (const std::bad_alloc&) {
            sink.finishText();
            err << toDisplayBytes(kOutOfMemoryText) << "\n";
            return 1;
        }
    });
}

int stdoutFailureStatus(std::span<const std::string> args) {
    return !args.empty() && (args[0] == "diff" || args[0] == "lookup") ? 2 : 1;
}

}  // namespace quillmere
