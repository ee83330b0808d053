// One list file read entry by entry with line numbers, for the commands that report where an
// entry stands (lookup, diff) rather than loading it into a RangeStore.
//
// The file is read by the entry reader that every command reads with (core/formats/EntryReader.h):
// opened as an InputSource (compressed lists, archives, UTF-16 and byte-order marks as the export
// reads them), cut into the pieces of common/LineReader, a cut piece giving no entry, each other
// piece read by the input format's row (core/formats/InputFormat.h); so a scan finds the entries
// an export would load, in the same order, without a caption filter. The records are the entries
// (an allowed DAT range is none); a piece that gives none and is no comment of the format counts
// in addressLinesWithoutEntry when it holds a dotted address. The tally of skipped lines is kept
// for the list format only (the notices of lookup and diff name it). Line numbers count pieces,
// as the verifier's do. Captions are kept one after another in one string. The chunks are read
// at once by the threads of the current oneTBB arena and joined in file order: the result does
// not depend on the number of threads. Tested by tests/core/list_scan_test.cpp and
// tests/core/reader_agreement_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Address.h"
#include "common/InputSource.h"
#include "core/formats/InputFormat.h"
#include "core/formats/LineTally.h"
#include "common/RunControl.h"

namespace quillmere {

struct ScannedEntry {
    PackedRange range;         // as read: a reversed range stays reversed; 0 for 0.0.0.0-0.0.0.0
    std::int64_t line;         // 1-based piece number
    std::size_t captionBegin;  // in ScannedList::captions
    std::size_t captionLength;
};

// What a scan gives of one list (or of one chunk of it): its entries and their captions.
struct ScannedList {
    std::int64_t lines = 0;  // pieces read
    // Pieces that gave no entry but hold a dotted IPv4 address (common/DottedAddress.h
    // holdsDottedAddress): the lines a user most likely meant as entries.
    std::int64_t addressLinesWithoutEntry = 0;
    // The pieces as the loaders count them for the notice of skipped lines
    // (core/formats/LineTally.h).
    LineTally tally;
    std::vector<ScannedEntry> entries;  // in line order
    std::string captions;

    [[nodiscard]] std::string_view caption(const ScannedEntry& entry) const {
        return std::string_view(captions).substr(entry.captionBegin, entry.captionLength);
    }
};

// Reads the list file at `path` (NUL-terminated) into `scan`, which starts empty; the path "-"
// reads `standardInput` when it is not null. OpenFailed when the file cannot be opened,
// ReadFailed when a read fails (what was read before the failure stays in `scan`; `error`, may be
// null, is told why), Stopped at a stop request of `control` (may be null), which is looked for
// while the file is opened and before each chunk, as the export's loaders do; the bytes read
// count into its progress. The status is the entry reader's (core/formats/EntryReader.h). Throws
// only std::bad_alloc.
[[nodiscard]] ReadStatus scanListFile(const char* path, ScannedList& scan,
                                      StandardInput* standardInput = nullptr,
                                      RunControl* control = nullptr, ReadError* error = nullptr,
                                      InputFormat format = InputFormat::List);

// The same in chunks of about `chunkBytes` (at least 1), so that tests can cut a small file at
// every place.
[[nodiscard]] ReadStatus scanListFileInChunks(const char* path, ScannedList& scan,
                                              StandardInput* standardInput, std::size_t chunkBytes,
                                              RunControl* control = nullptr,
                                              ReadError* error = nullptr,
                                              InputFormat format = InputFormat::List);

// The same scan with the chunks' scans kept apart, appended to `parts` in file order rather than
// joined into one: a part's line numbers count from 1 in its own chunk (add the lines of the
// parts before it for the file's) and its captionBegin values point into its own captions. For a
// caller that uses the entries on every thread and would only copy them in a join. A
// `chunkBytes` of 0 reads in the chunks of scanListFile; tests give small ones.
[[nodiscard]] ReadStatus scanListFileParts(const char* path, std::vector<ScannedList>& parts,
                                           StandardInput* standardInput = nullptr,
                                           std::size_t chunkBytes = 0,
                                           RunControl* control = nullptr,
                                           ReadError* error = nullptr,
                                           InputFormat format = InputFormat::List);

// "caption:a.b.c.d-e.f.g.h", the line the writer makes of an entry, without its line end.
[[nodiscard]] std::string entryText(std::string_view caption, PackedRange range);

// The same text appended to `out`, with no allocation beyond the string's growth.
void appendEntryText(std::string& out, std::string_view caption, PackedRange range);

}  // namespace quillmere
