#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Notices.h"
#include "cli/Options.h"
#include "cli/RangeCommands.h"
#include "cli/ReadFailure.h"
#include "common/InputSource.h"
#include "core/ListScan.h"
#include "core/Lookup.h"
#include "core/Lookup6.h"

namespace quillmere {
namespace {

constexpr std::string_view kLookupUsage =
    "Usage: quillmere-cli lookup [OPTION]... ADDRESS... -- FILE...\n"
    "\n"
    "Prints each entry of the list FILEs that holds an ADDRESS (a.b.c.d), or that shares an\n"
    "address with a prefix (a.b.c.d/n), as ADDRESS<TAB>FILE:LINE: caption:first-last, query\n"
    "by query in the order given and for each in file and line order. The ADDRESS - reads\n"
    "queries from standard input, one per line; a FILE of - is a list on standard input\n"
    "(then no ADDRESS may be -). The entry 0.0.0.0-0.0.0.0 holds no address: an export never\n"
    "writes it. Options come before the --.\n"
    "\n"
    "Options:\n";
constexpr std::string_view kLookupExitStatus =
    "\n"
    "Exit status: 0 some address was found, 1 none was, 2 usage error, an ADDRESS that is\n"
    "none, or a FILE that could not be read.\n";

// Standard input is read in blocks of this size.
constexpr std::size_t kReadBytes = 1 << 20;

// What a line that is no query is called in the families of the run.
std::string_view notAQuery(AddressFamily family) {
    switch (family) {
    case AddressFamily::V4: return "not an IPv4 address: ";
    case AddressFamily::V6: return "not an IPv6 address: ";
    case AddressFamily::All: break;
    }
    return "not an IP address: ";
}

// The queries of the command line and of standard input, answered in batches in the order
// given; with both families a batch holds queries of one family, so that the answers stay in
// that order.
struct Lookup {
    LookupIndex index;
    LookupIndex6 index6;
    LookupAnswerSettings settings;
    AddressFamily family = AddressFamily::V4;
    std::vector<LookupQuery> batch;
    std::vector<LookupQuery6> batch6;
    bool anyFound = false;

    void answerBatch(std::ostream& out) {
        anyFound = answerLookupQueries(index, batch, settings, out) || anyFound;
        batch.clear();
        if (!batch6.empty()) {
            anyFound = answerLookupQueries6(index6, batch6, settings, out) || anyFound;
            batch6.clear();
        }
    }

    void add(const LookupQuery& query, std::ostream& out) {
        if (!batch6.empty()) {
            answerBatch(out);
        }
        batch.push_back(query);
        if (batch.size() == kLookupBatchSize) {
            answerBatch(out);
        }
    }

    void add(const FamilyQuery& query, std::ostream& out) {
        if (!query.ipv6) {
            add(query.ipv4, out);
            return;
        }
        if (!batch.empty()) {
            answerBatch(out);
        }
        batch6.push_back(query.address6);
        if (batch6.size() == kLookupBatchSize) {
            answerBatch(out);
        }
    }

    // Looks up the address lines of `in` up to its end; false when some line was no address
    // (each is reported on `err` after the answers to the lines before it).
    bool addLines(std::istream& in, std::ostream& out, std::ostream& err) {
        bool allGood = true;
        std::string buffer;
        std::size_t carry = 0;  // bytes of a line that the last block did not finish
        bool end = false;
        while (!end && !stopRequested(settings.control)) {
            buffer.resize(carry + kReadBytes);
            in.read(buffer.data() + carry, static_cast<std::streamsize>(kReadBytes));
            const auto got = static_cast<std::size_t>(in.gcount());
            end = got < kReadBytes;
            const std::size_t size = carry + got;
            std::size_t whole = size;  // the bytes of whole lines, or all at the end
            if (!end) {
                const std::string_view read(buffer.data(), size);
                const std::size_t lastFeed = read.rfind('\n');
                whole = lastFeed == std::string_view::npos ? 0 : lastFeed + 1;
            }
            allGood = addText(std::string_view(buffer.data(), whole), out, err) && allGood;
            carry = size - whole;
            std::memmove(buffer.data(), buffer.data() + whole, carry);
        }
        return allGood;
    }

    // The address lines of `text`, which ends at a line end or at the end of the input.
    bool addText(std::string_view text, std::ostream& out, std::ostream& err) {
        if (family == AddressFamily::V4) {
            bool allGood = true;
            for (const QueryLines& part : parseQueryLines(text)) {
                allGood = addPart(part, out, err) && allGood;
            }
            return allGood;
        }
        return addPart(parseFamilyQueryLines(text, family), out, err);
    }

    // The queries of one part, each bad line reported after the answers to the lines before it.
    template <typename Lines>
    bool addPart(const Lines& part, std::ostream& out, std::ostream& err) {
        bool allGood = true;
        std::size_t done = 0;
        for (const BadQueryLine& bad : part.bad) {
            for (; done < bad.queriesBefore; ++done) {
                add(part.queries[done], out);
            }
            // The answers so far come first, so that the message stands where it belongs.
            answerBatch(out);
            err << "quillmere-cli: " << notAQuery(family) << bad.text << "\n";
            allGood = false;
        }
        for (; done < part.queries.size(); ++done) {
            add(part.queries[done], out);
        }
        return allGood;
    }
};

}  // namespace

int runLookupCommand(const ParsedArguments& parsed, std::istream& in, std::ostream& out,
                     std::ostream& err, RunControl* control) {
    const std::string usage = std::string(kLookupUsage) + optionLines(CliCommand::Lookup) +
                              std::string(kLookupExitStatus);
    if (parsed.help) {
        out << usage;
        return 0;
    }
    // --threads is the caller's (cli/Cli.cpp).
    if (!parsed.separator) {
        printUsageError(err, "lookup needs -- between the addresses and the files");
        err << usage;
        return 2;
    }
    const std::span<const std::string> operands = parsed.operands;
    const std::span<const std::string> addresses = operands.first(*parsed.separator);
    const std::span<const std::string> paths = operands.subspan(*parsed.separator);
    Lookup lookup;
    lookup.settings.control = control;
    if (addresses.empty() || paths.empty()) {
        printUsageError(err, "lookup needs at least one ADDRESS and one FILE");
        err << usage;
        return 2;
    }
    AddressFamily& family = lookup.family;
    if (const auto error = familyOption(CliCommand::Lookup, parsed, family)) {
        printUsageError(err, *error);
        return 2;
    }
    InputFormat format = InputFormat::List;
    for (const GivenOption& option : parsed.options) {
        if (option.id == OptionId::InputFormat) {
            if (auto error = inputFormatValue(option.value, format)) {
                printUsageError(err, *error);
                return 2;
            }
        }
        lookup.settings.misses = lookup.settings.misses || option.id == OptionId::Misses;
        lookup.settings.json = lookup.settings.json || option.id == OptionId::Json;
    }
    // Every address on the command line is checked before any file is read.
    for (const std::string& a : addresses) {
        if (a != "-" && !parseFamilyQuery(a, family)) {
            err << "quillmere-cli: " << notAQuery(family) << a << "\n";
            return 2;
        }
    }
    // A FILE of "-" is the list on standard input, which then cannot hold addresses too.
    const auto dash = [](const std::string& s) { return s == "-"; };
    std::optional<StandardInput> standardInput;
    if (std::any_of(paths.begin(), paths.end(), dash)) {
        if (std::any_of(addresses.begin(), addresses.end(), dash)) {
            err << "quillmere-cli: standard input cannot hold both addresses and a list\n";
            return 2;
        }
        // Each family is a read of its own, and standard input can be read only once.
        if (family == AddressFamily::All) {
            printUsageError(err, "lookup --family all cannot read a list on standard input");
            return 2;
        }
        standardInput.emplace(in, std::count_if(paths.begin(), paths.end(), dash) > 1);
    }

    // The files are read at once (each on every thread); the first that cannot be read, in
    // the order given, is the one reported.
    std::vector<std::vector<ScannedList>> fileParts(paths.size());
    std::vector<ReadStatus> read(paths.size(), ReadStatus::OpenFailed);
    std::vector<ReadError> errors(paths.size());
    const auto scan = [&](std::size_t f) {
        if (!takesIpv4(family)) {
            read[f] = ReadStatus::Done;
            return;
        }
        read[f] = scanListFileParts(paths[f].c_str(), fileParts[f],
                                    standardInput ? &*standardInput : nullptr, 0, control,
                                    &errors[f], format);
    };
    // Pipes and the like are read one after another on this thread, which a stop signal
    // interrupts in a wait for a writer or for data (cli/Process.h).
    const bool allRegular =
        std::all_of(paths.begin(), paths.end(), [](const std::string& path) {
            struct stat info {};
            return path != "-" && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        });
    if (allRegular) {
        oneapi::tbb::parallel_for(
            oneapi::tbb::blocked_range<std::size_t>(0, paths.size(), 1),
            [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
                for (std::size_t f = r.begin(); f < r.end(); ++f) {
                    scan(f);
                }
            });
    } else {
        for (std::size_t f = 0; f < paths.size() && !stopRequested(control); ++f) {
            scan(f);
        }
    }
    if (stopRequested(control)) {
        return 2;
    }
    std::vector<LineTally> tallies(paths.size());  // told at the end (cli/Notices.h)
    for (std::size_t f = 0; f < paths.size(); ++f) {
        if (read[f] != ReadStatus::Done) {
            err << paths[f] << " : failed to read file\n";
            printReadFailure(err, paths[f], errors[f]);
            return 2;
        }
        for (const ScannedList& part : fileParts[f]) {
            tallies[f].append(part.tally);
        }
    }
    lookup.index = buildLookupIndex(std::vector<std::string>(paths.begin(), paths.end()),
                                    std::move(fileParts));
    if (takesIpv6(family)) {
        // The IPv6 entries of every file, one file after another on every thread.
        lookup.index6.paths = lookup.index.paths;
        for (std::size_t f = 0; f < paths.size() && !stopRequested(control); ++f) {
            ReadError error;
            const ReadStatus status =
                readLookupList6(paths[f].c_str(), static_cast<std::uint32_t>(f), lookup.index6,
                                standardInput ? &*standardInput : nullptr, format, control,
                                &error);
            if (status != ReadStatus::Done && status != ReadStatus::Stopped) {
                err << paths[f] << " : failed to read file\n";
                printReadFailure(err, paths[f], error);
                return 2;
            }
        }
        if (!stopRequested(control)) {
            finishLookupIndex6(lookup.index6);
        }
    }
    if (stopRequested(control)) {
        return 2;
    }

    bool badAddress = false;
    for (const std::string& a : addresses) {
        if (a != "-") {
            lookup.add(*parseFamilyQuery(a, family), out);
        } else if (!lookup.addLines(in, out, err)) {
            badAddress = true;
        }
    }
    lookup.answerBatch(out);
    if (stopRequested(control)) {
        return 2;
    }
    out.flush();
    // The notice counts the lines that gave no IPv4 entry: with IPv6 it would count the IPv6
    // entries among them.
    if (family == AddressFamily::V4) {
        printSkippedListLines(paths, tallies, err);
    }
    if (badAddress) {
        return 2;
    }
    return lookup.anyFound ? 0 : 1;
}

}  // namespace quillmere
