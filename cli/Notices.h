// The notices that the command line prints on standard error after a run, beside its report: one
// line per input that the run's format mostly could not read (core/formats/LineTally.h), so that a
// list in another format does not read as nothing without a word. Standard output and the output
// file are never touched. Tested by tests/cli/formats_cli_test.cpp.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "core/formats/InputFormat.h"
#include "core/formats/LineTally.h"

namespace quillmere {

// "quillmere-cli: " and skippedLinesNotice for each of `paths` whose tally deserves it, in order.
void printSkippedLines(const std::vector<std::u16string>& paths,
                       const std::vector<LineTally>& tallies, InputFormat format,
                       std::ostream& err);

// The same for the commands that read only the list format (lookup, diff), whose FILEs are
// named by their bytes: no hint of another format.
void printSkippedListLines(std::span<const std::string> paths,
                           const std::vector<LineTally>& tallies, std::ostream& err);

}  // namespace quillmere
