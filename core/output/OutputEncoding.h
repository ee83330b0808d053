// What happens to the bytes of an output on their way to the file, after the writer made them:
// line ends (CR LF, as every list and DAT output is written, or LF only) and compression (gzip,
// xz, zstd or bzip2, by libarchive's write filters, as one stream without a file name or time
// stamp, so that one input gives the same bytes every time).
//
// An OutputEncoder is owned by one OutputFile (core/output/OutputFile.h) and used on its thread.
// Each call hands the encoded bytes to the sink it is given (the encoder keeps none, so that its
// owner may move); `finish` hands on what the compressor still holds. Tested by
// tests/core/output_encoding_test.cpp and, through the program (the system's own decompressors read
// the files), tests/cli/outputs_test.cpp.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmere {

enum class LineEnding { CrLf, Lf };
enum class Compression { None, Gzip, Xz, Zstd, Bzip2 };

struct CompressionRow {
    Compression compression;
    std::string_view name;       // as --compress names it
    std::string_view extension;  // the file name's usual end: ".gz"
};

// Every compression but None.
[[nodiscard]] std::span<const CompressionRow> compressions();
[[nodiscard]] std::optional<Compression> compressionNamed(std::string_view name);
// The compression whose usual extension ends `path`, if any.
[[nodiscard]] std::optional<Compression> compressionOfName(std::string_view path);

struct OutputEncoding {
    LineEnding lineEnding = LineEnding::CrLf;
    Compression compression = Compression::None;
    [[nodiscard]] bool changesBytes() const {
        return lineEnding != LineEnding::CrLf || compression != Compression::None;
    }
};

class OutputEncoder {
public:
    // The sink writes all bytes it gets; false on failure.
    using Sink = std::function<bool(const char* data, std::size_t size)>;

    // Throws only std::bad_alloc.
    explicit OutputEncoder(const OutputEncoding& encoding);
    ~OutputEncoder();
    OutputEncoder(const OutputEncoder&) = delete;
    OutputEncoder& operator=(const OutputEncoder&) = delete;

    // Encodes the bytes and hands on what is ready. False when the sink or the compressor
    // failed; the encoder is then failed for good.
    [[nodiscard]] bool write(const char* data, std::size_t size, const Sink& sink);
    // Hands on the rest: a CR held back at the end, the compressor's last bytes.
    [[nodiscard]] bool finish(const Sink& sink);

private:
    struct Compressor;
    [[nodiscard]] bool pass(const char* data, std::size_t size, const Sink& sink);

    bool m_lineFeedsOnly;
    bool m_pendingCr = false;
    bool m_failed = false;
    std::string m_scratch;
    std::unique_ptr<Compressor> m_compressor;
};

}  // namespace quillmere
