// The file checker: reads one list file in the pieces of common/LineReader.h, numbers them, has
// each classified by `classifyLine` (a cut piece by `classifyCutLine`) and records every finding
// in a LineErrorList.
//
// A LineErrorList owns its findings through a Boost.Pool pool (chunks of one LineError, a first
// block of 32 chunks, each new block twice the last) and releases them all at once; a finding is
// never removed on its own. A list belongs to one thread and is neither copied nor moved (its
// tail may be its own sentinel). Line numbers and counts are 64-bit, so a file
// of more than 2^31 pieces is numbered correctly. Running out of memory throws std::bad_alloc;
// the list stays valid and its destructor frees what it holds.
// Tested by tests/verify/file_checker_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/AddressFamily.h"
#include "common/RunControl.h"
#include <optional>
#include <string_view>

#include "core/InputLoader.h"
#include "verify/VerifierGrammar.h"

namespace quillmere {

// What a line that the list format reads as no entry is shaped as, so that `verify --strict`
// can say which format would read it.
enum class LineForm : std::uint8_t {
    None,           // nothing the other formats read
    SingleAddress,  // "caption:a.b.c.d"
    DatLine,        // a DAT line (core/formats/DatGrammar.h)
    CidrLine,       // a CIDR line (core/formats/CidrGrammar.h): a bare address, prefix or range
    Ipv6Line,       // a line that holds an IPv6 address and no IPv4 entry
};

// One finding, a node of the list.
struct LineError {
    std::int64_t line = 0;
    LineErrorKind kind = LineErrorKind::SyntaxError;
    LineForm form = LineForm::None;  // set by verify --strict only
    LineError* next = nullptr;
};

// The findings of one file in file order. Following `next` from first() passes each finding once;
// findings join only by appendLineError.
class LineErrorList {
public:
    LineErrorList();
    ~LineErrorList();
    LineErrorList(const LineErrorList&) = delete;
    LineErrorList& operator=(const LineErrorList&) = delete;

    // The first finding, null for an empty list; `next` leads on, null after the last.
    [[nodiscard]] const LineError* first() const { return m_head.next; }

    // The last finding, null for an empty list.
    [[nodiscard]] const LineError* last() const { return m_tail == &m_head ? nullptr : m_tail; }

    // The findings appended since the last reset.
    [[nodiscard]] std::int64_t count() const { return m_count; }

    // For the tests of the pool's growth only: the number of findings its next block will hold.
    [[nodiscard]] std::size_t nextBlockSize() const;

private:
    friend void appendLineError(LineErrorList& list, std::int64_t line, LineErrorKind kind,
                                LineForm form);
    friend void resetLineErrorList(LineErrorList& list);

    struct Pool;  // Boost.Pool behind an opaque type, so that this header needs no Boost
    std::unique_ptr<Pool> m_pool;
    LineError m_head;  // sentinel; only its `next` is used
    LineError* m_tail = &m_head;
    std::int64_t m_count = 0;
};

// Appends a finding after `tail`; throws std::bad_alloc when the pool cannot grow.
void appendLineError(LineErrorList& list, std::int64_t line, LineErrorKind kind,
                     LineForm form = LineForm::None);

// Releases every finding at once and empties the list, which can then be filled again.
void resetLineErrorList(LineErrorList& list);

// A check ends with a ReadStatus (common/ReadError.h): Done (the whole file was read; its
// findings are in the list), OpenFailed (missing, not permitted, a directory, an empty path: the
// list is untouched), ReadFailed (a read failed part way: the file is not known to its end, so
// this is a failure and not an end of file; the findings before the error stay in the list) or
// Stopped (`control` asked to stop before a block was read; the findings before it stay).

// Checks the file at `path` (NUL-terminated, in the file names' encoding), appending its findings
// to `list`, which is not emptied first. Pieces are numbered from 1. `control` (may be null) is
// asked before each block is read and is told the bytes read. OpenFailed and ReadFailed tell
// `error` (may be null) why.
[[nodiscard]] ReadStatus checkListFile(const char* path, LineErrorList& list,
                                        RunControl* control = nullptr, ReadError* error = nullptr);

// checkListFile with the file read in chunks of `chunkBytes` (a test's small size; the default
// otherwise), judged in parallel in the current oneTBB arena: the same findings in the same
// order at every chunk size and thread count.
[[nodiscard]] ReadStatus checkListFileInChunks(const char* path, LineErrorList& list,
                                                RunControl* control, std::size_t chunkBytes,
                                                ReadError* error = nullptr);

// How a verification reads its files.
struct VerifyOptions {
    // The input format and what "-" reads (core/InputLoader.h).
    InputOptions input;
    // List format only: also a SyntaxError for each line that holds an IPv4 or IPv6 address but
    // that the export would skip (a single address, a truncated range, an IPv6 line), so that
    // nothing vanishes unreported; the finding names the line's form (lineFormOf).
    bool strict = false;
    // The addresses the run takes (common/AddressFamily.h). With IPv6 (6 or all) a line that the
    // format's IPv4 grammar does not read and its IPv6 grammar (core/formats/LineGrammar6.h)
    // does is an entry, not a finding; IPv4 lines are judged as with 4 alone. A line holding an
    // IPv6 address that neither reads is a SyntaxError in the formats other than list, and in
    // the list format with `strict`, so that strict reports every line with an address that an
    // export of both families would skip.
    AddressFamily family = AddressFamily::V4;
};

// The form of a line that the list format reads as no entry: a line holding an IPv6 address
// (two groups at least), else a single address, else a DAT line, else a CIDR line (each as that
// grammar reads it, an octet above 255 included), else None.
[[nodiscard]] LineForm lineFormOf(std::string_view text, std::string_view fileCaption);

// The name verify --strict gives a form: "single address", "DAT line", "CIDR line", "IPv6 line";
// empty for None.
[[nodiscard]] std::u16string_view lineFormName(LineForm form);

// The finding for one line text in `options`' format, or nothing. The list format without
// `strict` is `classifyLine`. Other formats: nothing for a line that the format's grammar reads
// (an entry, an allowed range, a comment), IllegalAddress for one shaped as an entry with an octet
// above 255 or a prefix length above 32, SyntaxError for any other line that holds an
// IPv4-looking token (four digit runs joined by dots), nothing otherwise. With IPv6 in
// `options.family`, as VerifyOptions says. `fileCaption` as the grammars take it.
[[nodiscard]] std::optional<LineErrorKind> classifyFormatLine(std::string_view text,
                                                              const VerifyOptions& options,
                                                              std::string_view fileCaption);

// As checkListFile, reading the file as `options` say: decoded as common/InputSource.h does
// (so line numbers are those of the decompressed text), each line classified by
// classifyFormatLine; a strict finding of the list format carries the line's form. The list
// format is judged in parallel chunks by the list checker (strict: one piece at a time), every
// other format by the entry reader of core/formats/EntryReader.h in parallel chunks, with the
// findings of classifyFormatLine.
[[nodiscard]] ReadStatus checkInputFile(const char* path, LineErrorList& list,
                                         const VerifyOptions& options,
                                         RunControl* control = nullptr,
                                         ReadError* error = nullptr);

}  // namespace quillmere
