#include "verify/VerifyJob.h"

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/InputSource.h"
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
    // With a form, " (FORM)" follows the message.
    explicit FindingLine(LineErrorKind kind, LineForm form = LineForm::None) {
        const std::u16string_view message = text(messageOf(kind));
        const std::size_t number = message.find(u"%d");
        m_before.assign(kLineBreak);
        m_before += message.substr(0, number);
        if (number != std::u16string_view::npos) {
            m_after = message.substr(number + 2);
        }
        m_hasNumber = number != std::u16string_view::npos;
        if (form != LineForm::None) {
            (m_hasNumber ? m_after : m_before) += u" (" + std::u16string(lineFormName(form)) + u")";
        }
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
    // verify --strict: a syntax error per form the line was seen in.
    FindingLine syntaxIn[] = {FindingLine(LineErrorKind::SyntaxError, LineForm::None),
                              FindingLine(LineErrorKind::SyntaxError, LineForm::SingleAddress),
                              FindingLine(LineErrorKind::SyntaxError, LineForm::DatLine),
                              FindingLine(LineErrorKind::SyntaxError, LineForm::CidrLine),
                              FindingLine(LineErrorKind::SyntaxError, LineForm::Ipv6Line)};
    std::int64_t failures = 0;
    sink.appendResult(text(IDS_ERRORS_FOUND));
    for (const LineError* f = findings.first(); f != nullptr; f = f->next) {
        switch (f->kind) {
            case LineErrorKind::SyntaxError:
                sink.findingReported(f->line, FindingKind::SyntaxError);
                sink.appendResult(f->form == LineForm::None
                                      ? syntax(f->line)
                                      : syntaxIn[static_cast<std::size_t>(f->form)](f->line));
                ++failures;
                break;
            case LineErrorKind::IllegalAddress:
                sink.findingReported(f->line, FindingKind::IllegalAddress);
                sink.appendResult(illegal(f->line));
                ++failures;
                break;
            case LineErrorKind::RepairableSyntax:
                sink.findingReported(f->line, FindingKind::Repairable);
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

// What follows a file's path in the report once it was checked (or failed, or was stopped) with
// `findings`: adds its failures to `failureCount`. False when the file was stopped: then the
// report ends here.
bool reportOutcome(ResultSink& sink, std::u16string_view path, ReadStatus status,
                   const ReadError& error, const LineErrorList& findings,
                   std::int64_t& failureCount, RunControl* control) {
    if (status == ReadStatus::Stopped) {
        // What this file showed up to the stop is part of the report.
        if (findings.count() > 0) {
            (void)appendFindings(sink, findings);
        }
        return reportStopped(sink, control, true);
    }
    if (status != ReadStatus::Done) {
        // A file that could not be converted, opened or read to its end is one failure; the
        // findings before a read error are not reported, as the file is not known whole.
        sink.appendResult(text(IDS_READ_FAILED));
        sink.appendResult(kFileEnd);
        sink.readFailed(path, error);
        sink.fileVerified(path, VerifiedFile{false, 0, 0, 0});
        ++failureCount;
        return true;
    }
    if (findings.count() <= 0) {
        sink.appendResult(text(IDS_NO_ERROR));
    } else {
        failureCount += appendFindings(sink, findings);
    }
    sink.appendResult(kFileEnd);
    VerifiedFile counts;
    for (const LineError* f = findings.first(); f != nullptr; f = f->next) {
        switch (f->kind) {
            case LineErrorKind::SyntaxError: ++counts.syntaxErrors; break;
            case LineErrorKind::IllegalAddress: ++counts.illegalAddresses; break;
            case LineErrorKind::RepairableSyntax: ++counts.repairable; break;
        }
    }
    sink.fileVerified(path, counts);
    return true;
}

// Several regular files in the list format, checked at once, each into findings of its own, and
// reported in order: the report of checking them one after another.
bool verifyAtOnce(std::span<const std::u16string> inputPaths, const std::vector<std::string>& paths,
                  ResultSink& sink, RunControl* control) {
    struct FileCheck {
        LineErrorList findings;
        ReadStatus status = ReadStatus::OpenFailed;
        ReadError error;
    };
    std::vector<FileCheck> files(paths.size());
    oneapi::tbb::task_group checks;
    for (std::size_t k = 0; k < files.size(); ++k) {
        checks.run([&, k] {
            files[k].status =
                checkListFile(paths[k].c_str(), files[k].findings, control, &files[k].error);
        });
    }
    checks.wait();
    // A stop that came while the files were read ended the checks: the report shows the files
    // that were done, up to the first that was not. One that comes while the report is written
    // ends it before the next file, as between the checks of files read one after another.
    const bool stoppedWhileChecking = stopRequested(control);
    std::int64_t failureCount = 0;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (!stoppedWhileChecking && stopRequested(control)) {
            return reportStopped(sink, control, false);
        }
        sink.appendResult(inputPaths[k]);
        if (!reportOutcome(sink, inputPaths[k], files[k].status, files[k].error,
                           files[k].findings, failureCount, control)) {
            return false;
        }
        resetLineErrorList(files[k].findings);
    }
    return failureCount == 0;
}

}  // namespace

bool runVerifyJob(std::span<const std::u16string> inputPaths, ResultSink& sink,
                  RunControl* control) {
    return runVerifyJob(inputPaths, VerifyOptions{}, sink, control);
}

bool runVerifyJob(std::span<const std::u16string> inputPaths, const VerifyOptions& options,
                  ResultSink& sink, RunControl* control) {
    sink.clearResult();
    addInputSizes(control, inputPaths);
    // The checker of the list format reads regular files in chunks on every thread; several of
    // them are read at once, so that the threads have work also while a file ends.
    if (inputPaths.size() > 1 && options.input.format == InputFormat::List && !options.strict &&
        options.input.standardInput == nullptr &&
        oneapi::tbb::this_task_arena::max_concurrency() > 1 && !stopRequested(control)) {
        if (const auto paths = regularFilePaths(inputPaths)) {
            return verifyAtOnce(inputPaths, *paths, sink, control);
        }
    }
    LineErrorList findings;
    // 64-bit: a file may hold more than 2^31 failing lines.
    std::int64_t failureCount = 0;
    for (const std::u16string& path : inputPaths) {
        if (stopRequested(control)) {
            return reportStopped(sink, control, false);
        }
        sink.appendResult(path);
        const std::optional<std::string> narrow = toNarrowString(path);
        // A name that no file name can spell cannot be opened.
        ReadError error = systemReadError(EILSEQ);
        const ReadStatus status =
            narrow ? checkInputFile(narrow->c_str(), findings, options, control, &error)
                   : ReadStatus::OpenFailed;
        if (!reportOutcome(sink, path, status, error, findings, failureCount, control)) {
            return false;
        }
        resetLineErrorList(findings);
    }
    return failureCount == 0;
}

}  // namespace quillmere
