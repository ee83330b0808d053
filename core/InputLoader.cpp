/*
 * Opens one input and hands it to the store's loader, which does the reading; only a failed open
 * is answered here.
 */
#include "core/InputLoader.h"

#include "common/ChunkReader.h"
#include "core/formats/EntryReader.h"
#include "core/store/ListLoader.h"

namespace quillmere {

ReadStatus loadInputFile(const char* path, RangeStore& store, const InputOptions& options,
                         AllowedRanges& load, RunControl* control, ReadError* error,
                         LineTally* tally) {
    InputSource source = InputSource::open(path, options.standardInput, control);
    if (!source.isOpen()) {
        tellReadError(error, source.error());
        // The open takes `control` too, so its failure may come with a stop request, which must
        // win over OpenFailed.
        return settledReadStatus(ReadStatus::OpenFailed, control);
    }
    return loadSourceRecords(source, SourceFormat{options.format, fileCaptionOf(path)}, store,
                             control, jobChunkBytes(), error, tally, &load.allowRanges, nullptr);
}

}  // namespace quillmere
