// PNG encoding of the address map's pictures through libpng: 8-bit grey or 8-bit RGB, no
// interlace, no text chunks, zlib level 6 and each row filtered "Up", so that the same picture
// always gives the same bytes (the command line and the window's "Save image..." write the same
// file).
//
// Keeps no state, safe on any thread (one libpng write structure per call). Running out of memory
// throws std::bad_alloc after libpng's structures are released. Tested by
// tests/core/address_map_test.cpp, and decoded with libpng in tests/cli/map_cli_test.cpp.
#pragma once

#include <optional>
#include <string>

#include "common/RunControl.h"
#include "core/map/AddressMap.h"

namespace quillmere {

// The PNG file of `image` (1 or 3 channels, width and height above 0) as bytes; nothing if
// libpng refuses the picture, and at a stop request of `control` (may be null), which is looked
// for as the rows are encoded.
[[nodiscard]] std::optional<std::string> encodePng(const MapImage& image,
                                                   const RunControl* control = nullptr);

// Replaces the file at `path` (NUL-terminated) with `bytes` as the export replaces its output
// (core/output/OutputFile.h: a temporary file renamed over the target, nothing changed on failure).
// False when it cannot be opened, written or committed (then `error`, may be null, is told the
// errno of the call that failed), and at a stop request of `control` (may be null), which leaves
// the file as it was.
[[nodiscard]] bool writeWholeFile(const char* path, const std::string& bytes,
                                  const RunControl* control = nullptr, int* error = nullptr);

}  // namespace quillmere
