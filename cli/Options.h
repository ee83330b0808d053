// The command line's options: one table of every option of every command, and the parser that
// reads a command's arguments by it in the GNU manner.
//
// - `--name value`, `--name=value`, `-x value`, `-xvalue`, and short switches run together
//   (`-qo FILE`);
// - options and operands may be mixed; the first `--` ends the options, and every later argument
//   is an operand (a file named `-x` included); `-` alone is an operand (standard input);
// - `--help` or `-h` anywhere before `--` asks for the command's usage.
// An unknown option, a value given to a switch and a missing value are usage errors; the
// message names the program's options that come nearest ("did you mean --merge?") or, when
// none is near, every option of the command. Values are checked by the commands, with
// `unknownValueMessage` for a word outside a list.
//
// To add an option: one row in kOptionTable (cli/Options.cpp) with the commands that take it,
// and one case where the command applies it. Each command's `--help` lists its rows in table
// order, so that a new row is documented there at once. Pure functions, safe on any thread.
// Tested by tests/cli/options_test.cpp.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/AddressFamily.h"
#include "common/Narrow.h"
#include "core/formats/InputFormat.h"
#include "core/output/OutputFormat.h"

namespace quillmere {

enum class CliCommand { Verify, Export, VerifyExport, Stats, Lookup, Diff, Map, Sync };

// The command's name as typed ("verify-export"), and the command a name names.
[[nodiscard]] std::string_view commandName(CliCommand command);
[[nodiscard]] std::optional<CliCommand> commandNamed(std::string_view name);

enum class OptionId {
    Help,
    Quiet,
    Threads,
    Output,
    InputFormat,
    Strict,
    Show,
    Progress,
    NoProgress,
    NoSortCaption,
    NoSortAddress,
    KeepDuplicates,
    Append,
    Filter,
    Or,
    Exclude,
    Word,
    Merge,
    Allow,
    AllowFormat,
    OutputFormat,
    SetName,
    Table,
    Family,
    NftRule,
    LineEnding,
    Compress,
    Json,
    Misses,
    SummaryFile,
    Addresses,
    Size,
    Legend,
    Diff,
    AllowEmpty,
    Config,
    DryRun,
    Force,
    Delta,
    CacheDir,
    StateDir,
};

struct OptionRow {
    OptionId id;
    char shortName;             // 0: none
    std::string_view longName;  // without its dashes
    std::string_view valueName;  // as the usage shows it ("FILE"); empty for a switch
    unsigned commands;           // the bits commandBit() gives for the commands that take it
    std::string_view help;       // the usage's text; '\n' starts a continuation line
};

[[nodiscard]] constexpr unsigned commandBit(CliCommand command) {
    return 1u << static_cast<unsigned>(command);
}

// Every option of every command. One id may have several rows for different commands (a
// different text), never two rows for one command.
[[nodiscard]] std::span<const OptionRow> optionTable();

struct GivenOption {
    OptionId id;
    std::string name;   // as it was written: "-o", "--output"
    std::string value;  // empty for a switch
};

struct ParsedArguments {
    std::vector<GivenOption> options;  // in the order given
    std::vector<std::string> operands;
    // The number of operands before a `--`, when there was one (lookup's addresses and files).
    std::optional<std::size_t> separator;
    bool help = false;  // --help or -h: the rest is left unread
};

// Reads `args`, the arguments after the command's name. Returns the message of a usage error,
// without the program's name, if any.
[[nodiscard]] std::optional<std::string> parseArguments(CliCommand command,
                                                        std::span<const std::string> args,
                                                        ParsedArguments& parsed);

// The lines of the usage that list `command`'s options ("  -o, --output FILE   text").
[[nodiscard]] std::string optionLines(CliCommand command);

// "unknown WHAT: VALUE" and a line with the valid words, the nearest first when one is near.
[[nodiscard]] std::string unknownValueMessage(std::string_view what, std::string_view value,
                                              std::span<const std::string_view> valid);

// The input or output format that `value` names; otherwise the message of the usage error.
[[nodiscard]] std::optional<std::string> inputFormatValue(std::string_view value,
                                                          InputFormat& format);
// The format of the --allow lists that `value` names; otherwise the message of the usage error.
[[nodiscard]] std::optional<std::string> allowFormatValue(std::string_view value,
                                                          InputFormat& format);
[[nodiscard]] std::optional<std::string> outputFormatValue(std::string_view value,
                                                           OutputFormat& format);

// "SOURCE needs a number from 1 to 1024: TEXT", for a bad thread count of --threads or of the
// QUILLMERE_THREADS variable.
[[nodiscard]] std::string badThreadCountMessage(std::string_view source, std::string_view text);
// The thread count that `value` of --threads gives; otherwise the message of the usage error.
[[nodiscard]] std::optional<std::string> threadsValue(std::string_view value,
                                                      std::optional<unsigned>& threads);
// The thread count of the --threads options in `parsed` (the last one given), nothing when
// none was; otherwise the message of the usage error of the first bad one.
[[nodiscard]] std::optional<std::string> threadsOption(const ParsedArguments& parsed,
                                                       std::optional<unsigned>& threads);
// The nft family (inet, ip, ip6, bridge, netdev) and the set name of the nft and ipset outputs
// that `value` names; otherwise the message of the usage error.
[[nodiscard]] std::optional<std::string> nftFamilyValue(std::string_view value,
                                                        std::string& family);
[[nodiscard]] std::optional<std::string> setNameValue(std::string_view value, std::string& name);

// Applies `option` when it is one of the options that say which entries of which lists are read,
// shared by verify, export and map: --input-format, --filter, --or, --exclude, --word, --allow
// and --allow-format. `input` is the job's input (core/ExportJob.h ExportJobInput,
// core/map/AddressMapJob.h AddressMapInput). Returns whether `option` was one of them; `error` gets
// the usage error of a bad value.
template <class JobInput>
bool applyListOption(const GivenOption& option, JobInput& input,
                     std::optional<std::string>& error) {
    switch (option.id) {
    case OptionId::InputFormat:
        error = inputFormatValue(option.value, input.inputOptions.format);
        return true;
    case OptionId::AllowFormat: error = allowFormatValue(option.value, input.allowFormat); return true;
    case OptionId::Filter: input.filterText = fromNarrowBytes(option.value); return true;
    case OptionId::Allow: input.allowPaths.push_back(fromNarrowBytes(option.value)); return true;
    case OptionId::Or: input.options.filterAnd = false; return true;
    case OptionId::Exclude: input.options.filterExclude = true; return true;
    case OptionId::Word: input.options.filterWholeWords = true; return true;
    default: return false;
    }
}

// The message of a usage error when the table or set name of the nft output is no name that
// nft reads as one (core/output/MergedWriters.h isNftKeyword), else nothing.
[[nodiscard]] std::optional<std::string> nftNamesProblem(const OutputSettings& output);

// --family: which addresses a run takes (4, 6 or all). For export, verify-export and diff the
// same option also names the nft table's family (inet, ip, ip6, bridge, netdev): a value of
// 4, 6 or all is the address family, any other value the table's. Whether `value` is one of
// the address families.
[[nodiscard]] bool isAddressFamilyValue(std::string_view value);

// Whether `command` reads the addresses of `family` (IPv4 always).
[[nodiscard]] bool familyBuilt(CliCommand command, AddressFamily family);

// Sets `family` from the last --family of `parsed` that names an address family; otherwise
// leaves it. The message of a usage error for an unknown value, for the map with any family but
// 4 ("the address map is IPv4 only"), and for a family that the command does not read yet.
[[nodiscard]] std::optional<std::string> familyOption(CliCommand command,
                                                      const ParsedArguments& parsed,
                                                      AddressFamily& family);

// Prints a usage error: each line of `message` after "quillmere-cli: ".
void printUsageError(std::ostream& err, std::string_view message);

}  // namespace quillmere
