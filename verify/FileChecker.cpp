#include "verify/FileChecker.h"

#include <boost/pool/pool.hpp>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Address6.h"
#include "common/ChunkReader.h"
#include "common/InputSource.h"
#include "common/LineReader.h"
#include "core/formats/CidrGrammar.h"
#include "core/formats/DatGrammar.h"
#include "core/formats/EntryReader.h"
#include "core/formats/FormatScan.h"
#include "core/formats/InputFormat.h"
#include "core/formats/LineGrammar6.h"

namespace quillmere {
namespace {

// First block of 32 chunks; Boost.Pool doubles the block size each time it grows.
constexpr std::size_t kFirstBlockChunks = 32;

// Whether `text` holds an address of the family's: an IPv4-looking token, or with IPv6 an IPv6
// address.
bool holdsAddress(std::string_view text, AddressFamily family) {
    return scan::holdsAddressToken(text) ||
           (takesIpv6(family) && holdsIpv6Address(scan::lineText(text)));
}

}  // namespace

struct LineErrorList::Pool {
    boost::pool<> pool{sizeof(LineError), kFirstBlockChunks};
};

LineErrorList::LineErrorList() : m_pool(std::make_unique<Pool>()) {}

LineErrorList::~LineErrorList() = default;

std::size_t LineErrorList::nextBlockSize() const { return m_pool->pool.get_next_size(); }

void appendLineError(LineErrorList& list, std::int64_t line, LineErrorKind kind,
                     LineForm form) {
    void* chunk = list.m_pool->pool.malloc();
    if (chunk == nullptr) {
        throw std::bad_alloc();
    }
    auto* error = new (chunk) LineError{line, kind, form, nullptr};
    list.m_tail->next = error;
    list.m_tail = error;
    ++list.m_count;
}

void resetLineErrorList(LineErrorList& list) {
    // LineError is trivially destructible: releasing the blocks is all the cleanup there is.
    list.m_pool->pool.purge_memory();
    list.m_head.next = nullptr;
    list.m_tail = &list.m_head;
    list.m_count = 0;
}

namespace {

ReadStatus checkedStatus(LineReader::Status status) {
    switch (status) {
        case LineReader::Status::End:
            return ReadStatus::Done;
        case LineReader::Status::Stopped:
            return ReadStatus::Stopped;
        case LineReader::Status::Piece:
        case LineReader::Status::Error:
            break;
    }
    return ReadStatus::ReadFailed;
}

}  // namespace

ReadStatus checkListFile(const char* path, LineErrorList& list, RunControl* control,
                          ReadError* error) {
    return checkListFileInChunks(path, list, control, jobChunkBytes(), error);
}

namespace {

// The list checker on an open source, in chunks judged in parallel.
ReadStatus checkListSource(InputSource& source, LineErrorList& list, RunControl* control,
                            std::size_t chunkBytes, ReadError* error) {
    // A chunk's findings by the place of their piece in the chunk, and its number of pieces.
    struct ChunkFindings {
        std::vector<std::pair<std::uint32_t, LineErrorKind>> findings;
        std::int64_t pieces = 0;
    };
    std::int64_t line = 1;  // the number of the first piece of the next chunk
    const ReadStatus status = readInChunks<ChunkFindings>(
        source, control, chunkBytes,
        [](const Chunk& chunk) {
            ChunkFindings result;
            PieceCursor pieces(chunk.data, chunk.size, chunk.last);
            std::string_view text;
            std::uint32_t place = 0;
            while (pieces.next(text)) {
                if (const auto kind =
                        pieces.lastPieceCut() ? classifyCutLine(text) : classifyLine(text)) {
                    result.findings.emplace_back(place, *kind);
                }
                ++place;
            }
            result.pieces = place;
            return result;
        },
        [&](ChunkFindings&& chunk) {
            for (const auto& [place, kind] : chunk.findings) {
                appendLineError(list, line + place, kind);
            }
            line += chunk.pieces;
        },
        error);
    return status;
}

}  // namespace

ReadStatus checkListFileInChunks(const char* path, LineErrorList& list, RunControl* control,
                                  std::size_t chunkBytes, ReadError* error) {
    InputSource source = InputSource::open(path, nullptr, control);
    if (!source.isOpen()) {
        tellReadError(error, source.error());
        return ReadStatus::OpenFailed;
    }
    return checkListSource(source, list, control, chunkBytes, error);
}

LineForm lineFormOf(std::string_view text, std::string_view fileCaption) {
    const auto reads = [&](LineGrammar grammar) {
        const LineKind kind = grammar(text, fileCaption).kind;
        return kind == LineKind::Record || kind == LineKind::Allow || kind == LineKind::Illegal;
    };
    // An IPv6 address first: "::ffff:1.2.3.4" also reads as the single address 1.2.3.4.
    if (holdsIpv6Address(scan::lineText(text))) {
        return LineForm::Ipv6Line;
    }
    if (reads(&parseSingleAddressLine)) {
        return LineForm::SingleAddress;
    }
    if (reads(&parseDatLine)) {
        return LineForm::DatLine;
    }
    if (reads(&parseCidrLine)) {
        return LineForm::CidrLine;
    }
    return LineForm::None;
}

std::u16string_view lineFormName(LineForm form) {
    switch (form) {
        case LineForm::SingleAddress:
            return u"single address";
        case LineForm::DatLine:
            return u"DAT line";
        case LineForm::CidrLine:
            return u"CIDR line";
        case LineForm::Ipv6Line:
            return u"IPv6 line";
        case LineForm::None:
            break;
    }
    return {};
}

namespace {

// What a piece that another input format's grammar read as `kind` is as a finding: none for an
// entry or a comment, IllegalAddress for a range out of bounds, and SyntaxError for any other
// piece (a cut one too) that holds an address.
std::optional<LineErrorKind> formatFinding(LineKind kind, std::string_view text) {
    switch (kind) {
        case LineKind::Record:
        case LineKind::Allow:
        case LineKind::Comment:
            return std::nullopt;
        case LineKind::Illegal:
            return LineErrorKind::IllegalAddress;
        case LineKind::None:
            break;
    }
    if (scan::holdsAddressToken(text)) {
        return LineErrorKind::SyntaxError;
    }
    return std::nullopt;
}

// The finding for one line text with IPv4 entries only (--family 4).
std::optional<LineErrorKind> classifyIpv4Line(std::string_view text, const VerifyOptions& options,
                                              std::string_view fileCaption) {
    if (options.input.format == InputFormat::List) {
        if (const auto kind = classifyLine(text)) {
            return kind;
        }
        if (!options.strict) {
            return std::nullopt;
        }
        // What the export would make of the line: an entry, or nothing.
        if (parseListLine(text, fileCaption).kind == LineKind::Record) {
            return std::nullopt;
        }
        if (holdsIpv6Address(scan::lineText(text))) {
            return LineErrorKind::SyntaxError;
        }
    } else {
        return formatFinding(inputFormatRow(options.input.format).grammar(text, fileCaption).kind,
                             text);
    }
    if (scan::holdsAddressToken(text)) {
        return LineErrorKind::SyntaxError;
    }
    return std::nullopt;
}

// Another input format, read by the entry reader (core/formats/EntryReader.h) in chunks judged
// in parallel: the findings are the pieces that give no entry, a line whose range is out of
// bounds (IllegalAddress) and a line or cut piece that holds an address (SyntaxError); an entry,
// a comment and a line with no address are none.
ReadStatus checkFormatSource(InputSource& source, LineErrorList& list, InputFormat format,
                             std::string_view fileCaption, RunControl* control,
                             std::size_t chunkBytes, ReadError* error) {
    struct Part {
        std::vector<std::pair<std::int64_t, LineErrorKind>> findings;  // by line in the chunk

        void entry(const ReadEntry& /*entry*/) {}
        void noEntry(const SkippedPiece& piece) {
            if (const auto kind = formatFinding(piece.kind, piece.text)) {
                findings.emplace_back(piece.line, *kind);
            }
        }
    };
    std::int64_t lineBase = 0;  // the pieces of the chunks before
    return readEntries<Part>(
        source, format, fileCaption, control, chunkBytes, [](const Chunk&) { return Part{}; },
        [&](Part&& part, const LineTally& tally) {
            for (const auto& [line, kind] : part.findings) {
                appendLineError(list, lineBase + line, kind);
            }
            lineBase += tally.lines;
        },
        error);
}

}  // namespace

std::optional<LineErrorKind> classifyFormatLine(std::string_view text,
                                                const VerifyOptions& options,
                                                std::string_view fileCaption) {
    if (!takesIpv6(options.family)) {
        return classifyIpv4Line(text, options, fileCaption);
    }
    // A line that the IPv4 grammar reads stays IPv4, as the export takes it.
    const LineKind ipv4 = inputFormatRow(options.input.format).grammar(text, fileCaption).kind;
    if (ipv4 != LineKind::Record && ipv4 != LineKind::Allow) {
        switch (lineGrammar6(options.input.format)(text, fileCaption).kind) {
            case LineKind::Record:
            case LineKind::Allow:
            case LineKind::Comment:
                return std::nullopt;
            case LineKind::Illegal:
                return LineErrorKind::IllegalAddress;
            case LineKind::None:
                break;
        }
    }
    if (const auto kind = classifyIpv4Line(text, options, fileCaption)) {
        return kind;
    }
    // A line with an IPv6 address that no grammar reads: the export skips it.
    const bool reported = options.strict || options.input.format != InputFormat::List;
    if (reported && ipv4 != LineKind::Record && ipv4 != LineKind::Allow &&
        holdsIpv6Address(scan::lineText(text))) {
        return LineErrorKind::SyntaxError;
    }
    return std::nullopt;
}

ReadStatus checkInputFile(const char* path, LineErrorList& list, const VerifyOptions& options,
                           RunControl* control, ReadError* error) {
    InputSource source = InputSource::open(path, options.input.standardInput, control);
    if (!source.isOpen()) {
        tellReadError(error, source.error());
        return ReadStatus::OpenFailed;
    }
    // The list format, not strict: the list checker, for any source; standard input too, read
    // a block at a time as a pipe is and judged in chunks.
    if (options.input.format == InputFormat::List && !options.strict &&
        !takesIpv6(options.family)) {
        return checkListSource(source, list, control, jobChunkBytes(), error);
    }
    const std::string_view fileCaption = fileCaptionOf(path);
    if (options.input.format != InputFormat::List && !takesIpv6(options.family)) {
        return checkFormatSource(source, list, options.input.format, fileCaption, control,
                                 jobChunkBytes(), error);
    }
    // The list format strict or with IPv6, and any format with IPv6: one piece at a time.
    LineReader reader(source, control);
    std::string_view text;
    std::int64_t line = 1;
    LineReader::Status status;
    while ((status = reader.next(text)) == LineReader::Status::Piece) {
        // A cut piece gives no entry in any format (the loader skips it): in the list format it
        // is judged as the list checker judges it, in the others it is a syntax error when it holds
        // an address.
        std::optional<LineErrorKind> kind;
        LineForm form = LineForm::None;
        if (!reader.lastPieceCut()) {
            kind = classifyFormatLine(text, options, fileCaption);
            // A strict finding (not one of the list checker's own) says what the line looks like.
            if (kind == LineErrorKind::SyntaxError && options.strict &&
                options.input.format == InputFormat::List && !classifyLine(text)) {
                form = lineFormOf(text, fileCaption);
            }
        } else if (options.input.format == InputFormat::List) {
            kind = classifyCutLine(text);
            if (!kind && options.strict && holdsAddress(text, options.family)) {
                kind = LineErrorKind::SyntaxError;
            }
        } else if (holdsAddress(text, options.family)) {
            kind = LineErrorKind::SyntaxError;
        }
        if (kind) {
            appendLineError(list, line, *kind, form);
        }
        ++line;
    }
    if (status == LineReader::Status::Error) {
        tellReadError(error, reader.error());
    }
    return checkedStatus(status);
}

}  // namespace quillmere
