// Loading one input list in any input format (core/formats/InputFormat.h) into the run's
// RangeStore.
//
// The file is opened as a common/InputSource (so compressed lists, zip archives and UTF-16 read as
// their text; "-" reads the collected standard input when one is given) and read by the store's
// loader (loadSourceRecords, core/store/ListLoader.h) through the entry reader
// (core/formats/EntryReader.h), in parallel chunks, whatever the format: a Record whose caption
// passes the store's active filter is appended, an Allow range is kept in the load's result,
// anything else is skipped and counted nowhere but in the tally. Called on one thread at a time per
// store. Tested by tests/core/input_format_test.cpp and tests/core/reader_agreement_test.cpp.
#pragma once

#include <vector>

#include "common/Address.h"
#include "common/InputSource.h"
#include "common/RunControl.h"
#include "core/formats/InputFormat.h"
#include "core/formats/LineTally.h"
#include "core/store/RangeStore.h"

namespace quillmere {

struct InputOptions {
    InputFormat format = InputFormat::List;
    // What "-" reads; null: "-" is a file name like any other.
    StandardInput* standardInput = nullptr;
};

// What a load gives besides records: the ranges that DAT lines of level 128 or more allow, in
// line order, as written (a reversed range stays reversed). Range-arithmetic users take them out
// of the output.
struct AllowedRanges {
    std::vector<PackedRange> allowRanges;
};

// Appends the records of the file at `path` to `store` and its allowed ranges to `load`. Done;
// OpenFailed when the file cannot be opened (store unchanged); ReadFailed when a read fails
// part-way; Stopped at a stop request of `control` (may be null; asked before each chunk is read,
// and told the bytes read), also when a failure came with one (settledReadStatus). After a failure
// or a stop the records read before it stay. A failure tells `error` (may be null) why. With
// `tally`, the file's pieces are counted into it (core/formats/LineTally.h). Throws only
// std::bad_alloc.
[[nodiscard]] ReadStatus loadInputFile(const char* path, RangeStore& store,
                                       const InputOptions& options, AllowedRanges& load,
                                       RunControl* control = nullptr, ReadError* error = nullptr,
                                       LineTally* tally = nullptr);

}  // namespace quillmere
