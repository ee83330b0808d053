/*
 * Writes the result of a run as one JSON object, built by appending text from front to back. The
 * files are walked once, each adding its own object and its share to the running totals, which
 * follow after the list. The export, output and status parts come last; parts that do not apply
 * are written as null, apart from the findings keys, which an export run leaves out.
 */
#include "cli/JobSummary.h"

#include "common/Json.h"

namespace quillmere {
namespace {

// An absent count becomes null, which keeps "not known" apart from 0.
std::string number(std::optional<std::int64_t> value) {
    return value ? std::to_string(*value) : "null";
}

std::string findings(const VerifiedFile& f) {
    return "{\"syntax_error\": " + std::to_string(f.syntaxErrors) +
           ", \"illegal_address\": " + std::to_string(f.illegalAddresses) +
           ", \"repairable\": " + std::to_string(f.repairable) + "}";
}

}  // namespace

std::string jobSummaryJson(const JobSummary& summary) {
    // Decides whether the read and findings keys appear, both for each file and in the totals.
    const bool verifying = summary.command != "export";
    std::string out = "{\"command\": " + jsonString(summary.command) + ", \"files\": [";
    std::int64_t lines = 0;
    std::int64_t entries = 0;
    bool allCounted = true;
    VerifiedFile total;
    std::int64_t unread = 0;
    for (std::size_t i = 0; i < summary.files.size(); ++i) {
        const SummaryFile& file = summary.files[i];
        out += i == 0 ? "{" : ", {";
        out += "\"path\": " + jsonString(file.path) + ", \"lines\": " + number(file.lines) +
               ", \"entries\": " + number(file.entries);
        // One file without a count makes both totals null, since a sum over the other files would
        // look complete.
        allCounted = allCounted && file.lines && file.entries;
        lines += file.lines.value_or(0);
        entries += file.entries.value_or(0);
        if (verifying) {
            if (file.verified) {
                out += ", \"read\": " + std::string(file.verified->read ? "true" : "false") +
                       ", \"findings\": " + findings(*file.verified);
                total.syntaxErrors += file.verified->syntaxErrors;
                total.illegalAddresses += file.verified->illegalAddresses;
                total.repairable += file.verified->repairable;
                // Counts only files that were tried and failed; a file that was not reached adds
                // nothing here.
                unread += file.verified->read ? 0 : 1;
            } else {
                out += ", \"read\": null, \"findings\": null";  // not reached: a stop came first
            }
        }
        out += "}";
    }
    out += "], \"totals\": {\"files\": " + std::to_string(summary.files.size()) +
           ", \"lines\": " + (allCounted ? std::to_string(lines) : "null") +
           ", \"entries\": " + (allCounted ? std::to_string(entries) : "null");
    if (verifying) {
        out += ", \"unread_files\": " + std::to_string(unread) + ", \"findings\": " +
               findings(total);
    }
    out += "}, \"export\": ";
    if (summary.exported) {
        const ExportCounts& e = *summary.exported;
        out += "{\"input\": " + std::to_string(e.input) + ", \"invalid\": " +
               std::to_string(e.invalid) + ", \"written_lines\": " + std::to_string(e.written) +
               ", \"merged\": " + number(e.merged) + ", \"allowed\": ";
        // Addresses past 2^53 (IPv6) as a string of digits, which a JSON reader keeps exact.
        const auto addresses = [&e] {
            // Ready-made digits take precedence over the number, and are always quoted. Otherwise
            // 2^53 itself is still a plain number and 2^53 + 1 becomes a string.
            if (e.allowedDigits) {
                return "\"" + *e.allowedDigits + "\"";
            }
            return *e.allowed > (std::int64_t{1} << 53) ? "\"" + std::to_string(*e.allowed) + "\""
                                                        : std::to_string(*e.allowed);
        };
        // addresses() reads *e.allowed when there are no digits, so it may run only if one of the
        // two is set; the conditional makes sure of that.
        out += e.allowed || e.allowedDigits ? "{\"entries\": " + number(summary.allowedEntries) +
                                                  ", \"addresses\": " + addresses() + "}"
                                            : std::string("null");
        out += "}";
    } else {
        out += "null";
    }
    // Only a plain verify has no output, so verify-export gets both the findings and this part.
    if (summary.command != "verify") {
        out += ", \"output\": {\"path\": " + jsonString(summary.outputPath) +
               ", \"format\": " + jsonString(summary.outputFormat) + "}";
    } else {
        out += ", \"output\": null";
    }
    out += ", \"status\": " + jsonString(summary.status) +
           ", \"exit_status\": " + std::to_string(summary.exitStatus) + "}\n";
    return out;
}

}  // namespace quillmere
