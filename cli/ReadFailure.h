// The line that says why an input list could not be read, on standard error after the
// " : failed to read file" text: "quillmere-cli: PATH: REASON". Every command of the command line
// prints it through this one function. Stateless; tested by tests/cli/decoding_test.cpp.
#pragma once

#include <ostream>
#include <string_view>

#include "common/ReadError.h"

namespace quillmere {

// Writes the line for `path` (its bytes as given) and `error` to `err`; nothing when `error`
// holds no reason (a stop, which says so itself).
void printReadFailure(std::ostream& err, std::string_view path, const ReadError& error);

}  // namespace quillmere
