/*
 * Compares a lone argument with two option texts and writes the answer to the caller's stream.
 * main asks before it builds the QApplication, so both options work without a display.
 */
#include "app/StartOptions.h"

#include <string_view>

#include "common/Version.h"

namespace quillmere {
namespace {

constexpr std::string_view kUsage =
    "Usage: quillmere [FILE]...\n"
    "       quillmere --help | --version\n"
    "\n"
    "Opens the Quillmere window with every FILE in its input file list.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Each option counts only as the one argument; every other argument is a file\n"
    "(./--help names a file called --help).\n";

}  // namespace

std::optional<int> runStartOption(int argc, const char* const* argv, std::ostream& out) {
    // argc counts the program's name, so 2 means one argument. The null test has to come before
    // the string_view below, which cannot be built from a null pointer.
    if (argc != 2 || argv[1] == nullptr) {
        return std::nullopt;
    }
    const std::string_view argument = argv[1];
    if (argument == "--help") {
        out << kUsage;
    } else if (argument == "--version") {
        out << "quillmere " << kProjectVersion << "\n";
    } else {
        return std::nullopt;
    }
    out.flush();
    return 0;
}

}  // namespace quillmere
