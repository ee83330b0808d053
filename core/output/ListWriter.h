// The list file writer: every live record of a store, in list order, as one line
// "caption:a.b.c.d-e.f.g.h" ended by CR LF on every platform; records whose range is 0 (dropped)
// are left out. Lines are formatted by hand into one large buffer, byte for byte what
// "%s:%u.%u.%u.%u-%u.%u.%u.%u\r\n" would give, and written in large blocks.
//
// With more than one thread in the current oneTBB arena and the sort's order hint for the whole
// list, blocks of the hint are formatted on every thread at once and written in order while the
// next ones are formatted; each block checks that its records follow each other in the list as
// the hint has them, and at the first that does not the rest is written by the walk along
// `next`. So the bytes are the list's at every thread count, whatever the hint.
//
// The output goes through OutputFile: replacing writes a temporary file beside the target and
// renames it over it, and so does appending, with the old content in front. So a false result
// means the output is as it was before the call. Called on one thread at a time per output; keeps
// no state.
// Tested by tests/core/list_writer_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/RunControl.h"
#include "core/output/OutputFile.h"
#include "core/output/OutputWriter.h"
#include "core/store/RangeStore.h"

namespace quillmere {

// Room that formatting one line needs beyond its caption: ':', two addresses of at most 15 bytes
// and '-', CR LF (34 bytes), and one scratch byte because octets are stored four bytes at a time.
inline constexpr std::size_t kLineTailRoom = 1 + 15 + 1 + 15 + 2 + 1;

// Writes the store to `path` (NUL-terminated narrow string), replacing the file, or after its end
// when `append` is set (on a line of its own: OutputFile); a missing file is created. False when
// the file cannot be opened (missing directory, a directory, an empty path, no permission) or when
// any write, the flush or the close fails; the output is then unchanged. Throws only
// std::bad_alloc, maybe after some blocks are written (as writeListTo); the output is then
// unchanged too, the uncommitted file undoing them. `control` (may be null) is asked before each
// block is written, while a write or the wait for the output's lock is blocked, and once more just
// before the output is made final; at a stop request the result is false and the output is
// unchanged. `orderHint`, the order that the sort returned (ListOrder in core/store/Sorting.h),
// lets the writer request records and captions ahead; it only speeds the walk, which follows the
// list: a hint that is stale, short, long or empty costs time, never bytes. `linesWritten`, when
// given, receives the number of lines written on success.
[[nodiscard]] bool writeListFile(const RangeStore& store, const char* path, bool append,
                                 RunControl* control = nullptr,
                                 std::span<RangeRecord* const> orderHint = {},
                                 std::int64_t* linesWritten = nullptr);

// As writeListFile, into an output that is already open; commits it. False when a write or the
// commit fails, or at a stop request (the file then undoes what was written). `linesWritten`
// as for writeListFile. Throws only std::bad_alloc, and may do so after some blocks are written:
// a block of the parallel writer is allocated, or one of captions far longer than usual outgrows
// its buffer, while others are written, and the walk that takes over from a stale hint allocates
// its buffer then. The file, left uncommitted, then undoes them.
[[nodiscard]] bool writeListTo(const RangeStore& store, OutputFile& file,
                               RunControl* control = nullptr,
                               std::span<RangeRecord* const> orderHint = {},
                               std::int64_t* linesWritten = nullptr);

// The records that one formatting task of the parallel writer takes.
inline constexpr std::size_t kWriterBlockRecords = 8192;

// writeListTo with blocks of `blockRecords` records (a test's small size; at least 1).
[[nodiscard]] bool writeListToInBlocks(const RangeStore& store, OutputFile& file,
                                       RunControl* control, std::span<RangeRecord* const> orderHint,
                                       std::int64_t* linesWritten, std::size_t blockRecords);

// The list format's RecordWriter (core/output/OutputWriter.h): writeListTo into `file`.
[[nodiscard]] WrittenLines writeListOutput(const RangeStore& store, const OutputSettings& settings,
                                           OutputFile& file, RunControl* control,
                                           std::span<RangeRecord* const> orderHint);

// Formats the line of one record into `out`, which has room for the caption's length plus
// kLineTailRoom bytes; returns the end of the line. The writer's formatter, exposed for the
// tests and the benchmark.
char* formatListLine(char* out, const char* caption, std::size_t captionLength, PackedRange range);

}  // namespace quillmere
