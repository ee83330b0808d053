#include "core/ListScan.h"

#include <charconv>
#include <string>

#include "common/ChunkReader.h"
#include "common/InputSource.h"
#include "common/Scanner.h"
#include "core/formats/EntryReader.h"

namespace quillmere {
namespace {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The octet that starts at text[at]: a run of 1 to 3 digits of value at most 255 that is not
// followed by another digit. Sets `end` past the run.
bool octetAt(std::string_view text, std::size_t at, std::size_t& end) {
    end = at;
    while (end < text.size() && isDigit(text[end]) && end - at < 4) {
        ++end;
    }
    const std::size_t length = end - at;
    return length >= 1 && length <= 3 && digitRunValue(text.data() + at, text.data() + end) <= 255;
}

// Writes the dotted form of `a` at `out` (room for 15 bytes); returns its end.
char* writeDotted(char* out, Address a) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out = std::to_chars(out, out + 3, (a >> shift) & 0xFFu).ptr;
        if (shift > 0) {
            *out++ = '.';
        }
    }
    return out;
}

}  // namespace

void appendEntryText(std::string& out, std::string_view caption, Range range) {
    out += caption;
    char text[1 + 15 + 1 + 15];
    char* end = text;
    *end++ = ':';
    end = writeDotted(end, rangeFirst(range));
    *end++ = '-';
    end = writeDotted(end, rangeLast(range));
    out.append(text, end);
}

std::string entryText(std::string_view caption, Range range) {
    std::string text;
    appendEntryText(text, caption, range);
    return text;
}

bool holdsDottedAddress(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!isDigit(text[at]) || (at > 0 && (isDigit(text[at - 1]) || text[at - 1] == '.'))) {
            continue;
        }
        std::size_t cursor = at;
        bool found = true;
        for (int octet = 0; octet < 4 && found; ++octet) {
            std::size_t end = 0;
            if (!octetAt(text, cursor, end)) {
                found = false;
            } else if (octet < 3) {
                found = end < text.size() && text[end] == '.';
                cursor = end + 1;
            } else {
                found = end == text.size() || (!isDigit(text[end]) && text[end] != '.');
            }
        }
        if (found) {
            return true;
        }
    }
    return false;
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
