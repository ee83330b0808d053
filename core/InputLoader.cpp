#include "core/InputLoader.h"

#include <cstring>
#include <string>

#include "common/LineReader.h"
#include "core/store/CaptionFilter.h"
#include "core/store/ListLoader.h"

namespace quillmere {
namespace {

bool loadLines(InputSource& source, std::string_view fileCaption, LineGrammar grammar,
               RangeStore& store, AllowedRanges& load, RunControl* control, ReadError* error,
               LineTally& tally) {
    const bool filterActive = isFilterActive(store.filter());
    LineReader reader(source, control);
    // The filter wants a NUL-terminated caption.
    std::string caption;
    std::string_view line;
    for (;;) {
        switch (reader.next(line)) {
            case LineReader::Status::Piece:
                break;
            case LineReader::Status::End:
                return true;
            case LineReader::Status::Error:
                tellReadError(error, reader.error());
                return false;
            case LineReader::Status::Stopped:
                return false;
        }
        // A piece that the length limit cut inside a line is not a whole line of any format.
        if (reader.lastPieceCut()) {
            tally.cut();
            continue;
        }
        const ParsedLine parsed = grammar(line, fileCaption);
        if (parsed.kind == LineKind::Allow) {
            tally.entry();
            load.allowRanges.push_back(parsed.range);
            continue;
        }
        if (parsed.kind != LineKind::Record) {
            tally.noEntry(line);
            continue;
        }
        tally.entry();
        if (filterActive) {
            caption.assign(parsed.caption);
            if (!captionPasses(store.filter(), caption.c_str())) {
                continue;
            }
        }
        RangeRecord* record = allocateRecord(store);
        char* text = allocateCaption(store, parsed.caption.size());
        // An empty caption may be a view of nothing: memcpy wants a pointer even for 0 bytes.
        if (!parsed.caption.empty()) {
            std::memcpy(text, parsed.caption.data(), parsed.caption.size());
        }
        text[parsed.caption.size()] = '\0';
        record->caption = text;
        record->range = parsed.range;
        record->next = nullptr;
        appendRecord(store, record);
    }
}

}  // namespace

bool loadInputFile(const char* path, RangeStore& store, const InputOptions& options,
                   AllowedRanges& load, RunControl* control, ReadError* error, LineTally* tally) {
    InputSource source = InputSource::open(path, options.standardInput, control);
    if (!source.isOpen()) {
        tellReadError(error, source.error());
        return false;
    }
    // The list format keeps the loader's own loop, which asks the filter before it reads a range.
    if (options.format == InputFormat::List) {
        return loadListSource(source, store, control, error, tally);
    }
    LineTally ownTally;
    return loadLines(source, fileCaptionOf(path), inputFormatRow(options.format).grammar, store,
                     load, control, error, tally != nullptr ? *tally : ownTally);
}

}  // namespace quillmere
