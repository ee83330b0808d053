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

}  // namespace

bool runVerifyJob(std::span<const std::u16string> inputPaths, ResultSink& sink) {
    LineErrorList findings;
    // 64-bit: a file may hold more than 2^31 failing lines.
    std::int64_t failureCount = 0;
    std::u16string line;
    sink.clearResult();
    for (const std::u16string& path : inputPaths) {
        sink.appendResult(path);
        const std::optional<std::string> narrow = toNarrowString(path);
        const CheckStatus status =
            narrow ? checkListFile(narrow->c_str(), findings) : CheckStatus::OpenFailed;
        if (status != CheckStatus::Checked) {
            // A file that could not be converted, opened or read to its end is one failure; the
            // findings before a read error are not reported, as the file is not known whole.
            sink.appendResult(text(IDS_READ_FAILED));
            ++failureCount;
        } else if (findings.count <= 0) {
            sink.appendResult(text(IDS_NO_ERROR));
        } else {
            sink.appendResult(text(IDS_ERRORS_FOUND));
            while (findings.cursor->next != nullptr) {
                findings.cursor = findings.cursor->next;
                const LineError& finding = *findings.cursor;
                line.assign(kLineBreak);
                line += formatText(text(messageOf(finding.kind)), {finding.line});
                sink.appendResult(line);
                if (finding.kind != LineErrorKind::RepairableSyntax) {
                    ++failureCount;
                }
            }
        }
        sink.appendResult(kFileEnd);
        resetLineErrorList(findings);
    }
    return failureCount == 0;
}

}  // namespace quillmere
