// Why an input list could not be read: the value that the readers (common/InputSource.h,
// LineReader, ChunkReader) hand to the jobs and the jobs to their callers, so that the command
// line can say more than " : failed to read file".
//
// A plain record: no allocation, safe to copy between threads. `readErrorText` makes the words.
// Tested by tests/common/input_source_test.cpp.
#pragma once

#include <string>
#include <string_view>

namespace quillmere {

enum class ReadFault : unsigned char {
    None,
    System,            // a system call failed with `code` (an errno value)
    Damaged,           // the compressed data or the archive is not valid
    ChecksumMismatch,  // the data's own check (CRC-32, CRC-64, SHA-256, xxHash) does not match
    LengthMismatch,    // gzip: the member's ISIZE is not the length of its data
    Truncated,         // the stream ends before its format says it does
    TrailingBytes,     // bytes follow the stream that are not another member of its format
    NestedTooDeep,     // compressed data inside compressed data, more levels than are read
    OddUtf16,          // a text read as UTF-16 ends in half a code unit
};

struct ReadError {
    ReadFault fault = ReadFault::None;
    // The format whose data is at fault ("gzip", "bzip2", "xz", "zstd", "zip"), a literal; empty
    // for System, NestedTooDeep and OddUtf16.
    std::string_view format;
    int code = 0;  // System: the errno value
};

[[nodiscard]] constexpr ReadError systemReadError(int code) {
    return ReadError{ReadFault::System, {}, code};
}

// How reading an input ended, the one answer of every reader (the chunk reader, the entry reader
// of core/, the loaders, the scans, the map's input and the verifier's check): read to its end,
// could not be opened (also a path no file name can spell), failed part-way (a read error, damaged
// compressed data, a file that shrank), or given up at a stop request.
enum class ReadStatus : unsigned char { Done, OpenFailed, ReadFailed, Stopped };

// Sets `*out` (may be null) to `error`.
constexpr void tellReadError(ReadError* out, const ReadError& error) {
    if (out != nullptr) {
        *out = error;
    }
}

// The reason in words, as a system tool gives it: "No such file or directory", "damaged gzip
// data: CRC mismatch", "truncated xz stream". Empty for ReadFault::None.
[[nodiscard]] std::string readErrorText(const ReadError& error);

}  // namespace quillmere
