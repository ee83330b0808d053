// The one reader of input entries: every command (export, stats, lookup, diff, map, the
// verifier in the formats other than the list) reads its lists through `readEntries`, so that a
// piece, a cut, a line number, a read error and a stop mean the same in each.
//
// An opened common/InputSource (a plain file, a FIFO, standard input, decoded compressed text or
// UTF-16) is read in chunks (common/ChunkReader.h: positioned reads on every thread for a plain
// regular file, one block at a time otherwise) that the threads of the current oneTBB arena judge
// at once. Each chunk is cut into the pieces of common/LineReader (up to and including a line
// feed, at most 1,023 bytes, the text up to the first NUL); a cut piece, one that the length
// limit ended inside a line, is no whole line of any format and gives no entry. Every other piece
// goes to the grammar of the format's row (core/formats/InputFormat.h); the list row is
// matchListLine and entryRange, with no allocation. The grammar is chosen once per chunk, so that
// the loop over the pieces is compiled per grammar with the consumer's calls inlined.
//
// A consumer makes one part per chunk, which takes, in line order:
//   entry(const ReadEntry&)        a Record or an Allow range
//   noEntry(const SkippedPiece&)   a piece that gave none (cut, a comment, or no entry)
// and the parts are joined in file order with the chunk's LineTally (core/formats/LineTally.h),
// which the reader keeps: line numbers in a part count from 1 in its chunk, and the lines of the
// tallies before it give the file's. The caption filter is the consumer's to ask. The result
// does not depend on the number of threads or the chunk size.
//
// Parts are made and filled on any thread of the arena, one chunk each; the join runs on one
// thread at a time. Tested by tests/core/reader_agreement_test.cpp, which makes every consumer
// read one corpus, and tests/verify/format_check_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "common/Address.h"
#include "common/ChunkReader.h"
#include "common/InputSource.h"
#include "common/ReadError.h"
#include "common/RunControl.h"
#include "core/formats/InputFormat.h"
#include "core/formats/LineTally.h"

namespace quillmere {

// One entry as a consumer sees it, valid during the call.
struct ReadEntry {
    LineKind kind;             // Record or Allow
    PackedRange range;         // as written: a reversed range stays reversed
    std::string_view caption;  // Record: a part of the piece, or the file caption
    std::int64_t line;         // the piece's number in its chunk, from 1
};

// A piece that gave no entry.
struct SkippedPiece {
    std::string_view text;  // the piece, up to its first NUL
    std::int64_t line;      // its number in its chunk, from 1
    bool cut;               // the length limit ended it inside a line
    LineKind kind;          // the grammar's answer (None, Comment or Illegal); None when cut
};

namespace entry_reader {

// Hands the pieces of one chunk to `part`, read by `grammar`, counting them into `tally`.
template <typename Part, typename Grammar>
void readChunkPieces(const Chunk& chunk, Grammar&& grammar, std::string_view fileCaption,
                     Part& part, LineTally& tally) {
    PieceCursor pieces(chunk.data, chunk.size, chunk.last);
    std::string_view line;
    while (pieces.next(line)) {
        if (pieces.lastPieceCut()) {
            tally.cut();
            part.noEntry(SkippedPiece{line, tally.lines, true, LineKind::None});
            continue;
        }
        const ParsedLine parsed = grammar(line, fileCaption);
        if (parsed.kind == LineKind::Record || parsed.kind == LineKind::Allow) {
            tally.entry();
            part.entry(ReadEntry{parsed.kind, parsed.range, parsed.caption, tally.lines});
        } else {
            tally.noEntry(line);
            part.noEntry(SkippedPiece{line, tally.lines, false, parsed.kind});
        }
    }
}

}  // namespace entry_reader

// Reads `source` in `format` in chunks of `chunkBytes`. `makePart(const Chunk&)` makes a chunk's
// part (on any thread), `join(Part&&, const LineTally&)` takes them in file order, one at a time.
// `fileCaption` is the caption of entries that carry none (fileCaptionOf of the path). Done,
// ReadFailed (`error`, may be null, told why) or Stopped (asked of `control`, may be null, before
// each chunk; the bytes read count into its progress). Exceptions of the consumer pass to the
// caller once the chunks in flight are done.
template <typename Part, typename MakePart, typename Join>
ReadStatus readEntries(InputSource& source, InputFormat format, std::string_view fileCaption,
                       RunControl* control, std::size_t chunkBytes, MakePart&& makePart,
                       Join&& join, ReadError* error = nullptr) {
    struct Parsed {
        Part part;
        LineTally tally;
    };
    return readInChunks<Parsed>(
        source, control, chunkBytes,
        [&](const Chunk& chunk) {
            Parsed parsed{makePart(chunk), {}};
            // The list row's grammar is called directly, so that its loop inlines the consumer
            // and the matcher's call; every other row through its table entry.
            if (format == InputFormat::List) {
                entry_reader::readChunkPieces(chunk, parseListLine, fileCaption, parsed.part,
                                              parsed.tally);
            } else {
                entry_reader::readChunkPieces(chunk, inputFormatRow(format).grammar, fileCaption,
                                              parsed.part, parsed.tally);
            }
            return parsed;
        },
        [&](Parsed&& parsed) { join(std::move(parsed.part), std::as_const(parsed.tally)); },
        error);
}

// A failure that a stop request brought about (a wait for a pipe that the stop ended, a decoder's
// read that it cut) is the stop's: `status`, or Stopped when it failed while `control` (may be
// null) asks to stop.
[[nodiscard]] inline ReadStatus settledReadStatus(ReadStatus status, const RunControl* control) {
    const bool failed = status == ReadStatus::OpenFailed || status == ReadStatus::ReadFailed;
    return failed && stopRequested(control) ? ReadStatus::Stopped : status;
}

// Opens `path` as every command opens an input (common/InputSource.h: compressed lists, archives
// and UTF-16 read as their text; "-" reads `standardInput` when it is not null) and reads it with
// readEntries, the caption of entries that carry none being fileCaptionOf(path). OpenFailed
// (`error` told why) when it cannot be opened; the status is settled (settledReadStatus).
template <typename Part, typename MakePart, typename Join>
ReadStatus readInputEntries(const char* path, StandardInput* standardInput, InputFormat format,
                            RunControl* control, std::size_t chunkBytes, MakePart&& makePart,
                            Join&& join, ReadError* error = nullptr) {
    InputSource source = InputSource::open(path, standardInput, control);
    if (!source.isOpen()) {
        tellReadError(error, source.error());
        return settledReadStatus(ReadStatus::OpenFailed, control);
    }
    return settledReadStatus(
        readEntries<Part>(source, format, fileCaptionOf(path), control, chunkBytes,
                          std::forward<MakePart>(makePart), std::forward<Join>(join), error),
        control);
}

}  // namespace quillmere
