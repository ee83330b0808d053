// The system's one case folding: only the ASCII capitals A-Z fold to a-z, whatever the code page
// or the text's encoding; every other code unit (bytes above 127, any other UTF-16 unit) stands
// for itself. Caption filters, the caption sort and the window's file list all compare through
// it, so that "ignoring case" means the same everywhere. Pure functions, safe on any thread.
// Tested by tests/common/common_test.cpp.
#pragma once

#include <concepts>

namespace quillmere {

// `unit` with A-Z folded to a-z; `Unit` is an unsigned code unit (a byte as unsigned char, or a
// UTF-16 unit), so that folded units compare as unsigned numbers.
template <std::unsigned_integral Unit>
constexpr Unit foldAscii(Unit unit) {
    return unit >= Unit{'A'} && unit <= Unit{'Z'} ? static_cast<Unit>(unit + ('a' - 'A')) : unit;
}

// The byte `c` folded, as an unsigned byte value.
constexpr unsigned char foldAsciiByte(char c) { return foldAscii(static_cast<unsigned char>(c)); }

}  // namespace quillmere
