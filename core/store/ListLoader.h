// The store's loader: reads one input into the run's RangeStore, one record per entry, in line
// order behind the records already there; the list format by the loadList* functions, any input
// format by loadSourceRecords.
//
// The input is read by the entry reader (core/formats/EntryReader.h): decoded as
// common/InputSource.h decodes it (compressed lists, UTF-16), cut into the 1,023-byte pieces of
// common/LineReader, a cut piece (one that the length limit ended inside a line) giving no record,
// each other piece read by the format's row (the list row: `matchListLine` and `entryRange`). The
// caption (for the list format the text in front of capture 9) is written where its record will
// be, and while the store's caption filter is active it must pass `captionPasses` there. A matched
// line whose octet value is above 255 or whose prefix length is above 32 is not an entry: it is
// skipped and counted nowhere but in the tally, like a line the grammar rejects.
//
// The chunks are parsed at once by the threads of the current oneTBB arena, each into records of
// its own slices of the store's slice arena; the chunks' records are linked in file order, so the
// store's list is the same at every thread count. Called on one thread at a time per store
// (loadListSourceChains: several at once); keeps no state between calls. Tested by
// tests/core/list_loader_test.cpp, tests/core/reader_agreement_test.cpp and, whole runs at several
// thread counts, tests/robustness/parallel_runs_test.cpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "common/Address.h"
#include "common/InputSource.h"
#include "common/RunControl.h"
#include "core/formats/InputFormat.h"
#include "core/formats/LineTally.h"
#include "core/store/RangeStore.h"

namespace quillmere {

// Appends the records of the file at `path` (NUL-terminated narrow string) to `store`. OpenFailed
// when the file cannot be opened (missing, no permission, a directory, an empty path): the store
// is then unchanged. ReadFailed when a read fails part-way: the records read before the failure
// stay in the store and the caller discards the run. Done otherwise, also for a file with no
// entry at all. Throws only std::bad_alloc. `control` (may be null) is asked before each chunk is
// read and told the bytes read; at a stop request the result is Stopped, with the records read
// before it in the store, as after a failed read (a failure that came with a stop is Stopped).
[[nodiscard]] ReadStatus loadListFile(const char* path, RangeStore& store,
                                      RunControl* control = nullptr);

// As loadListFile, on a source that is already open (common/InputSource.h): its decoded text when
// it was compressed or UTF-16. ReadFailed when a read fails part-way (then `error`, may be null, is
// told why), Stopped at a stop request. With `tally`, the file's pieces are counted into it
// (core/formats/LineTally.h).
[[nodiscard]] ReadStatus loadListSource(InputSource& source, RangeStore& store,
                                        RunControl* control = nullptr, ReadError* error = nullptr,
                                        LineTally* tally = nullptr);

// loadListSource with the text read in chunks of `chunkBytes` (a test's small size; the default
// otherwise), parsed in parallel in the current oneTBB arena into records of the store's slice
// arena, and joined in chunk order: the same list at every chunk size and thread count.
[[nodiscard]] ReadStatus loadListSourceInChunks(InputSource& source, RangeStore& store,
                                                RunControl* control, std::size_t chunkBytes,
                                                ReadError* error = nullptr,
                                                LineTally* tally = nullptr);

// Records linked among themselves, not yet in a store's list.
struct LoadedChain {
    RangeRecord* first;
    RangeRecord* last;
    std::int64_t count;
};

// loadListSource, except that the records go to `chains` in file order instead of into the
// store's list: appending each with appendChain, in order, gives loadListSource's list. Several
// may run at once on one store (its slice arena is shared).
[[nodiscard]] ReadStatus loadListSourceChains(InputSource& source, RangeStore& store,
                                              RunControl* control, std::vector<LoadedChain>& chains,
                                              ReadError* error = nullptr,
                                              LineTally* tally = nullptr);

// The input format that a source is read in, and the caption of its entries that carry none
// (fileCaptionOf of its path).
struct SourceFormat {
    InputFormat format = InputFormat::List;
    std::string_view fileCaption;
};

// The store's loader for any input format, through the entry reader (core/EntryReader.h): each
// Record whose caption passes the store's filter becomes a record of the store's slice arena,
// its caption written where the record will be; an Allow range goes to `allowRanges` (may be
// null: dropped). The chunks' records go to `chains` in file order when it is not null (then
// several loads may run at once on one store), else into the store's list. Pieces are counted
// into `tally` (may be null). Done, ReadFailed (`error`, may be null, told why) or Stopped; the
// records read before a failure or a stop stay. Throws only std::bad_alloc.
[[nodiscard]] ReadStatus loadSourceRecords(InputSource& source, const SourceFormat& format,
                                           RangeStore& store, RunControl* control,
                                           std::size_t chunkBytes, ReadError* error,
                                           LineTally* tally, std::vector<PackedRange>* allowRanges,
                                           std::vector<LoadedChain>* chains);

// loadListSourceInChunks on the file at `path`, opened as loadListFile opens it.
[[nodiscard]] ReadStatus loadListFileInChunks(const char* path, RangeStore& store,
                                              RunControl* control, std::size_t chunkBytes);

}  // namespace quillmere
