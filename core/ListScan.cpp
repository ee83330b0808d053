#include "core/ListScan.h"

#include <functional>
#include <optional>
#include <string>

#include "common/ChunkReader.h"
#include "common/DottedAddress.h"
#include "common/InputSource.h"
#include "core/formats/ListGrammar.h"
#include "core/store/ListLoader.h"

namespace quillmere {

void appendEntryText(std::string& out, std::string_view caption, Range range) {
    out += caption;
    char text[1 + kDottedAddressLength + 1 + kDottedAddressRoom];
    char* end = text;
    *end++ = ':';
    end = writeDottedAddress(end, rangeFirst(range));
    *end++ = '-';
    end = writeDottedAddress(end, rangeLast(range));
    out.append(text, end);
}

std::string entryText(std::string_view caption, Range range) {
    std::string text;
    appendEntryText(text, caption, range);
    return text;
}

bool scanListFile(const char* path, ScannedList& scan, StandardInput* standardInput,
                  RunControl* control, ReadError* error, InputFormat format) {
    return scanListFileInChunks(path, scan, standardInput, kDefaultChunkBytes, control, error,
                                format);
}

namespace {

// One chunk scanned on its own, its lines numbered from 1 and its captions from 0.
ScannedList scanChunk(const Chunk& chunk) {
    ScannedList part;
    PieceCursor pieces(chunk.data, chunk.size, chunk.last);
    ListMatch match;
    std::string_view line;
    while (pieces.next(line)) {
        ++part.lines;
        std::optional<Range> range;
        // A cut piece gives no entry, as in the loader: its end is no line end.
        const bool cut = pieces.lastPieceCut();
        if (!cut && matchListLine(line, match) != ListPattern::None) {
            range = entryRange(line, match);
        }
        if (!range) {
            if (cut) {
                part.tally.cut();
            } else {
                part.tally.noEntry(line);
            }
            if (holdsDottedAddress(line)) {
                ++part.addressLinesWithoutEntry;
            }
            continue;
        }
        part.tally.entry();
        const std::size_t captionLength = match.captures[9].begin;
        part.entries.push_back({*range, part.lines, part.captions.size(), captionLength});
        part.captions.append(line.data(), captionLength);
    }
    return part;
}

// The same for another input format, whose grammar reads each whole piece.
ScannedList scanChunkAs(const Chunk& chunk, LineGrammar grammar, std::string_view fileCaption) {
    ScannedList part;
    PieceCursor pieces(chunk.data, chunk.size, chunk.last);
    std::string_view line;
    while (pieces.next(line)) {
        ++part.lines;
        const ParsedLine parsed = pieces.lastPieceCut() ? ParsedLine{} : grammar(line, fileCaption);
        if (parsed.kind == LineKind::Record) {
            part.entries.push_back(
                {parsed.range, part.lines, part.captions.size(), parsed.caption.size()});
            part.captions.append(parsed.caption);
        } else if (parsed.kind != LineKind::Comment && parsed.kind != LineKind::Allow &&
                   holdsDottedAddress(line)) {
            ++part.addressLinesWithoutEntry;
        }
    }
    return part;
}

// The chunk parser of `format` for the file `path`.
std::function<ScannedList(const Chunk&)> chunkScanner(InputFormat format, const char* path) {
    if (format == InputFormat::List) {
        return scanChunk;
    }
    const LineGrammar grammar = inputFormatRow(format).grammar;
    const std::string_view fileCaption = fileCaptionOf(path);
    return [grammar, fileCaption](const Chunk& chunk) {
        return scanChunkAs(chunk, grammar, fileCaption);
    };
}

}  // namespace

bool scanListFileInChunks(const char* path, ScannedList& scan, StandardInput* standardInput,
                          std::size_t chunkBytes, RunControl* control, ReadError* error,
                          InputFormat format) {
    InputSource source = InputSource::open(path, standardInput, control);
    if (!source.isOpen()) {
        tellReadError(error, source.error());
        return false;
    }
    // The join moves each chunk's line numbers and captions on by what the chunks before it held.
    const ChunkStatus status =
        readInChunks<ScannedList>(source, control, chunkBytes, chunkScanner(format, path),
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
        },
        error);
    return status == ChunkStatus::End;
}

bool scanListFileParts(const char* path, std::vector<ScannedList>& parts,
                       StandardInput* standardInput, std::size_t chunkBytes,
                       RunControl* control, ReadError* error, InputFormat format) {
    InputSource source = InputSource::open(path, standardInput, control);
    if (!source.isOpen()) {
        tellReadError(error, source.error());
        return false;
    }
    const ChunkStatus status = readInChunks<ScannedList>(
        source, control, chunkBytes == 0 ? kDefaultChunkBytes : chunkBytes,
        chunkScanner(format, path), [&](ScannedList&& part) { parts.push_back(std::move(part)); },
        error);
    return status == ChunkStatus::End;
}

}  // namespace quillmere
