// The result pane as the jobs see it. The verification job empties it once and then appends;
// the export job replaces its whole text once. Each call may come from a worker thread and is
// complete when it returns, so texts arrive in call order. The window implements it on its pane,
// the command line on stdout (and a read failure's reason on stderr), the tests on a string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/ReadError.h"

namespace quillmere {

// What the verification found in one file, for a front end that reports it as data.
struct VerifiedFile {
    bool read = true;  // false: the file could not be converted, opened or read to its end
    std::int64_t syntaxErrors = 0;
    std::int64_t illegalAddresses = 0;
    std::int64_t repairable = 0;
};

// The kind of one finding, as the report names it.
enum class FindingKind { SyntaxError, IllegalAddress, Repairable };

// The counts of an export's summary, as numbers.
struct ExportCounts {
    std::int64_t input = 0;
    std::int64_t invalid = 0;
    std::int64_t written = 0;              // Output: the lines written
    std::optional<std::int64_t> merged;    // with --merge: records joined into others
    std::optional<std::int64_t> allowed;   // with allow lists: the addresses taken out
    // IPv6: the addresses taken out in decimal when they pass 2^63 (`allowed` then empty).
    std::optional<std::string> allowedDigits;
};

class ResultSink {
public:
    virtual ~ResultSink() = default;

    // Empties the pane.
    virtual void clearResult() = 0;
    // Adds `text` after the pane's current end.
    virtual void appendResult(std::u16string_view text) = 0;
    // Replaces the pane's whole text with `text`.
    virtual void showResult(std::u16string_view text) = 0;
    // Called after the text that says the input `path` could not be read: why. For a front end
    // that says more than the pane (the command line, on standard error); the pane's text is
    // the same either way, so a sink may ignore it.
    virtual void readFailed(std::u16string_view path, const ReadError& error) {
        (void)path;
        (void)error;
    }
    // Called after the text that says the output `path` could not be written: the errno value
    // of the call that failed (0: unknown). As readFailed, for a front end that says more.
    virtual void writeFailed(std::u16string_view path, int code) {
        (void)path;
        (void)code;
    }
    // Called by the verification after the report of the file `path` is complete (not for a
    // file that a stop cut short), and by the export with its summary: the same counts as
    // numbers. The pane ignores them; the command line's --json reports them.
    virtual void fileVerified(std::u16string_view path, const VerifiedFile& counts) {
        (void)path;
        (void)counts;
    }
    virtual void exportSummarized(const ExportCounts& counts) { (void)counts; }
    // Called by the verification for each finding it reports, before its line: the line number
    // (as the report counts lines) and the kind.
    virtual void findingReported(std::int64_t line, FindingKind kind) {
        (void)line;
        (void)kind;
    }
};

}  // namespace quillmere
