/*
 * Turns the arguments of one command line into work and an exit status. runCli answers help and
 * version itself, sends the commands other than verify, export and verify-export to
 * runRangeCommand, and for these three fills an Invocation through applyOptions before an input is
 * read. The jobs then run inside RunThreads and report through a ResultSink: a verification
 * straight to StreamSink, an export first to HeldText, which is replayed into that StreamSink.
 * StreamSink also fills the JobSummary that finishSummary completes after the run. Usage errors
 * give 2, failed runs 1.
 */
#include "cli/Cli.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/FindingDetails.h"
#include "cli/JobSummary.h"
#include "cli/MapCommand.h"
#include "cli/Notices.h"
#include "cli/Options.h"
#include "cli/Process.h"
#include "cli/Progress.h"
#include "cli/ReadFailure.h"
#include "cli/RangeCommands.h"
#include "common/InputSource.h"
#include "common/Narrow.h"
#include "common/ResultSink.h"
#include "common/Texts.h"
#include "common/Threads.h"
#include "common/Version.h"
#include "core/Export6.h"
#include "core/ExportJob.h"
#include "core/formats/InputFormat.h"
#include "core/ListScan.h"
#include "core/output/MergedWriters.h"
#include "core/output/OutputEncoding.h"
#include "core/output/OutputFormat.h"
#include "verify/VerifyJob.h"

namespace quillmere {
namespace {

// Written by hand: an option added to applyOptions does not show up here by itself, whereas the
// help of a single job command takes its option list from optionLines(). Goes to standard output
// for --help, and to the error stream when there is no command or an unknown one.
constexpr std::string_view kUsage =
    "Usage:\n"
    "  quillmere-cli verify [OPTION]... [--] FILE...\n"
    "  quillmere-cli export -o OUTPUT [EXPORT OPTIONS] [--] FILE...\n"
    "  quillmere-cli verify-export -o OUTPUT [EXPORT OPTIONS] [--] FILE...\n"
    "  quillmere-cli stats [--json] [--] FILE...\n"
    "  quillmere-cli lookup [OPTION]... ADDRESS... -- FILE...\n"
    "  quillmere-cli diff [OPTION]... OLD NEW\n"
    "  quillmere-cli map [-o FILE.png] [MAP OPTIONS] [--] FILE...\n"
    "  quillmere-cli sync [SYNC OPTIONS] [CONFIG]\n"
    "  quillmere-cli --help | -h | --version | -V\n"
    "\n"
    "verify         check every line of every FILE and print the report\n"
    "export         merge the FILEs into OUTPUT and print the summary\n"
    "verify-export  verify, then export only if no file failed\n"
    "stats          count lines, entries, ranges and addresses of each FILE and in total\n"
    "lookup         print the entries of the FILEs that hold each ADDRESS\n"
    "diff           print the entries only in OLD (-) and only in NEW (+)\n"
    "map            draw the IPv4 space that the FILEs cover as a PNG picture\n"
    "sync           fetch, check and merge the lists a configuration names into firewall\n"
    "               sets and files\n"
    "(quillmere-cli COMMAND --help prints the command's own usage with all its options)\n"
    "\n"
    "Options and FILEs may come in any order; -- ends the options (a FILE after it may start\n"
    "with -). A value follows its option as the next argument or joined to it: --filter=TEXT,\n"
    "or a short option's value right after its letter.\n"
    "\n"
    "Export options (defaults as the window starts):\n"
    "  -o, --output OUTPUT the output list file\n"
    "  --no-sort-caption   do not sort by caption\n"
    "  --no-sort-address   do not sort by IP address\n"
    "  --keep-duplicates   do not remove duplicated IP addresses\n"
    "  --append            append to OUTPUT instead of overwriting it\n"
    "  --filter TEXT       keep only records whose caption holds the words of TEXT\n"
    "  --or                a caption needs only one of the words (default: all)\n"
    "  --exclude           drop the records that match the filter instead\n"
    "  --word              the filter's words match whole words of the caption only\n"
    "  --merge             join overlapping and adjacent ranges (the first record's caption)\n"
    "  --allow FILE        take the addresses of the list FILE out of the output (repeatable)\n"
    "  --allow-format F    how the --allow lists are read: auto (default), list, dat or cidr\n"
    "  --output-format F   list (default), dat, cidr, range, nft or ipset\n"
    "  --set-name NAME     the set that nft and ipset output fill (default quillmere)\n"
    "  --table NAME        nft: the table that holds the set (default quillmere)\n"
    "  --family inet|ip|ip6|bridge|netdev  nft: the table's family (default inet)\n"
    "  --nft-rule drop|reject  nft: add the chain input with a rule that drops (or rejects)\n"
    "                      the packets whose source the set holds\n"
    "  --line-ending crlf|lf  the line ends of the list and dat outputs (default crlf)\n"
    "  --compress gzip|xz|zstd|bzip2  compress the output\n"
    "  --allow-empty       write an nft or ipset output that holds no element (default:\n"
    "                      refused, exit status 1, the output left as it was)\n"
    "\n"
    "Input options (verify, export and verify-export):\n"
    "  --input-format F    list (default), dat, cidr or auto\n"
    "  --strict            verify: also report lines with an address that export would skip\n"
    "  --show              verify: below each file's report, each finding's line text, the line\n"
    "                      export writes of a repairable one, and the totals by kind\n"
    "  -q, --quiet         print no report or summary when the run succeeds (a failed run's\n"
    "                      text goes to standard error)\n"
    "  --json              print one JSON object instead of the report or summary\n"
    "  --summary-file FILE also write that JSON object to FILE\n"
    "  --progress          show a progress bar on standard error, also when it is no terminal\n"
    "  --no-progress       show none (default: one when standard error is a terminal that no\n"
    "                      report is streamed to and the run lasts more than a second)\n"
    "\n"
    "A FILE of - reads standard input (once); -o - writes the output to standard output and\n"
    "the report or summary to standard error. ./- names a file called -; the FILE of -o or\n"
    "--allow may not be written as an option (-o, -q, --merge): put ./ before such a name.\n"
    "\n"
    "Every command:\n"
    "  --family 4|6|all    the addresses the run takes: IPv4 (4, the default), IPv6 (6) or\n"
    "                      both (all); so far verify, export and lookup read 6 and all,\n"
    "                      stats and diff 6, and map is IPv4 only\n"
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

// The head and the tail of each job command's own usage; optionLines() lists its options.
constexpr std::string_view kVerifyUsage =
    "Usage: quillmere-cli verify [OPTION]... [--] FILE...\n"
    "\n"
    "Checks every line of every list FILE and prints the report: each FILE with \" : no\n"
    "error\", or \" : following error was found\" and a line per finding, or \" : failed to\n"
    "read file\". A FILE of - reads standard input.\n";
constexpr std::string_view kExportUsage =
    "Usage: quillmere-cli export -o OUTPUT [OPTION]... [--] FILE...\n"
    "\n"
    "Reads the list FILEs, filters, sorts and cleans their entries as the options say, writes\n"
    "them to OUTPUT and prints the summary. A FILE of - reads standard input.\n";
constexpr std::string_view kVerifyExportUsage =
    "Usage: quillmere-cli verify-export -o OUTPUT [OPTION]... [--] FILE...\n"
    "\n"
    "Verifies the FILEs as verify does and, only when no file failed, exports them as export\n"
    "does.\n";
// Closes the help of the three job commands, after their option lists, so the head texts above
// must not end with an exit status of their own.
constexpr std::string_view kJobExitStatus =
    "\n"
    "Exit status: 0 success, 1 verification failure or export failure, 2 usage error.\n";

// The three commands that share applyOptions and the job path of runCli. Other commands have left
// for runRangeCommand before a value of this type is made, which is why the conversions to and
// from CliCommand can treat VerifyExport as the remaining case.
enum class Command { Verify, Export, VerifyExport };

// What applyOptions gathers from the arguments. The member defaults are what a run without the
// option gets, so an option that is not given needs no code.
struct Invocation {
    Command command = Command::Verify;
    // Serves verify as well: the input paths, the input options and the address family are
    // collected here for each job command. The family is copied to verifyOptions at the end of
    // parsing, the input options only once the run has set up standard input.
    ExportJobInput exportInput;
    VerifyOptions verifyOptions;
    // Empty means that the option was not given, and resolveThreadCount then looks at the
    // environment variable and the cores.
    std::optional<unsigned> threads;  // --threads
    ProgressMode progress = ProgressMode::Auto;
    bool quiet = false;  // --quiet
    bool json = false;   // --json
    bool show = false;   // --show
    std::optional<std::string> summaryFile;  // --summary-file
};

// Prints pane texts to a byte stream: CR LF becomes LF, also when a CR ends one text and its LF
// starts the next.
class StreamSink final : public ResultSink {
public:
    // The pane's text on `out`; why an input could not be read on `err`. The jobs' counts go to
    // `summary` when it is not null.
    StreamSink(std::ostream& out, std::ostream& err, JobSummary* summary = nullptr)
        : m_out(out), m_err(err), m_summary(summary) {}

    // --show: the details of each file's findings below its report, read in `format`.
    void showFindings(InputFormat format) { m_show = format; }

    // Findings are gathered one by one and used when fileVerified arrives for their file, so the
    // job has to report a file's findings before it reports the file. Without --show nothing is
    // stored, which keeps a report of a million findings from filling memory here.
    void findingReported(std::int64_t line, FindingKind kind) override {
        if (m_show) {
            m_findings.push_back({line, kind});
        }
    }
    // The files are verified and reported in the order given.
    void fileVerified(std::u16string_view path, const VerifiedFile& counts) override {
        // Files are matched by position and not by path: the n-th call fills the n-th entry, which
        // runCli made from the n-th input. A file named twice thus gets two separate results. The
        // bound keeps a surplus call from writing past the entries.
        if (m_summary != nullptr && m_verified < m_summary->files.size()) {
            m_summary->files[m_verified++].verified = counts;
        }
        // The details go to the stream past write(), so a carriage return still held back must go
        // out first, and the two flags that write() would keep are set by hand. A file that could
        // not be read has no lines to show.
        if (m_show && counts.read) {
            flushCr();
            const std::string details = findingDetails(toDisplayBytes(path), *m_show, m_findings);
            m_out << details;
            m_wroteText = true;
            m_endsWithLineFeed = true;
        }
        // Done also when nothing was shown: findings left over from this file would otherwise
        // appear below the next one.
        m_findings.clear();
    }
    // That these counts are present matters as much as their values: finishSummary takes them as
    // the sign that a failed run had got as far as its export.
    void exportSummarized(const ExportCounts& counts) override {
        if (m_summary != nullptr) {
            m_summary->exported = counts;
        }
    }

    // A byte stream cannot take back what it has printed, so clearing does nothing and showResult
    // adds to the text where a pane would replace it.
    void clearResult() override {}
    void appendResult(std::u16string_view text) override { write(text); }
    void showResult(std::u16string_view text) override { write(text); }
    // The reason goes below the text's line: the line feed that finishText would add comes
    // first (the same bytes on `out`), so that the two read in order where they share a terminal.
    void readFailed(std::u16string_view path, const ReadError& error) override {
        // Marking the text as ended here keeps finishText from adding a second line feed later.
        // While a carriage return is held back nothing is added, since its line feed may still
        // come with the next text.
        if (m_wroteText && !m_endsWithLineFeed && !m_pendingCr) {
            m_out << '\n';
            m_endsWithLineFeed = true;
        }
        // The two streams have separate buffers. Without this flush the reason could reach a
        // shared terminal before the report line it belongs to.
        m_out.flush();
        printReadFailure(m_err, toDisplayBytes(path), error);
    }
    // The same for the output; nothing more when the reason is not known.
    void writeFailed(std::u16string_view path, int code) override {
        if (code != 0) {
            readFailed(path, systemReadError(code));
        }
    }

    // Ends the current job's text with a line feed unless it ends with one already.
    void finishText() {
        // A carriage return at the very end has no line feed to wait for any more and is written
        // as it is. So the text "abc" CR comes out as "abc" CR LF, the line feed being added
        // below, while "abc" CR LF comes out as "abc" LF with nothing added.
        flushCr();
        if (m_wroteText && !m_endsWithLineFeed) {
            m_out << '\n';
        }
        m_out.flush();
        // Starts the next job's text afresh. After the reset a second call writes nothing, so an
        // export without text adds no empty line below the verification's report, and the
        // out-of-memory path of runCli may call this again.
        m_wroteText = false;
        m_endsWithLineFeed = false;
    }

private:
    // Writes a held carriage return as a byte of its own. The text then no longer ends with a line
    // feed, even if the byte before was one.
    void flushCr() {
        if (m_pendingCr) {
            m_out << '\r';
            m_pendingCr = false;
            m_endsWithLineFeed = false;
        }
    }

    // Removes the carriage return of each CR LF by holding back a CR until the next character is
    // known, which may come in a later call: "a" CR followed by LF "b" in the next text gives "a",
    // then LF "b". The bytes are collected in m_bytes and written in one go, as a stream call for
    // each character would be slow on long reports.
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
            // A held CR is decided by the character after it: a line feed swallows it, anything
            // else puts it back in front. For CR CR LF the second CR releases the first and is
            // held in its turn, then the LF drops it, so that CR LF is written.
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
        // A text of a single carriage return leaves no bytes in the buffer. The flag then keeps
        // describing the last byte that really went out.
        if (!m_bytes.empty()) {
            m_endsWithLineFeed = m_bytes.back() == '\n';
        }
    }

    // Held by reference, like the error stream and the summary, so the three must outlive the
    // sink. Both streams may be the same object: under --quiet runCli passes one buffer for the
    // two.
    std::ostream& m_out;
    std::ostream& m_err;
    JobSummary* m_summary;
    // Also the index in the summary's files of the next file to be reported.
    std::size_t m_verified = 0;  // files reported so far
    std::optional<InputFormat> m_show;
    std::vector<ReportedFinding> m_findings;  // of the file being reported
    // Set when the last character seen was a carriage return that has not been written yet.
    bool m_pendingCr = false;
    // Covers the text since the last finishText, which adds its line feed only when this is set.
    bool m_wroteText = false;
    bool m_endsWithLineFeed = false;
    std::string m_bytes;  // the narrowed text of the current call
};

// Holds the export's one text until the run tells where it goes: a refused empty set's message
// to standard error, any other text to the pane's stream.
class HeldText final : public ResultSink {
public:
    // Unlike StreamSink, this sink can still change its text: clearing empties it, and showResult
    // replaces what was held instead of adding to it.
    void clearResult() override { m_text.clear(); }
    void appendResult(std::u16string_view text) override { m_text.append(text); }
    void showResult(std::u16string_view text) override { m_text.assign(text); }
    // The path arrives as a view that need not outlive the call, so it is copied. One failure is
    // kept, and a later one replaces it.
    void readFailed(std::u16string_view path, const ReadError& error) override {
        m_failure = Failure{std::u16string(path), error};
    }
    void exportSummarized(const ExportCounts& counts) override { m_counts = counts; }
    void writeFailed(std::u16string_view path, int code) override {
        m_writeFailure = WriteFailure{std::u16string(path), code};
    }
    [[nodiscard]] const std::u16string& text() const { return m_text; }

    // Hands the counts, the text, and the reason of a read failure after it, to `sink`.
    void replay(ResultSink& sink) const {
        // The counts go first so that the summary has them whatever follows, and the reasons go
        // last because StreamSink prints a reason below the text already written. Nothing is
        // consumed, so the held contents stay as they are.
        if (m_counts) {
            sink.exportSummarized(*m_counts);
        }
        sink.showResult(m_text);
        if (m_failure) {
            sink.readFailed(m_failure->path, m_failure->error);
        }
        if (m_writeFailure) {
            sink.writeFailed(m_writeFailure->path, m_writeFailure->code);
        }
    }

private:
    struct Failure {
        std::u16string path;
        ReadError error;
    };
    std::u16string m_text;
    std::optional<Failure> m_failure;
    std::optional<ExportCounts> m_counts;
    struct WriteFailure {
        std::u16string path;
        int code;
    };
    std::optional<WriteFailure> m_writeFailure;
};

// applyOptions compares with "drop" and takes the other accepted word as reject. A third word
// added here would therefore also become reject until it gets a case of its own; in kLineEndings
// the same holds for "lf" and CR LF.
constexpr std::string_view kNftRules[] = {"drop", "reject"};
constexpr std::string_view kLineEndings[] = {"crlf", "lf"};

// Nothing when `value` is one of `valid`, else the message naming them.
std::optional<std::string> wordValue(std::string_view what, std::string_view value,
                                     std::span<const std::string_view> valid) {
    // An empty result means success, as with the other value checks, which lets the callers write
    // the test and the early return in one line.
    if (std::find(valid.begin(), valid.end(), value) != valid.end()) {
        return std::nullopt;
    }
    return unknownValueMessage(what, value, valid);
}

// The output options that only some formats take, and the names that nft cannot read.
std::optional<std::string> checkOutputOptions(const ParsedArguments& parsed,
                                              const ExportJobInput& input) {
    // Called at the end of applyOptions, when the settings are complete: --table may stand before
    // the --output-format nft that allows it. The first problem found is the one returned.
    const OutputSettings& output = input.output;
    const bool nft = output.format == OutputFormat::Nft;
    const bool lines = output.format == OutputFormat::List || output.format == OutputFormat::Dat;
    // The given options are looked at rather than the settings, because a setting that holds its
    // default does not tell whether the user asked for it: --table with the default name is still
    // refused for a list output.
    for (const GivenOption& option : parsed.options) {
        // --family has two meanings, told apart by its value: "6" picks the addresses and goes
        // with each format, "inet" names the kind of nft table and is refused without nft output.
        const bool nftOnly =
            option.id == OptionId::Table || option.id == OptionId::NftRule ||
            (option.id == OptionId::Family && !isAddressFamilyValue(option.value));
        if (nftOnly && !nft) {
            return option.name + " goes with --output-format nft";
        }
        if (option.id == OptionId::LineEnding && !lines) {
            return option.name + " goes with the list and dat outputs (the others end lines "
                                 "with LF)";
        }
    }
    if (nft) {
        if (auto error = nftNamesProblem(output)) {
            return error;
        }
        // With IPv6 the rule matches IPv6 sources, which an ip table never sees.
        if (output.nftRule != NftRule::None && input.options.family == AddressFamily::V6 &&
            (output.nftFamily == "ip" || output.nftFamily == "netdev")) {
            return "--nft-rule with --family 6 matches IPv6 sources in an input chain: it goes "
                   "with the family inet, ip6 or bridge, not " +
                   output.nftFamily;
        }
        // Both families: both rules, which only inet and bridge tables both see.
        if (output.nftRule != NftRule::None && input.options.family == AddressFamily::All &&
            output.nftFamily != "inet" && output.nftFamily != "bridge") {
            return "--nft-rule with --family all matches IPv4 and IPv6 sources in an input chain: "
                   "it goes with the family inet or bridge, not " +
                   output.nftFamily;
        }
        // The same rule for IPv4 alone: an ip6 table does not see IPv4 packets, and a netdev table
        // has no input hook for the chain to sit on. Without --nft-rule there is no such chain,
        // and these table families pass.
        if (output.nftRule != NftRule::None && input.options.family == AddressFamily::V4 &&
            (output.nftFamily == "ip6" || output.nftFamily == "netdev")) {
            return "--nft-rule matches IPv4 sources in an input chain: it goes with the family "
                   "inet, ip or bridge, not " +
                   output.nftFamily;
        }
    }
    if (output.encoding.compression != Compression::None && input.options.appendOutput) {
        return "--compress cannot go with --append: the old bytes would not be decompressed";
    }
    return std::nullopt;
}

// A name such as out.p2p.gz promises a compressed file: says so when none was asked for.
void warnOfUncompressedName(const ExportJobInput& input, std::ostream& err) {
    // Only a warning: the run goes on and its exit status does not change. It goes straight to the
    // error stream, so --quiet does not hold it back. An output of "-" has no name that could
    // promise anything.
    const std::string path = toDisplayBytes(input.outputPath);
    if (input.output.encoding.compression != Compression::None || path == "-") {
        return;
    }
    if (const auto compression = compressionOfName(path)) {
        for (const CompressionRow& row : compressions()) {
            if (row.compression == *compression) {
                err << "quillmere-cli: warning: " << path << " ends in " << row.extension
                    << " but is written uncompressed (--compress " << row.name
                    << " compresses it)\n";
            }
        }
    }
}

// Applies the options of a job command. Returns the message of a usage error, if any.
std::optional<std::string> applyOptions(const ParsedArguments& parsed, Invocation& inv) {
    // Works in two steps. The loop stores each option's value and refuses the bad ones; after it
    // come the rules between options, when all values are known, so that the order on the command
    // line does not matter to them. Of two options that set the same thing, such as --progress and
    // --no-progress, the later one stands.
    ExportOptions& options = inv.exportInput.options;
    for (const GivenOption& option : parsed.options) {
        std::optional<std::string> listError;
        // True means that the option was one of the list options, not that its value was good:
        // listError tells that. False leaves the option to the switch below.
        if (applyListOption(option, inv.exportInput, listError)) {
            if (listError) {
                return listError;
            }
            continue;
        }
        const std::string& value = option.value;
        switch (option.id) {
        case OptionId::Threads:
            // The number is only noted here. resolveThreadCount weighs it against the environment
            // variable once the arguments have been accepted.
            if (auto error = threadsValue(value, inv.threads)) {
                return error;
            }
            break;
        case OptionId::OutputFormat:
            if (auto error = outputFormatValue(value, inv.exportInput.output.format)) {
                return error;
            }
            break;
        case OptionId::SetName:
            if (auto error = setNameValue(value, inv.exportInput.output.setName)) {
                return error;
            }
            break;
        // Stored unchecked, unlike the set name. The name matters to nft output alone, where
        // nftNamesProblem looks at it from checkOutputOptions.
        case OptionId::Table: inv.exportInput.output.nftTable = value; break;
        case OptionId::Family:
            // 4, 6 and all are the address family (familyOption), the other words nft's;
            // verify has no nft output.
            if (isAddressFamilyValue(value) || inv.command == Command::Verify) {
                break;
            }
            if (auto error = nftFamilyValue(value, inv.exportInput.output.nftFamily)) {
                return error;
            }
            break;
        case OptionId::NftRule:
            if (auto error = wordValue("nft rule", value, kNftRules)) {
                return error;
            }
            inv.exportInput.output.nftRule = value == "drop" ? NftRule::Drop : NftRule::Reject;
            break;
        case OptionId::LineEnding:
            if (auto error = wordValue("line ending", value, kLineEndings)) {
                return error;
            }
            inv.exportInput.output.encoding.lineEnding =
                value == "lf" ? LineEnding::Lf : LineEnding::CrLf;
            break;
        case OptionId::Compress:
            if (const auto compression = compressionNamed(value)) {
                inv.exportInput.output.encoding.compression = *compression;
            } else {
                // The message takes its names from the same table that compressionNamed belongs
                // with, so a format added there is named here without a change.
                std::vector<std::string_view> names;
                for (const CompressionRow& row : compressions()) {
                    names.push_back(row.name);
                }
                return unknownValueMessage("compression", value, names);
            }
            break;
        case OptionId::Strict: inv.verifyOptions.strict = true; break;
        case OptionId::Show: inv.show = true; break;
        case OptionId::Quiet: inv.quiet = true; break;
        case OptionId::Json: inv.json = true; break;
        case OptionId::SummaryFile:
            // An empty name, as --summary-file= gives, could not be opened, and that would come
            // out only after the whole run. It is refused before the work starts.
            if (value.empty()) {
                return "option " + option.name + " needs a file name";
            }
            inv.summaryFile = value;
            break;
        case OptionId::Progress: inv.progress = ProgressMode::Always; break;
        case OptionId::NoProgress: inv.progress = ProgressMode::Never; break;
        // An empty path passes here. runCli reports it after it has checked that there are inputs,
        // which keeps the order of the two messages.
        case OptionId::Output: inv.exportInput.outputPath = fromNarrowBytes(value); break;
        case OptionId::NoSortCaption: options.sortByCaption = false; break;
        case OptionId::NoSortAddress: options.sortByAddress = false; break;
        case OptionId::KeepDuplicates: options.removeDuplicates = false; break;
        case OptionId::Append: options.appendOutput = true; break;
        case OptionId::Merge: options.mergeOverlaps = true; break;
        case OptionId::AllowEmpty: options.allowEmptySet = true; break;
        // Reached when the argument parser accepts an option for a job command that has no case
        // here. The run is refused then, so an option cannot be accepted and have no effect.
        default: return "option " + option.name + " is not one of this command's";
        }
    }
    const CliCommand command = inv.command == Command::Verify   ? CliCommand::Verify
                               : inv.command == Command::Export ? CliCommand::Export
                                                                : CliCommand::VerifyExport;
    // Runs after the loop because it looks at the parsed options as a whole, and before the checks
    // below because they depend on options.family. It gets the command too, since the families
    // that may be asked for differ between commands.
    if (auto error = familyOption(command, parsed, options.family)) {
        return error;
    }
    inv.verifyOptions.family = options.family;
    if (takesIpv6(options.family) && inv.command != Command::Verify) {
        const OutputFormat format = inv.exportInput.output.format;
        if (format == OutputFormat::Nft || format == OutputFormat::Ipset) {
            // An nft or ipset export that takes IPv6 fills a second set whose name is the given
            // one and 6, so quillmere needs quillmere6 as well. A name that is valid alone may
            // fail with the longer form, so that form is checked on a copy, leaving the settings
            // with the user's name.
            OutputSettings ipv6 = inv.exportInput.output;
            ipv6.setName = ipv6SetName(ipv6.setName);
            if (!isValidSetName(ipv6.setName)) {
                return "the IPv6 set " + ipv6.setName + " (the set name and 6) is no valid set name";
            }
            // An ipset output has no table or table family, so for it only the set name was to be
            // checked.
            if (auto error = format == OutputFormat::Nft ? nftNamesProblem(ipv6) : std::nullopt) {
                return error;
            }
        }
    }
    for (const std::string& operand : parsed.operands) {
        inv.exportInput.inputPaths.push_back(fromNarrowBytes(operand));
    }
    if (options.mergeOverlaps && !options.sortByAddress) {
        return "--merge needs the address sort: it cannot go with --no-sort-address";
    }
    // A merged output is one set of addresses in address order, with no captions and no duplicate.
    if (const OutputFormatRow& format = outputFormatRow(inv.exportInput.output.format);
        format.merged()) {
        // Each pair joins the state that an option leaves behind with that option's name. The
        // three settings start as true, so a false one shows that the user gave the option, and
        // the first such option is named in the message.
        for (const auto& [off, option] :
             {std::pair{!options.removeDuplicates, "--keep-duplicates"},
              std::pair{!options.sortByAddress, "--no-sort-address"},
              std::pair{!options.sortByCaption, "--no-sort-caption"}}) {
            if (off) {
                return "--output-format " + std::string(format.name) +
                       " writes the merged set (addresses in order, no captions, no duplicates): "
                       "it cannot go with " +
                       option;
            }
        }
    }
    // Each nft or ipset file replaces the whole set: two in one file keep only the second.
    const OutputFormat format = inv.exportInput.output.format;
    if (options.appendOutput && (format == OutputFormat::Nft || format == OutputFormat::Ipset)) {
        return "--append cannot go with --output-format " +
               std::string(outputFormatRow(format).name) +
               ": each such file replaces the whole set";
    }
    return checkOutputOptions(parsed, inv.exportInput);
}

// Completes `summary` after the run that ended with `status`: each file's lines and entries
// (not of standard input, which is read once), the allow lists' entries, the status; prints it
// on `out` for --json and writes it to the --summary-file. Returns the run's exit status, 1 when
// the summary file could not be written.
int finishSummary(const Invocation& inv, JobSummary& summary, int status, RunControl* control,
                  std::ostream& out, std::ostream& err) {
    // The jobs report findings and results but not how many lines and entries a file has, so the
    // files are scanned once more here. That second reading is paid for only when a summary was
    // asked for. Files changed since the run are counted as they are now.
    const InputFormat format = inv.exportInput.inputOptions.format;
    const AddressFamily family = inv.exportInput.options.family;
    // The entries of the run's family: IPv4 ones, IPv6 ones or both.
    const auto entriesOf = [family](const char* path, InputFormat of,
                                    const ScannedList& scan) -> std::optional<std::int64_t> {
        // A scan holds the IPv4 entries; the IPv6 ones need a reading of their own. With 5 IPv4
        // and 3 IPv6 entries the result is 5 for --family 4, 3 for 6 and 8 for all. If the IPv6
        // count fails there is no result, since the IPv4 part alone would pass for the total.
        const auto ipv4 = static_cast<std::int64_t>(scan.entries.size());
        if (!takesIpv6(family)) {
            return ipv4;
        }
        const std::optional<std::int64_t> ipv6 = countEntries6(path, of);
        return ipv6 ? std::optional<std::int64_t>(*ipv6 + (takesIpv4(family) ? ipv4 : 0))
                    : std::nullopt;
    };
    for (SummaryFile& file : summary.files) {
        ScannedList scan;
        // A file that the verification could not read is not tried again. A plain export has no
        // verification result, so there each file is tried. When the scan fails, both fields stay
        // empty, which is different from a count of 0.
        if (file.path != "-" && (!file.verified || file.verified->read) &&
            scanListFile(file.path.c_str(), scan, nullptr, nullptr, nullptr, format) ==
                ReadStatus::Done) {
            file.lines = scan.lines;
            file.entries = entriesOf(file.path.c_str(), format, scan);
        }
    }
    if (summary.exported && (summary.exported->allowed || summary.exported->allowedDigits)) {
        std::int64_t entries = 0;
        bool counted = true;
        for (const std::u16string& path : inv.exportInput.allowPaths) {
            ScannedList scan;
            const std::string narrow = toDisplayBytes(path);
            // One list that cannot be counted, standard input among them, leaves the total out
            // altogether: a sum of the others would look complete. Once that has happened, the
            // later lists are no longer scanned.
            counted = counted && narrow != "-" &&
                      scanListFile(narrow.c_str(), scan, nullptr, nullptr, nullptr,
                                   inv.exportInput.allowFormat) == ReadStatus::Done;
            const std::optional<std::int64_t> listed =
                counted ? entriesOf(narrow.c_str(), inv.exportInput.allowFormat, scan)
                        : std::nullopt;
            counted = counted && listed.has_value();
            entries += listed.value_or(0);
        }
        if (counted) {
            summary.allowedEntries = entries;
        }
    }
    // The order of the tests decides. A stop comes first, whatever the status. A failure belongs
    // to the export when export counts arrived, when the command is export, or when each file was
    // verified without a finding. The last test covers a verify-export whose verification passed
    // and whose export failed before it had counts.
    summary.status = stopRequested(control) ? "stopped"
                     : status == 0          ? "ok"
                     : summary.exported || inv.command == Command::Export ||
                             std::all_of(summary.files.begin(), summary.files.end(),
                                         [](const SummaryFile& f) {
                                             return f.verified && f.verified->read &&
                                                    f.verified->syntaxErrors == 0 &&
                                                    f.verified->illegalAddresses == 0;
                                         })
                         ? "export failed"
                         : "verify failed";
    // The run's own status. The text is made before the summary file is written, so a failure to
    // write that file shows in the returned status and in the message, not in the JSON.
    summary.exitStatus = status;
    const std::string json = jobSummaryJson(summary);
    // The stream handed in is the one for the run's text: with -o - that is standard error, so the
    // JSON does not get mixed into the list.
    if (inv.json) {
        out << json;
        out.flush();
    }
    if (inv.summaryFile) {
        std::ofstream file(*inv.summaryFile, std::ios::binary | std::ios::trunc);
        file << json;
        // Closing before the test matters: bytes may still be in the stream's buffer, and a full
        // disk then shows only when they are flushed. The one test also covers a file that could
        // not be opened, since the failed state stays set.
        file.close();
        if (!file) {
            err << "quillmere-cli: " << *inv.summaryFile << ": the summary could not be written\n";
            // A run that had failed keeps its own status; only a success is turned into 1.
            return status == 0 ? 1 : status;
        }
    }
    return status;
}

// The run's thread count: --threads first, then the variable, then every core the process may
// use. Null after a bad value of the variable, which is reported on `err`.
std::optional<unsigned> resolveThreadCount(std::optional<unsigned> option, std::ostream& err) {
    // With the option given the variable is not even read, so a bad value in the environment does
    // not stop such a run.
    if (option) {
        return option;
    }
    // A variable that is set but empty counts as not set.
    if (const char* variable = std::getenv(kThreadsVariable);
        variable != nullptr && *variable != '\0') {
        const auto threads = parseThreadCount(variable);
        if (!threads) {
            err << "quillmere-cli: " << badThreadCountMessage(kThreadsVariable, variable) << "\n";
        }
        return threads;
    }
    return availableCores();
}

// `stats`, `lookup`, `diff`, `map` and `sync`, each in a file of its own, inside the run's threads.
// The arguments are read here once; each command applies its options but --threads.
int runRangeCommand(CliCommand command, std::span<const std::string> args, std::ostream& out,
                    std::ostream& err, RunControl* control, const CliStreams& streams) {
    // A usage error is kept back rather than printed at once, because the environment variable has
    // to be judged first. The order is: a bad --threads value, a bad variable, then the other
    // errors of the arguments. Each of them ends the command with 2 before it starts.
    ParsedArguments parsed;
    const std::optional<std::string> usageError = parseArguments(command, args, parsed);
    std::optional<unsigned> option;
    if (!usageError) {
        if (const auto error = threadsOption(parsed, option)) {
            printUsageError(err, *error);
            return 2;
        }
    }
    // A bad QUILLMERE_THREADS is told before a usage error of the arguments.
    const auto threadCount = resolveThreadCount(option, err);
    // resolveThreadCount has already printed the reason.
    if (!threadCount) {
        return 2;
    }
    if (usageError) {
        printUsageError(err, *usageError);
        return 2;
    }
    RunThreads threads(*threadCount);
    // The exception is caught inside the function given to the threads, so running out of memory
    // ends as an ordinary status and does not have to pass through them.
    return threads.run([&]() -> int {
        try {
            switch (command) {
            case CliCommand::Stats: return runStatsCommand(parsed, out, err, control);
            case CliCommand::Lookup: {
                // Addresses on standard input are read through a buffer that a stop ends.
                StandardInputBuffer buffer(0, control);
                std::istream in(&buffer);
                return runLookupCommand(parsed, in, out, err, control);
            }
            case CliCommand::Diff: return runDiffCommand(parsed, out, err, control);
            case CliCommand::Sync: return runSyncCommand(parsed, out, err, control);
            // Stands for map, the one command left: runCli keeps the three job commands to itself.
            // A new command needs its own case, or it would draw a map.
            default: return runMapCommand(parsed, out, err, streams.outIsTerminal, control);
            }
        } catch (const std::bad_alloc&) {
            // What the command has written so far goes out before the message, so the two keep
            // their order on a shared terminal.
            out.flush();
            err << toDisplayBytes(kOutOfMemoryText) << "\n";
            return 1;
        }
    });
}

}  // namespace

// The command line without its process: text and messages go to the two streams, and the outcome
// is returned instead of ending the program, so the benchmark can call it with string streams. The
// arguments start with the command, not with the program's name. The control may be null.
int runCli(std::span<const std::string> args, std::ostream& out, std::ostream& err,
           RunControl* control, const CliStreams& streams) {
    // Without a command the usage text is an error: it goes to the error stream with status 2,
    // where --help prints the same text to the output with 0.
    if (args.empty()) {
        err << kUsage;
        return 2;
    }
    const std::string& first = args[0];
    if (first == "--help" || first == "-h") {
        out << kUsage;
        return 0;
    }
    if (first == "--version" || first == "-V") {
        out << "quillmere-cli " << kProjectVersion << '\n';
        return 0;
    }
    // The general --help and --version are recognized only as the first argument. After a command,
    // --help belongs to that command.
    const std::optional<CliCommand> command = commandNamed(first);
    if (!command) {
        err << "quillmere-cli: unknown command: " << first << "\n" << kUsage;
        return 2;
    }
    const std::span<const std::string> rest = args.subspan(1);
    if (*command != CliCommand::Verify && *command != CliCommand::Export &&
        *command != CliCommand::VerifyExport) {
        return runRangeCommand(*command, rest, out, err, control, streams);
    }
    Invocation inv;
    inv.command = *command == CliCommand::Verify   ? Command::Verify
                  : *command == CliCommand::Export ? Command::Export
                                                   : Command::VerifyExport;
    ParsedArguments parsed;
    if (const auto error = parseArguments(*command, rest, parsed)) {
        printUsageError(err, *error);
        return 2;
    }
    // Answered before the options are applied and the paths checked, so export --help works
    // without -o and beside a value that would be refused.
    if (parsed.help) {
        out << (inv.command == Command::Verify   ? kVerifyUsage
                : inv.command == Command::Export ? kExportUsage
                                                 : kVerifyExportUsage)
            << "\nOptions:\n"
            << optionLines(*command) << kJobExitStatus;
        return 0;
    }
    if (const auto error = applyOptions(parsed, inv)) {
        printUsageError(err, *error);
        return 2;
    }
    // The input list is checked before the output path, as the window does.
    if (inv.exportInput.inputPaths.empty()) {
        err << "quillmere-cli: " << toDisplayBytes(text(IDS_SELECT_INPUT)) << "\n";
        return 2;
    }
    if (inv.command != Command::Verify && inv.exportInput.outputPath.empty()) {
        err << "quillmere-cli: " << toDisplayBytes(text(IDS_SELECT_OUTPUT)) << "\n";
        return 2;
    }

    // Comes after the usage checks, so a command line refused by them gets its error alone.
    if (inv.command != Command::Verify) {
        warnOfUncompressedName(inv.exportInput, err);
    }

    // Here the variable is looked at after the arguments have been accepted; in runRangeCommand a
    // bad variable is told before a usage error.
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
    // The objects that the jobs share live in this function until it returns: the input settings
    // hold a pointer to standardInput, and sink and finish refer to the streams and the summary
    // declared before them.
    return threads.run([&]() -> int {
        // A FILE of "-" (or --allow -) reads standard input as a stream. Both jobs of
        // verify-export, and every "-", read the same bytes: the first reader keeps them for
        // the others when there are others.
        std::optional<StandardInput> standardInput;
        const auto& inputs = inv.exportInput.inputPaths;
        const auto& allows = inv.exportInput.allowPaths;
        // Inputs and allow lists draw on the same standard input: "export -o out --allow - -"
        // counts 2, so the bytes are kept for the second reader. A plain IPv4 export of one "-"
        // counts 1 and is read without keeping them.
        const auto dashes = std::count(inputs.begin(), inputs.end(), u"-") +
                            std::count(allows.begin(), allows.end(), u"-");
        if (dashes > 0) {
            // An export of both families reads each input twice, IPv6 first.
            const bool twice = inv.command == Command::VerifyExport ||
                               (inv.command != Command::Verify &&
                                inv.exportInput.options.family == AddressFamily::All);
            standardInput.emplace(0, dashes > 1 || twice, control);
            inv.exportInput.inputOptions.standardInput = &*standardInput;
        }
        // Copied here and not in applyOptions, because the copy has to include the standardInput
        // pointer set just above. A verification with an earlier copy would not share the bytes
        // with the export.
        inv.verifyOptions.input = inv.exportInput.inputOptions;
        // "-o -": the list goes to standard output, so the pane's text goes to standard error.
        inv.exportInput.outputToStandardOutput =
            inv.command != Command::Verify && inv.exportInput.outputPath == u"-";
        // The export is not handed this stream, so its list bytes go past the stream's buffer.
        // Text still waiting there has to leave first, or it would come out after the list.
        if (inv.exportInput.outputToStandardOutput) {
            out.flush();
        }
        // --quiet: the text is kept, and shown on standard error only when the run fails.
        // --json: the text is kept and dropped, the JSON object printed in its place.
        std::ostringstream kept;
        std::ostream& textOut = inv.exportInput.outputToStandardOutput ? err : out;
        // For "export -o - --json" the text is kept and the JSON goes to standard error; for
        // "verify --quiet" the text is kept and finish shows it if the run fails.
        std::ostream& textStream = inv.quiet || inv.json ? kept : textOut;
        const bool summarizing = inv.json || inv.summaryFile;
        JobSummary summary;
        if (summarizing) {
            summary.command = inv.command == Command::Verify   ? "verify"
                              : inv.command == Command::Export ? "export"
                                                               : "verify-export";
            // One entry for each input, in the order given and with repeated files repeated, since
            // StreamSink fills the entries by position.
            for (const std::u16string& path : inv.exportInput.inputPaths) {
                summary.files.push_back({toDisplayBytes(path), std::nullopt, std::nullopt,
                                         std::nullopt});
            }
            summary.outputPath = toDisplayBytes(inv.exportInput.outputPath);
            summary.outputFormat =
                std::string(outputFormatRow(inv.exportInput.output.format).name);
        }
        // Under --quiet the reasons are kept with the text, so that a failure shows both in order.
        StreamSink sink(textStream, inv.quiet ? kept : err, summarizing ? &summary : nullptr);
        if (inv.show) {
            sink.showFindings(inv.exportInput.inputOptions.format);
        }
        ProgressSettings progress{inv.progress, streams.errIsTerminal, streams.errWidth};
        // A report written while the run goes, on the terminal: with "-o -" on standard error
        // beside the bar; a verification's on standard output.
        progress.reportOnTerminal =
            !inv.quiet && (inv.exportInput.outputToStandardOutput
                               ? streams.errIsTerminal
                               : inv.command != Command::Export && streams.outIsTerminal);
        // The way out for finished and failed jobs. The sink's text must have been ended with
        // finishText before, since --quiet prints what has been kept at this point. With --json
        // beside --quiet the kept text is dropped and the JSON object stands for it.
        const auto finish = [&](int status) {
            if (inv.quiet && !inv.json && status != 0) {
                err << kept.str();
                err.flush();
            }
            if (summarizing) {
                return finishSummary(inv, summary, status, control, textOut, err);
            }
            return status;
        };
        if (inv.command == Command::VerifyExport) {
            // The export reads the inputs again; it adds them to the total only when it begins.
            progress.expectedTotal = 2 * inputSizeTotal(inv.exportInput.inputPaths);
        }
        try {
            // Lives inside the try block, so it is gone before the handler below writes its
            // message to the same stream.
            const ProgressBar bar(*control, err, progress);
            if (inv.command != Command::Export) {
                const bool passed =
                    runVerifyJob(inv.exportInput.inputPaths, inv.verifyOptions, sink, control);
                sink.finishText();
                // A failed verification ends verify-export here, before the export job is called,
                // so the output file is not touched.
                if (!passed) {
                    return finish(1);
                }
                if (inv.command == Command::Verify) {
                    return finish(0);
                }
            }
            // Whether the text belongs on the error stream or in the report is known only when
            // runExportJob has returned, so it cannot go to the sink directly.
            HeldText held;
            std::vector<LineTally> tallies;
            bool emptySetRefused = false;
            const bool exported =
                runExportJob(inv.exportInput, held, control, &tallies, &emptySetRefused);
            if (emptySetRefused) {
                // Printed even under --quiet and --json, which hold back ordinary text. As nothing
                // is replayed, the summary gets no export counts for a refused set.
                err << "quillmere-cli: " << toDisplayBytes(held.text())
                    << " (--allow-empty writes it)\n";
            } else {
                held.replay(sink);
            }
            // Ends and flushes the summary first, so that the skipped lines listed next on the
            // error stream come below it.
            sink.finishText();
            printSkippedLines(inv.exportInput.inputPaths, tallies,
                              inv.exportInput.inputOptions.format, err);
            return finish(exported ? 0 : 1);
        } catch (const std::bad_alloc&) {
            // The sink was made outside the try block, so the report written so far can still be
            // ended properly. The call to finish keeps the promises of the options: the kept text
            // under --quiet, the JSON object and the summary file. Its result is not needed, as
            // the status is 1 in either case.
            sink.finishText();
            finish(1);
            err << toDisplayBytes(kOutOfMemoryText) << "\n";
            return 1;
        }
    });
}

// Takes the same arguments as runCli, with the command first. diff and lookup give 2, other
// commands and an empty list give 1. The test for emptiness has to come first, since an empty span
// has no element 0 to compare.
int stdoutFailureStatus(std::span<const std::string> args) {
    return !args.empty() && (args[0] == "diff" || args[0] == "lookup") ? 2 : 1;
}

}  // namespace quillmere
