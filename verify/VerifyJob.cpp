#include "verify/VerifyJob.h"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <string>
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

// A finding's line, "\r\n" and its kind's message with the line number in place of "%d", built
// without a text per finding: the report of a large list holds hundreds of thousands of them.
class FindingLine {
public:
    explicit FindingLine(LineErrorKind kind) {
        const std::u16string_view message = text(messageOf(kind));
        const std::size_t number = message.find(u"%d");
        m_before.assign(kLineBreak);
        m_before += message.substr(0, number);
        if (number != std::u16string_view::npos) {
            m_after = message.substr(number + 2);
        }
        m_hasNumber = number != std::u16string_view::npos;
    }

    // The line for a finding at `line`, valid until the next call.
    std::u16string_view operator()(std::int64_t line) {
        m_line.assign(m_before);
        if (m_hasNumber) {
            char digits[24];
            const auto end = std::to_chars(std::begin(digits), std::end(digits), line).ptr;
            m_line.append(digits, end);
            m_line += m_after;
        }
        return m_line;
    }

private:
    std::u16string m_before;
    std::u16string m_after;
    bool m_hasNumber = false;
    std::u16string m_line;
};

// Appends " : following error was found" and one line per finding of `findings`; returns how
// many of them are failures.
std::int64_t appendFindings(ResultSink& sink, const LineErrorList& findings) {
    FindingLine syntax(LineErrorKind::SyntaxError);
    FindingLine illegal(LineErrorKind::IllegalAddress);
    FindingLine repairable(LineErrorKind::RepairableSyntax);
    std::int64_t failures = 0;
    sink.appendResult(text(IDS_ERRORS_FOUND));
    for (const LineError* f = findings.first(); f != nullptr; f = f->next) {
        switch (f->kind) {
            case LineErrorKind::SyntaxError:
                sink.appendResult(syntax(f->line));
                ++failures;
                break;
            case LineErrorKind::IllegalAddress:
                sink.appendResult(illegal(f->line));
                ++failures;
                break;
            case LineErrorKind::RepairableSyntax:
                sink.appendResult(repairable(f->line));
                break;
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
                (void)appendFindings(sink, findings);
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
            failureCount += appendFindings(sink, findings);
        }
        sink.appendResult(kFileEnd);
        resetLineErrorList(findings);
    }
    return failureCount == 0;
}

}  // namespace quillmere
