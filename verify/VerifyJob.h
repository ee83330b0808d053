// The verification job: checks every input file in order and writes the report through the
// sink: `clearResult` once, then `appendResult` for the path, the status, one line per finding
// and the blank line that separates files. Only reads files. Calls the sink on the caller's
// thread, one job at a time per sink; several regular files in the list format are checked at
// once on the current oneTBB arena's threads and reported in order when all are done, with the
// bytes and calls of checking them one after another. A file that cannot be converted to its
// narrow path, opened or read to its end (a read error part way) is reported with
// " : failed to read file" and counts as one failure. Running out of memory throws
// std::bad_alloc, with the findings released on the way out.
//
// With a RunControl, the job adds the inputs' sizes to its total, counts the bytes it reads, and
// looks for a stop request before each file and each block. A stopped job reports everything up
// to the stop: the files before, and for the file it was reading its path and the findings so
// far (of files checked at once: those done, up to the first that was not); then the line
// kVerifyStoppedText; it sets `stopped` and returns false, so that no export follows it. Tested
// by tests/verify/verify_job_test.cpp.
#pragma once

#include <span>
#include <string>

#include "common/ResultSink.h"
#include "common/RunControl.h"
#include "verify/FileChecker.h"

namespace quillmere {

// True when no file failed (could not be converted, opened or read) and no finding was a syntax
// error or an illegal address; repairable findings alone keep it true. False when stopped.
[[nodiscard]] bool runVerifyJob(std::span<const std::u16string> inputPaths, ResultSink& sink,
                                RunControl* control = nullptr);

// As above, reading each file as `options` say (verify/FileChecker.h `checkInputFile`).
[[nodiscard]] bool runVerifyJob(std::span<const std::u16string> inputPaths,
                                const VerifyOptions& options, ResultSink& sink,
                                RunControl* control = nullptr);

}  // namespace quillmere
