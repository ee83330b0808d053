// The decoders of the compressed streams that common/InputSource.h reads: gzip (zlib), bzip2
// (libbz2), xz (liblzma) and zstd (libzstd), each by its own library, so that every check the
// format carries is made and every way a stream can end is told apart.
//
// A stream is one or more members of its format one after another (gzip members, bzip2 streams,
// xz streams, zstd frames including skippable ones), as the format's own tools read them. Each
// member's check is verified: gzip's CRC-32 and ISIZE, bzip2's block and stream CRCs, the xz
// check of each block (CRC-32, CRC-64 or SHA-256, when the stream has one), zstd's content
// checksum when the frame has one. A read error is: data the library refuses (Damaged or
// ChecksumMismatch, LengthMismatch), input that ends inside a member (Truncated), and bytes after
// a member that do not start another member of the same format (TrailingBytes).
// One decoder belongs to one thread. Tested by tests/common/input_source_test.cpp.
#pragma once

#include <memory>

#include "common/InputSource.h"

namespace quillmere {

// The decoder of `content` (Gzip, Bzip2, Xz or Zstd) reading the compressed bytes of `lower`
// from the first byte of its first member. Throws only std::bad_alloc.
[[nodiscard]] std::unique_ptr<ByteStage> makeStreamDecoder(InputContent content,
                                                           std::unique_ptr<ByteStage> lower);

// The name of `content` as ReadError::format gives it ("gzip", ..., "zip"; "" for Plain).
[[nodiscard]] std::string_view contentName(InputContent content);

}  // namespace quillmere
