/*
 * Keeps the options of all commands in one table, from which arguments are parsed, help is printed
 * and near misses are suggested. parseArguments looks an option up among the rows of the running
 * command and stores it, its value still plain text, in the order given. The command then turns
 * those values into settings with the functions further down, which check one kind of value each.
 * Errors travel as an optional message: nothing means success, and a line feed inside a message
 * starts a new line that printUsageError prints with its own prefix.
 */
#include "cli/Options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "common/Threads.h"
#include "core/output/MergedWriters.h"

namespace quillmere {
namespace {

// The place of a name is the numeric value of its CliCommand: commandName indexes with it and
// commandNamed casts the index back. The order must therefore match the enumeration, and a new
// command needs its name at the same place.
constexpr std::array<std::string_view, 8> kCommandNames = {
    "verify", "export", "verify-export", "stats", "lookup", "diff", "map", "sync"};

constexpr unsigned kVerify = commandBit(CliCommand::Verify);
constexpr unsigned kExport = commandBit(CliCommand::Export);
constexpr unsigned kVerifyExport = commandBit(CliCommand::VerifyExport);
constexpr unsigned kStats = commandBit(CliCommand::Stats);
constexpr unsigned kLookup = commandBit(CliCommand::Lookup);
constexpr unsigned kDiff = commandBit(CliCommand::Diff);
constexpr unsigned kMap = commandBit(CliCommand::Map);
constexpr unsigned kSync = commandBit(CliCommand::Sync);
constexpr unsigned kExporting = kExport | kVerifyExport;
constexpr unsigned kJobs = kVerify | kExporting;
// A new command has to be added here as well, or it will know neither --help nor --threads.
constexpr unsigned kEvery = kJobs | kStats | kLookup | kDiff | kMap | kSync;

// A name may stand in several rows when its value or help differs by command, as --json and
// --family do. Such rows must not share a command, because the lookups take the first match. An
// empty value name marks an option without a value, a line feed in the help starts another line of
// it, and the help lists the rows in this order.
constexpr OptionRow kOptionTable[] = {
    {OptionId::Help, 'h', "help", "", kEvery, "print this usage and exit"},
    {OptionId::Output, 'o', "output", "OUTPUT", kExporting,
     "the output list file (-: standard output, and the\nsummary or report on standard error)"},
    {OptionId::Output, 'o', "output", "FILE.png", kMap, "the picture file (default or -: stdout)"},
    {OptionId::Quiet, 'q', "quiet", "", kJobs | kMap,
     "print no report or summary when the run succeeds\n(errors still go to standard error)"},
    {OptionId::InputFormat, 0, "input-format", "F", kJobs | kMap | kLookup | kDiff,
     "list (default), dat, cidr or auto"},
    {OptionId::Strict, 0, "strict", "", kVerify | kVerifyExport,
     "also report lines with an address that export would skip"},
    {OptionId::Show, 0, "show", "", kVerify | kVerifyExport,
     "below each file's report: each finding's line text, the\nline export writes of a "
     "repairable one, the totals by kind"},
    {OptionId::NoSortCaption, 0, "no-sort-caption", "", kExporting, "do not sort by caption"},
    {OptionId::NoSortAddress, 0, "no-sort-address", "", kExporting, "do not sort by IP address"},
    {OptionId::KeepDuplicates, 0, "keep-duplicates", "", kExporting,
     "do not remove duplicated IP addresses"},
    {OptionId::Append, 0, "append", "", kExporting, "append to OUTPUT instead of overwriting it"},
    {OptionId::Filter, 0, "filter", "TEXT", kExporting | kMap,
     "keep only records whose caption holds the words of TEXT"},
    {OptionId::Or, 0, "or", "", kExporting | kMap,
     "a caption needs only one of the words (default: all)"},
    {OptionId::Exclude, 0, "exclude", "", kExporting | kMap,
     "drop the records that match the filter instead"},
    {OptionId::Word, 0, "word", "", kExporting | kMap,
     "each word of the filter matches whole words of the caption\nonly (split at bytes that are "
     "no letter or digit)"},
    {OptionId::Merge, 0, "merge", "", kExporting,
     "join overlapping and adjacent ranges (the first record's caption)"},
    {OptionId::Allow, 0, "allow", "FILE", kExporting | kMap,
     "take the addresses of the list FILE out of the output\n(repeatable)"},
    {OptionId::AllowFormat, 0, "allow-format", "F", kExporting | kMap,
     "how the --allow lists are read: auto (default), list, dat\nor cidr"},
    {OptionId::OutputFormat, 0, "output-format", "F", kExporting,
     "list (default), dat, cidr, range, nft or ipset"},
    {OptionId::Addresses, 0, "addresses", "", kDiff,
     "compare the addresses that the lists block, not their\nentries: print + first-last for "
     "each range only NEW blocks\nand - first-last for each only OLD blocks"},
    {OptionId::OutputFormat, 0, "output-format", "nft|ipset", kDiff,
     "with --addresses: print the change as the commands\nthat turn the set of OLD's output into "
     "NEW's"},
    {OptionId::SetName, 0, "set-name", "NAME", kExporting | kDiff,
     "the set that nft and ipset output fill (default quillmere)"},
    {OptionId::Table, 0, "table", "NAME", kExporting | kDiff,
     "nft: the table that holds the set (default quillmere)"},
    {OptionId::Family, 0, "family", "4|6|all|inet|ip|ip6|...", kExporting | kDiff,
     "4 (default), 6 or all: the addresses the run takes;\nnft: the table's family, inet "
     "(default), ip, ip6, bridge\nor netdev"},
    {OptionId::Family, 0, "family", "4|6|all", kVerify | kStats | kLookup | kMap | kSync,
     "the addresses the run takes: IPv4 (4, the default),\nIPv6 (6) or both (all)"},
    {OptionId::NftRule, 0, "nft-rule", "drop|reject", kExporting,
     "nft: add the chain input with a rule that drops (or\nrejects) packets from the set's "
     "addresses"},
    {OptionId::LineEnding, 0, "line-ending", "crlf|lf", kExporting,
     "the line ends of the list and dat outputs (default crlf)"},
    {OptionId::Compress, 0, "compress", "gzip|xz|zstd|bzip2", kExporting,
     "compress the output"},
    {OptionId::Json, 0, "json", "", kJobs,
     "print one JSON object instead of the report or summary\n(its schema: "
     "summary.schema.json in the documentation)"},
    {OptionId::SummaryFile, 0, "summary-file", "FILE", kJobs,
     "also write that JSON object to FILE"},
    {OptionId::AllowEmpty, 0, "allow-empty", "", kExporting,
     "write an nft or ipset output that holds no element (by\ndefault refused: loaded, it would empty the live set)"},
    {OptionId::Config, 0, "config", "FILE", kSync, "the configuration (the same as CONFIG)"},
    {OptionId::DryRun, 0, "dry-run", "", kSync, "do everything but apply"},
    {OptionId::Force, 0, "force", "", kSync,
     "apply what guards.min-entries or guards.max-shrink refuse"},
    {OptionId::Delta, 0, "delta", "", kSync, "nft targets: send only the additions and removals"},
    {OptionId::Json, 0, "json", "", kSync, "the report also as JSON on standard output"},
    {OptionId::CacheDir, 0, "cache-dir", "DIR", kSync,
     "the fetched sources' cache (default $XDG_CACHE_HOME/quillmere,\nor /var/cache/quillmere for root)"},
    {OptionId::StateDir, 0, "state-dir", "DIR", kSync,
     "the last applied result (default $XDG_STATE_HOME/quillmere,\nor /var/lib/quillmere for root)"},
    {OptionId::Json, 0, "json", "", kStats,
     "print one JSON object: {\"files\": [{\"path\": ..., ...}], \"total\": {...}}"},
    {OptionId::Json, 0, "json", "", kLookup,
     "print one JSON object per line for each query: {\"query\": ...,\n\"entries\": [{\"file\": "
     "..., \"line\": ..., \"caption\": ..., \"first\": ..., \"last\": ...}]}"},
    {OptionId::Misses, 0, "misses", "", kLookup,
     "also print ADDRESS<TAB>- for a query that no entry answers"},
    {OptionId::Size, 0, "size", "4096|1024|256", kMap,
     "the side in pixels; 1024 and 256 average 4 x 4 and\n16 x 16 /24s (default 4096)"},
    {OptionId::Legend, 0, "legend", "", kMap,
     "frame the map with the /8 numbers, file names and counts"},
    {OptionId::Diff, 0, "diff", "", kMap,
     "the two FILEs are OLD and NEW: red what became blocked,\nblue what became free, grey what "
     "stayed"},
    {OptionId::Progress, 0, "progress", "", kJobs,
     "show a progress bar on standard error, also when it is\nno terminal"},
    {OptionId::NoProgress, 0, "no-progress", "", kJobs,
     "show none (default: one when standard error is a terminal\nthat no report is streamed "
     "to and the run lasts more than\na second)"},
    {OptionId::Threads, 0, "threads", "N", kEvery,
     "use N threads, 1 for a single-threaded run (default: the\nQUILLMERE_THREADS variable, else "
     "every core); the results are\nthe same for every N"},
};

// The edit distance of `a` and `b` (insertions, deletions, changes and swaps of neighbours),
// letters compared without case.
std::size_t distance(std::string_view a, std::string_view b) {
    // The casts matter for bytes above 127, which may be negative as char; std::tolower is
    // undefined for those.
    const auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    };
    // One row and one column more than the letters, for the empty beginnings: at(i, j) is the
    // distance between the first i letters of a and the first j of b.
    const std::size_t width = b.size() + 1;
    std::vector<std::size_t> d((a.size() + 1) * width);
    const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * width + j]; };
    for (std::size_t i = 0; i <= a.size(); ++i) {
        for (std::size_t j = 0; j <= b.size(); ++j) {
            if (i == 0 || j == 0) {
                // One of the two is empty here, so the distance is the length of the other: i + j,
                // with one of them 0.
                at(i, j) = i + j;
                continue;
            }
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1,
                                 at(i - 1, j - 1) + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            // Two swapped neighbours cost one edit instead of two changes: for mpa and map, at(3,
            // 3) becomes at(1, 1) + 1 = 1.
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1])) {
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
            }
        }
    }
    return at(a.size(), b.size());
}

// The word of `valid` nearest to `word` when it is near: at most two edits, and fewer than
// half of the word's letters (so that "x" suggests nothing).
std::optional<std::string_view> nearest(std::string_view word,
                                        std::span<const std::string_view> valid) {
    std::optional<std::string_view> best;
    std::size_t bestDistance = 0;
    for (const std::string_view candidate : valid) {
        const std::size_t d = distance(word, candidate);
        // Twice the distance is held against the longer word. For dta and dat that is 2 < 3, so
        // dat is suggested; for 7 and 4 it is 2 < 1, so nothing is. On a tie the earlier candidate
        // stays, as only a smaller distance replaces it.
        if (d <= 2 && 2 * d < std::max(word.size(), candidate.size()) &&
            (!best || d < bestDistance)) {
            best = candidate;
            bestDistance = d;
        }
    }
    return best;
}

std::string joined(std::span<const std::string> words) {
    std::string out;
    for (const std::string& word : words) {
        out += out.empty() ? "" : ", ";
        out += word;
    }
    return out;
}

// The row of `command` that a long name names.
const OptionRow* longRow(CliCommand command, std::string_view name) {
    // The name must match in full, without abbreviations, and a row of another command is passed
    // over, so lookup --merge is as unknown as a misspelling.
    for (const OptionRow& row : kOptionTable) {
        if ((row.commands & commandBit(command)) != 0 && row.longName == name) {
            return &row;
        }
    }
    return nullptr;
}

const OptionRow* shortRow(CliCommand command, char name) {
    for (const OptionRow& row : kOptionTable) {
        // Rows without a short name hold 0 here, which matches no letter of a command-line
        // argument.
        if ((row.commands & commandBit(command)) != 0 && row.shortName == name) {
            return &row;
        }
    }
    return nullptr;
}

std::string unknownOption(CliCommand command, std::string_view written) {
    // The views below and the match that nearest returns point into these strings, so names must
    // stay unchanged until the message is built.
    std::vector<std::string> names;
    for (const OptionRow& row : kOptionTable) {
        if ((row.commands & commandBit(command)) != 0) {
            names.push_back("--" + std::string(row.longName));
        }
    }
    std::string message = "unknown option for " + std::string(commandName(command)) + ": " +
                          std::string(written) + "\n";
    // Cuts off a value, so --mrege=x is compared as --mrege and finds --merge. A short option gets
    // no suggestion: even --or, the shortest name, is at least 2 edits from -z, and 4 < 4 fails.
    // It gets the whole list instead.
    const std::string_view asLong = written.substr(0, written.find('='));
    const std::vector<std::string_view> views(names.begin(), names.end());
    if (const auto near = nearest(asLong, views)) {
        return message + "did you mean " + std::string(*near) + "? (quillmere-cli " +
               std::string(commandName(command)) + " --help lists every option)";
    }
    return message + std::string(commandName(command)) + " takes " + joined(names);
}

// Whether `next`, given as the separate value of an option that takes `row`'s value, names an
// option of `command` rather than a file: "--allow -o out.txt" forgot the allow list, and a file
// named "-o" or "--merge" is far rarer than that. Such a file is still "./-o" or --allow=-o.
bool isOptionInPlaceOfFile(CliCommand command, const OptionRow& row, std::string_view next) {
    // Whether the value is a path is read from its name in the table, so a new option that takes
    // one must use one of these words to get this check.
    const bool takesFile = row.valueName.find("FILE") != std::string_view::npos ||
                           row.valueName == "OUTPUT" || row.valueName == "DIR";
    if (!takesFile) {
        return false;
    }
    // Two dashes are refused whether or not the option exists; one dash only with a single letter
    // that the command knows. A lone - passes, as it can stand for standard input, and so does a
    // longer word such as -old.txt.
    return next.starts_with("--") ||
           (next.size() == 2 && next[0] == '-' && shortRow(command, next[1]) != nullptr);
}

}  // namespace

std::string_view commandName(CliCommand command) {
    return kCommandNames[static_cast<std::size_t>(command)];
}

std::optional<CliCommand> commandNamed(std::string_view name) {
    for (std::size_t i = 0; i < kCommandNames.size(); ++i) {
        if (kCommandNames[i] == name) {
            return static_cast<CliCommand>(i);
        }
    }
    return std::nullopt;
}

std::span<const OptionRow> optionTable() { return kOptionTable; }

// Tells the two meanings of --family apart with the same test that familyOption uses.
bool isAddressFamilyValue(std::string_view value) { return addressFamilyNamed(value).has_value(); }

// IPv4 passes for every command, both families together only for verify and lookup, and map and
// sync get IPv4 alone. So stats passes with 6 and is refused with all.
bool familyBuilt(CliCommand command, AddressFamily family) {
    // What each command reads of IPv6 so far: verify and lookup both families, export, stats
    // and diff IPv6 alone.
    const bool ipv6Alone = command == CliCommand::Export || command == CliCommand::VerifyExport ||
                           command == CliCommand::Stats || command == CliCommand::Diff;
    return family == AddressFamily::V4 || command == CliCommand::Verify ||
           command == CliCommand::Lookup ||
           (ipv6Alone && family == AddressFamily::V6);
}

// Changes family only when an address family is given, so the caller sets the default first; the
// last one given wins. For the commands with nft output another word is passed over without an
// error and has to be checked by nftFamilyValue. Thus export --family 6 --family inet leaves IPv6
// here, and inet for the nft table.
std::optional<std::string> familyOption(CliCommand command, const ParsedArguments& parsed,
                                        AddressFamily& family) {
    // export, verify-export and diff take the nft table's families under the same option.
    const bool nftToo = command == CliCommand::Export || command == CliCommand::VerifyExport ||
                        command == CliCommand::Diff;
    for (const GivenOption& option : parsed.options) {
        if (option.id != OptionId::Family) {
            continue;
        }
        if (const auto named = addressFamilyNamed(option.value)) {
            family = *named;
        } else if (!nftToo) {
            constexpr std::string_view kFamilies[] = {"4", "6", "all"};
            return unknownValueMessage("address family", option.value, kFamilies);
        }
    }
    // Must come before the general check, which would refuse map as well, but with a message that
    // says IPv6 is not read yet.
    if (family != AddressFamily::V4 && command == CliCommand::Map) {
        return "the address map is IPv4 only: map cannot go with --family " +
               std::string(addressFamilyName(family));
    }
    if (!familyBuilt(command, family)) {
        return std::string(commandName(command)) + " does not read IPv6 addresses yet: it "
               "cannot go with --family " + std::string(addressFamilyName(family));
    }
    return std::nullopt;
}

// Options and operands may be mixed, and repeated options are all kept. After an error or --help,
// parsed holds just what came before it, so the operands may be incomplete.
std::optional<std::string> parseArguments(CliCommand command, std::span<const std::string> args,
                                          ParsedArguments& parsed) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // What follows is taken as operands even when it begins with a dash. The separator is the
        // count of operands before it, which lookup uses to split addresses from files: for a b --
        // f it is 2, and operands holds a, b and f.
        if (arg == "--") {
            parsed.separator = parsed.operands.size();
            parsed.operands.insert(parsed.operands.end(), args.begin() + static_cast<long>(i) + 1,
                                   args.end());
            break;
        }
        // An empty argument and a lone - are operands, not options.
        if (arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg[1] == '-') {
            const std::size_t equals = arg.find('=');
            // For --size=256 equals is 6, and the 4 letters from the third on give size. Without =
            // equals is npos, and npos - 2 is still more than the argument holds, so the whole
            // rest is taken.
            const std::string_view name = std::string_view(arg).substr(2, equals - 2);
            const OptionRow* row = longRow(command, name);
            if (row == nullptr) {
                return unknownOption(command, arg);
            }
            const std::string written = "--" + std::string(name);
            // Ends the parsing at once: a mistake after --help goes unnoticed, while one before it
            // has already been returned as an error.
            if (row->id == OptionId::Help) {
                parsed.help = true;
                return std::nullopt;
            }
            GivenOption given{row->id, written, {}};
            if (row->valueName.empty()) {
                if (equals != std::string::npos) {
                    return "option " + written + " takes no value";
                }
            } else if (equals != std::string::npos) {
                // Only the first = divides, so --filter=a=b gives a=b. The value may be empty
                // here; refusing that is left to the code that uses it.
                given.value = arg.substr(equals + 1);
            } else if (i + 1 == args.size()) {
                return "option " + written + " needs a value";
            } else if (isOptionInPlaceOfFile(command, *row, args[i + 1])) {
                return "option " + written + " needs a file, not the option " + args[i + 1];
            } else {
                given.value = args[++i];
            }
            parsed.options.push_back(std::move(given));
            continue;
        }
        // One or more short options; the first that takes a value takes the rest of the
        // argument, or the next one.
        for (std::size_t k = 1; k < arg.size(); ++k) {
            // Letters may be joined: -qo out.txt records q, then o with the next argument as its
            // value, and -qoout.txt means the same. An unknown letter is reported alone, not with
            // the whole argument.
            const OptionRow* row = shortRow(command, arg[k]);
            if (row == nullptr) {
                return unknownOption(command, "-" + std::string(1, arg[k]));
            }
            if (row->id == OptionId::Help) {
                parsed.help = true;
                return std::nullopt;
            }
            GivenOption given{row->id, "-" + std::string(1, arg[k]), {}};
            if (!row->valueName.empty()) {
                if (k + 1 < arg.size()) {
                    // Taken as it stands, so an = right after the letter would belong to the
                    // value.
                    given.value = arg.substr(k + 1);
                } else if (i + 1 == args.size()) {
                    return "option " + given.name + " needs a value";
                } else if (isOptionInPlaceOfFile(command, *row, args[i + 1])) {
                    return "option " + given.name + " needs a file, not the option " +
                           args[i + 1];
                } else {
                    given.value = args[++i];
                }
                parsed.options.push_back(std::move(given));
                // The rest of the argument, if there was one, was the value; without this break
                // its letters would be read as options.
                break;
            }
            parsed.options.push_back(std::move(given));
        }
    }
    return std::nullopt;
}

std::string optionLines(CliCommand command) {
    constexpr std::size_t kTextColumn = 24;
    std::string out;
    for (const OptionRow& row : kOptionTable) {
        if ((row.commands & commandBit(command)) == 0) {
            continue;
        }
        std::string left = "  ";
        if (row.shortName != 0) {
            left += "-" + std::string(1, row.shortName) + ", ";
        }
        left += "--" + std::string(row.longName);
        if (!row.valueName.empty()) {
            left += " " + std::string(row.valueName);
        }
        // At least two blanks must part the option from its help. The row with OUTPUT is 21 wide,
        // and 23 fits into 24; the one with FILE.png is 23 wide, and 25 does not, so its help
        // starts on the next line.
        if (left.size() + 2 > kTextColumn) {
            out += left + "\n";
            left.clear();
        }
        left.resize(kTextColumn, ' ');
        std::string_view help = row.help;
        // One round for each line of the help: the first stands beside the option, or under it
        // when left was cleared, and the later ones behind blanks up to the same column.
        for (;;) {
            const std::size_t end = help.find('\n');
            out += left + std::string(help.substr(0, end)) + "\n";
            if (end == std::string_view::npos) {
                break;
            }
            help.remove_prefix(end + 1);
            left.assign(kTextColumn, ' ');
        }
    }
    return out;
}

std::string unknownValueMessage(std::string_view what, std::string_view value,
                                std::span<const std::string_view> valid) {
    // The first line names the bad value; the suggestion, when there is one, shares the second
    // line with the list of valid words.
    std::string message = "unknown " + std::string(what) + ": " + std::string(value) + "\n";
    if (const auto near = nearest(value, valid)) {
        message += "did you mean " + std::string(*near) + "? ";
    }
    message += "valid: ";
    for (std::size_t i = 0; i < valid.size(); ++i) {
        message += (i == 0 ? "" : ", ") + std::string(valid[i]);
    }
    return message;
}

namespace {

// The input format that `value` names, or the usage error that names `what` and the formats.
std::optional<std::string> namedInputFormat(std::string_view what, std::string_view value,
                                            InputFormat& format) {
    // On an unknown name format keeps the value it had, and the error lists the names from the
    // format table, so a new format appears there by itself.
    if (const std::optional<InputFormat> named = inputFormatNamed(value)) {
        format = *named;
        return std::nullopt;
    }
    std::vector<std::string_view> names;
    for (const InputFormatRow& row : inputFormats()) {
        names.push_back(row.name);
    }
    return unknownValueMessage(what, value, names);
}

}  // namespace

std::optional<std::string> inputFormatValue(std::string_view value, InputFormat& format) {
    return namedInputFormat("input format", value, format);
}

std::optional<std::string> allowFormatValue(std::string_view value, InputFormat& format) {
    return namedInputFormat("allow format", value, format);
}

// Works as namedInputFormat does, with the table of output formats.
std::optional<std::string> outputFormatValue(std::string_view value, OutputFormat& format) {
    if (const std::optional<OutputFormat> named = outputFormatNamed(value)) {
        format = *named;
        return std::nullopt;
    }
    std::vector<std::string_view> names;
    for (const OutputFormatRow& row : outputFormats()) {
        names.push_back(row.name);
    }
    return unknownValueMessage("output format", value, names);
}

std::string badThreadCountMessage(std::string_view source, std::string_view text) {
    return std::string(source) + " needs a number from 1 to " + std::to_string(kMaxThreads) +
           ": " + std::string(text);
}

std::optional<std::string> threadsValue(std::string_view value,
                                        std::optional<unsigned>& threads) {
    // Overwritten on failure too: after a bad value threads is empty, even if an earlier option
    // had set it.
    threads = parseThreadCount(value);
    if (!threads) {
        return badThreadCountMessage("--threads", value);
    }
    return std::nullopt;
}

std::optional<std::string> threadsOption(const ParsedArguments& parsed,
                                         std::optional<unsigned>& threads) {
    // Each --threads is checked and the last one counts, so --threads x --threads 4 is an error
    // although 4 is valid. Without the option threads is left alone.
    for (const GivenOption& given : parsed.options) {
        if (given.id == OptionId::Threads) {
            if (auto error = threadsValue(given.value, threads)) {
                return error;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> nftFamilyValue(std::string_view value, std::string& family) {
    // The address families are not accepted here, so a caller has to sort them out first, for
    // instance with isAddressFamilyValue. The error still names both kinds, since the user sees a
    // single option.
    constexpr std::string_view kFamilies[] = {"inet", "ip", "ip6", "bridge", "netdev"};
    if (std::find(std::begin(kFamilies), std::end(kFamilies), value) == std::end(kFamilies)) {
        // The same option takes the address families (familyOption).
        constexpr std::string_view kWords[] = {"4",  "6",   "all",    "inet",
                                               "ip", "ip6", "bridge", "netdev"};
        return unknownValueMessage("family", value, kWords);
    }
    family = value;
    return std::nullopt;
}

std::optional<std::string> setNameValue(std::string_view value, std::string& name) {
    // Tests the form of the name only; whether it is a keyword of nft is left to nftNamesProblem,
    // which looks at the finished settings.
    if (!isValidSetName(value)) {
        return "invalid set name: " + std::string(value);
    }
    name = value;
    return std::nullopt;
}

std::optional<std::string> nftNamesProblem(const OutputSettings& output) {
    // A set name read by setNameValue has already passed this test of form, so only the table's
    // name gets it here. Both then go through the keyword test, the set first.
    if (!isValidSetName(output.nftTable)) {
        return "invalid table name: " + output.nftTable;
    }
    const std::pair<std::string_view, const std::string*> names[] = {{"set", &output.setName},
                                                                     {"table", &output.nftTable}};
    for (const auto& [what, name] : names) {
        if (isNftKeyword(*name)) {
            return "invalid " + std::string(what) + " name for nft: " + *name + "\nnft reads " +
                   *name +
                   " as a keyword: a set, table or chain name must be none of its keywords "
                   "(such as add, drop, flush, inet, ip, set, table)";
        }
    }
    return std::nullopt;
}

void printUsageError(std::ostream& err, std::string_view message) {
    for (;;) {
        // Without a further line feed end is npos and substr takes the rest, which is the last
        // line. A message that ended in a line feed would therefore print one more line with the
        // prefix alone.
        const std::size_t end = message.find('\n');
        err << "quillmere-cli: " << message.substr(0, end) << "\n";
        if (end == std::string_view::npos) {
            return;
        }
        message.remove_prefix(end + 1);
    }
}

}  // namespace quillmere
