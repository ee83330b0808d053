#include "verify/VerifyJob.h"

#include <cstdint>
#include <optional>

#include "common/Narrow.h"
#include "common/Texts.h"
#include "verify/FileChecker.h"

namespace quillmere {
namespace {

constexpr std::u16string_view kLineBreak = u"\r\n";
constexpr std::u16string_view kFileEnd = u"\r\n\r\n";

TextId messageOf(LineErrorKind kind) {
    switch (kind) {
        case LineErrorKind::IllegalAddress:
            return IDS_LINE_ILLEGAL_ADDRESS;
        case LineErrorKind::RepairableSyntax:
            return IDS_LINE_REPAIRABLE;
        case LineErrorKind::SyntaxError:
            break;
    }
    return IDS_LINE_SYNTAX_ERROR;
}

// Appends " : following error was found" and one line per finding of `findings`; returns how
// many of them are failures.
std::int64_t appendFindings(ResultSink& sink, const LineErrorList& findings, std::u16string& line) {
    std::int64_t failures = 0;
    sink.appendResult(text(IDS_ERRORS_FOUND));
    for (const LineError* f = findings.first(); f != nullptr; f = f->next) {
        const LineError& finding = *f;
        line.assign(kLineBreak);
        line += formatText(text(messageOf(finding.kind)), {finding.line});
        sink.appendResult(line);
        if (finding.kind != LineErrorKind::RepairableSyntax) {
            ++failures;
        }
    }
    return failures;
}

// Ends a stopped report: the line that says so, on a line of its own.
bool reportStopped(ResultSink& sink, RunControl* control, bool midFile) {
    std::u16string line;
    if (midFile) {
        line.assign(kLineBreak);
    }
    line += kVerifyStoppedText;
    line += kLineBreak;
    sink.appendResult(line);
    markStopped(control);
    return false;
}

}  // namespace

bool runVerifyJob(std::span<const std::u16string> inputPaths, ResultSink& sink,
                  RunControl* control) {
    return runVerifyJob(inputPaths, VerifyOptions{}, sink, control);
}

bool runVerifyJob(std::span<const std::u16string> inputPaths, const VerifyOptions& options,
                  ResultSink& sink, RunControl* control) {
    LineErrorList findings;
    // 64-bit: a file may hold more than 2^31 failing lines.
    std::int64_t failureCount = 0;
    std::u16string line;
    sink.clearResult();
    addInputSizes(control, inputPaths);
    for (const std::u16string& path : inputPaths) {
        if (stopRequested(control)) {
            return reportStopped(sink, control, false);
        }
        sink.appendResult(path);
        const std::optional<std::string> narrow = toNarrowString(path);
        const CheckStatus status =
            narrow ? checkInputFile(narrow->c_str(), findings, options, control)
                   : CheckStatus::OpenFailed;
        if (status == CheckStatus::Stopped) {
            // What this file showed up to the stop is part of the report.
            if (findings.count() > 0) {
                (void)appendFindings(sink, findings, line);
            }
            return reportStopped(sink, control, true);
        }
        if (status != CheckStatus::Checked) {
            // A file that could not be converted, opened or read to its end is one failure; the
            // findings before a read error are not reported, as the file is not known whole.
            sink.appendResult(text(IDS_READ_FAILED));
            ++failureCount;
        } else if (findings.count() <= 0) {
            sink.appendResult(text(IDS_NO_ERROR));
        } else {
            failureCount += appendFindings(sink, findings, line);
        }
        sink.appendResult(kFileEnd);
        resetLineErrorList(findings);
    }
    return failureCount == 0;
}

}  // namespace quillmere
