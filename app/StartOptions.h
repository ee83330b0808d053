// The window program's two options: `quillmere --help` and `quillmere --version` print their text
// on stdout and end with status 0, but only as the one argument. Any other argument, and either
// of them beside others, is an input path, so "./--help" or "--help a.txt" name files. Pure, safe
// on any thread. Tested by tests/app/main_dialog_test.cpp.
#pragma once

#include <optional>
#include <ostream>

namespace quillmere {

// The program's status when the arguments ask for the help or the version text (printed on
// `out`); nothing when the window is to open.
[[nodiscard]] std::optional<int> runStartOption(int argc, const char* const* argv,
                                                std::ostream& out);

}  // namespace quillmere
