// JSON string text for the machine-readable outputs (stats, lookup, the jobs' --json).
// Pure functions, safe on any thread. Tested through the commands that use them
// (tests/cli/range_commands_test.cpp, tests/cli/json_test.cpp).
#pragma once

#include <string>
#include <string_view>

namespace quillmere {

// A JSON string of `bytes`, ASCII only: UTF-8 becomes \u escapes (surrogate pairs beyond the
// BMP), and each byte that is no part of valid UTF-8 becomes U+FFFD, so that any caption or file
// name gives valid JSON.
[[nodiscard]] std::string jsonString(std::string_view bytes);

// The same appended to `out`; printable ASCII with no '"' or '\\' (most captions and paths) is
// copied as it stands, with no allocation beyond the string's growth.
void appendJsonString(std::string& out, std::string_view bytes);

}  // namespace quillmere
