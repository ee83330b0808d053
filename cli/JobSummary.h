// The machine-readable result of verify, export and verify-export (--json, --summary-file): one
// JSON object with each input file's lines, entries and findings by kind, their totals, the
// export's counts, the output and the run's status. The object's shape is the JSON schema
// docs/schema/summary.schema.json. Plain data and one pure function, safe on any thread.
// Tested by tests/cli/json_test.cpp, which validates the output against the schema.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/ResultSink.h"

namespace quillmere {

struct SummaryFile {
    std::string path;
    // Lines (pieces) and entries as the input format reads them; none for standard input,
    // which is not read a further time for them, and for a file that could not be read.
    std::optional<std::int64_t> lines;
    std::optional<std::int64_t> entries;
    std::optional<VerifiedFile> verified;  // verify and verify-export
};

struct JobSummary {
    std::string command;  // "verify", "export" or "verify-export"
    std::vector<SummaryFile> files;
    std::optional<ExportCounts> exported;  // when the export reached its summary
    // The allow lists' entries (none for standard input), with exported->allowed addresses.
    std::optional<std::int64_t> allowedEntries;
    std::string outputPath;    // export and verify-export
    std::string outputFormat;  // as --output-format names it
    std::string status;        // "ok", "verify failed", "export failed", "stopped"
    int exitStatus = 0;
};

// The object as one line of JSON text with its line end.
[[nodiscard]] std::string jobSummaryJson(const JobSummary& summary);

}  // namespace quillmere
