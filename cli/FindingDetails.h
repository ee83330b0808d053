// verify --show: the details printed below a file's report, from a second read of the file: each
// finding's line text (at most kShownBytes of it, every byte that is no printable ASCII as \xNN
// and the backslash as \\), for a repairable line the canonical line that the export writes of
// it, and the file's totals by kind. Runs on the caller's thread; reads the file only. Tested by
// tests/cli/outputs_test.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ResultSink.h"
#include "core/formats/InputFormat.h"

namespace quillmere {

inline constexpr std::size_t kShownBytes = 160;

struct ReportedFinding {
    std::int64_t line;
    FindingKind kind;
};

// The text below the report of the file `path` (read again, in `format`) with its `findings`
// in report order, ending with a blank line; for a file without findings only the totals line.
// A file that cannot be read again gives the totals alone.
[[nodiscard]] std::string findingDetails(const std::string& path, InputFormat format,
                                         const std::vector<ReportedFinding>& findings);

// `text` as --show prints it: cut to kShownBytes, escaped.
[[nodiscard]] std::string shownLineText(std::string_view text);

}  // namespace quillmere
