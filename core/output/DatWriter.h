// The DAT writer: each live record in list order as
// "001.009.096.105 - 001.009.096.105 , 000 , caption" with CR LF: octets zero-padded to three
// digits, level 000, the caption as it is except that CR, LF, FF and VT become a space (a DAT
// line ends at the first CR, LF or FF). Read back with the DAT grammar, a caption without blanks
// at its ends gives the same record, those four bytes aside, so list -> dat -> list gives the
// same bytes.
// Runs on the caller's thread. Tested by tests/core/output_format_test.cpp.
#pragma once

#include <cstdint>

#include "core/output/OutputWriter.h"

namespace quillmere {

// The DAT format's RecordWriter (core/output/OutputWriter.h).
[[nodiscard]] WrittenLines writeDatFile(const RangeStore& store, const OutputSettings& settings,
                                        OutputFile& file, RunControl* control,
                                        std::span<RangeRecord* const> orderHint);

}  // namespace quillmere
