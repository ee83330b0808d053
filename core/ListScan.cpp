#include "core/ListScan.h"

#include <functional>
#include <optional>
#include <string>

#include "common/ChunkReader.h"
#include "common/DottedAddress.h"
#include "common/InputSource.h"
#include "common/Scanner.h"
#include "core/formats/EntryReader.h"

namespace quillmere {

void appendEntryText(std::string& out, std::string_view caption, PackedRange range) {
    out += caption;
    char text[1 + kDottedAddressLength + 1 + kDottedAddressRoom];
    char* end = text;
    *end++ = ':';
    end = writeDottedAddress(end, rangeFirst(range));
    *end++ = '-';
    end = writeDottedAddress(end, rangeLast(range));
    out.append(text, end);
}

std::string entryText(std::string_view caption, PackedRange range) {
    std::string text;
    appendEntryText(text, caption, range);
    return text;
}

ReadStatus scanListFile(const char* path, ScannedList& scan, StandardInput* standardInput,
                        RunControl* control, ReadError* error, InputFormat format) {
    return scanListFileInChunks(path, scan, standardInput, kDefaultChunkBytes, control, error,
                                format);
}

namespace {

// One chunk scanned on its own, its lines numbered from 1 and its captions from 0: its records
// are the entries (an allowed DAT range is none), and a piece that gave none and is no comment of
// the format counts when it holds a dotted address.
struct ScanPart {
    ScannedList scan;

    void entry(const ReadEntry& entry) {
        if (entry.kind != LineKind::Record) {
            return;
        }
        scan.entries.push_back(
            {entry.range, entry.line, scan.captions.size(), entry.caption.size()});
        scan.captions.append(entry.caption);
    }
    void noEntry(const SkippedPiece& piece) {
        if (piece.kind != LineKind::Comment && holdsDottedAddress(piece.text)) {
            ++scan.addressLinesWithoutEntry;
        }
    }
};

// Reads `path` in `format` in chunks, handing each chunk's scan to `join` in file order. The
// tally of the skipped lines is kept for the list format only: the notices of lookup and diff
// name the list format.
template <typename Join>
ReadStatus scanInChunks(const char* path, StandardInput* standardInput, std::size_t chunkBytes,
                        RunControl* control, ReadError* error, InputFormat format, Join&& join) {
    return readInputEntries<ScanPart>(
        path, standardInput, format, control, chunkBytes,
        [](const Chunk& /*chunk*/) { return ScanPart{}; },
        [&](ScanPart&& part, const LineTally& tally) {
            part.scan.lines = tally.lines;
            if (format == InputFormat::List) {
                part.scan.tally = tally;
            }
            join(std::move(part.scan));
        },
        error);
}

}  // namespace

ReadStatus scanListFileInChunks(const char* path, ScannedList& scan, StandardInput* standardInput,
                                std::size_t chunkBytes, RunControl* control, ReadError* error,
                                InputFormat format) {
    // The join moves each chunk's line numbers and captions on by what the chunks before it held.
    return scanInChunks(path, standardInput, chunkBytes, control, error, format,
                        [&](ScannedList&& part) {
                            const std::int64_t lineBase = scan.lines;
                            const std::size_t captionBase = scan.captions.size();
                            scan.lines += part.lines;
                            scan.addressLinesWithoutEntry += part.addressLinesWithoutEntry;
                            scan.tally.append(part.tally);
                            scan.captions += part.captions;
                            for (ScannedEntry entry : part.entries) {
                                entry.line += lineBase;
                                entry.captionBegin += captionBase;
                                scan.entries.push_back(entry);
                            }
                        });
}

ReadStatus scanListFileParts(const char* path, std::vector<ScannedList>& parts,
                             StandardInput* standardInput, std::size_t chunkBytes,
                             RunControl* control, ReadError* error, InputFormat format) {
    return scanInChunks(path, standardInput, chunkBytes == 0 ? kDefaultChunkBytes : chunkBytes,
                        control, error, format,
                        [&](ScannedList&& part) { parts.push_back(std::move(part)); });
}

}  // namespace quillmere
