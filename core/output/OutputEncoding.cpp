/*
 * Turns a writer's bytes into the bytes of the output: first CR LF may become LF, then the result
 * may go through one libarchive compression filter, and what comes out is handed to the caller's
 * sink. OutputEncoder::write and finish both send their bytes through pass, which picks the
 * compressor or the bare sink and remembers a failure. State carries over between calls, namely a
 * held CR and the compressor's buffered bytes, so the blocks must come in order and finish must
 * follow the last one.
 */
#include "core/output/OutputEncoding.h"

#include <archive.h>
#include <archive_entry.h>

#include <new>
#include <utility>

namespace quillmere {
namespace {

constexpr CompressionRow kCompressions[] = {
    {Compression::Gzip, "gzip", ".gz"},
    {Compression::Xz, "xz", ".xz"},
    {Compression::Zstd, "zstd", ".zst"},
    {Compression::Bzip2, "bzip2", ".bz2"},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const CompressionRow> compressions() { return kCompressions; }

// The match is exact and case-sensitive: "gzip" is found, "gz" and "GZIP" are not. None has no
// row, so it is never the result.
std::optional<Compression> compressionNamed(std::string_view name) {
    for (const CompressionRow& row : kCompressions) {
        if (row.name == name) {
            return row.compression;
        }
    }
    return std::nullopt;
}

std::optional<Compression> compressionOfName(std::string_view path) {
    for (const CompressionRow& row : kCompressions) {
        // The strict size comparison asks for something before the extension: "list.gz" gives
        // Gzip, while ".gz" alone gives nothing. Case counts here too.
        if (path.size() > row.extension.size() && path.ends_with(row.extension)) {
            return row.compression;
        }
    }
    return std::nullopt;
}

// One libarchive writer in the raw format (a single stream, no archive around it) with one
// compression filter; its write callback is the encoder's sink.
struct OutputEncoder::Compressor {
    archive* writer = nullptr;
    const Sink* sink = nullptr;  // during a call
    // Also set when the setup or libarchive itself fails; once true, write and finish give false.
    bool sinkFailed = false;

    static la_ssize_t onWrite(archive* /*writer*/, void* self, const void* data, size_t size) {
        auto* c = static_cast<Compressor*>(self);
        if (!(*c->sink)(static_cast<const char*>(data), size)) {
            c->sinkFailed = true;
            return -1;
        }
        return static_cast<la_ssize_t>(size);
    }

    Compressor(Compression compression, const Sink& to) : writer(archive_write_new()), sink(&to) {
        if (writer == nullptr) {
            throw std::bad_alloc();
        }
        // Stays at this value for None, so that setup without a filter counts as failed.
        int added = ARCHIVE_FATAL;
        switch (compression) {
            case Compression::Gzip:
                added = archive_write_add_filter_gzip(writer);
                // No time stamp: the same list gives the same bytes.
                if (added == ARCHIVE_OK) {
                    added = archive_write_set_filter_option(writer, "gzip", "timestamp", nullptr);
                }
                break;
            case Compression::Xz: added = archive_write_add_filter_xz(writer); break;
            case Compression::Zstd: added = archive_write_add_filter_zstd(writer); break;
            case Compression::Bzip2: added = archive_write_add_filter_bzip2(writer); break;
            case Compression::None: break;
        }
        archive_entry* entry = archive_entry_new();
        const bool ready =
            added == ARCHIVE_OK && entry != nullptr &&
            archive_write_set_format_raw(writer) == ARCHIVE_OK &&
            // The stream ends where its bytes end: no padding of the last block.
            archive_write_set_bytes_per_block(writer, 1 << 16) == ARCHIVE_OK &&
            archive_write_set_bytes_in_last_block(writer, 1) == ARCHIVE_OK &&
            archive_write_open2(writer, this, nullptr, &onWrite, nullptr, nullptr) == ARCHIVE_OK;
        if (entry != nullptr) {
            // The raw format accepts only an entry marked as a regular file.
            archive_entry_set_filetype(entry, AE_IFREG);
        }
        const bool headed = ready && archive_write_header(writer, entry) == ARCHIVE_OK;
        archive_entry_free(entry);
        if (!headed) {
            // Setup errors do not throw; they surface as false from the first write that has
            // bytes, or from finish.
            sinkFailed = true;
        }
        sink = nullptr;
    }
    ~Compressor() { archive_write_free(writer); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    bool write(const char* data, std::size_t size, const Sink& to) {
        sink = &to;
        while (!sinkFailed && size > 0) {
            const la_ssize_t done = archive_write_data(writer, data, size);
            // Zero counts as failure too, since the loop would otherwise repeat without moving
            // forward.
            if (done <= 0) {
                sinkFailed = true;
                break;
            }
            data += done;
            size -= static_cast<std::size_t>(done);
        }
        sink = nullptr;
        return !sinkFailed;
    }

    bool finish(const Sink& to) {
        sink = &to;
        // Closing pushes the filter's buffered bytes and the stream's trailer through onWrite, so
        // the sink must be set by now and can still fail here; hence the second look at sinkFailed
        // below.
        const bool closed = !sinkFailed && archive_write_close(writer) == ARCHIVE_OK;
        sink = nullptr;
        return closed && !sinkFailed;
    }
};

OutputEncoder::OutputEncoder(const OutputEncoding& encoding)
    : m_lineFeedsOnly(encoding.lineEnding == LineEnding::Lf) {
    if (encoding.compression != Compression::None) {
        // The header is written at the first bytes: nothing reaches a sink before them.
        const Sink none = [](const char*, std::size_t) { return false; };
        m_compressor = std::make_unique<Compressor>(encoding.compression, none);
    }
}

OutputEncoder::~OutputEncoder() = default;

bool OutputEncoder::pass(const char* data, std::size_t size, const Sink& sink) {
    if (m_failed) {
        return false;
    }
    const bool passed =
        size == 0 || (m_compressor ? m_compressor->write(data, size, sink) : sink(data, size));
    m_failed = !passed;
    return passed;
}

bool OutputEncoder::write(const char* data, std::size_t size, const Sink& sink) {
    if (!m_lineFeedsOnly) {
        return pass(data, size, sink);
    }
    // Each CR right before an LF goes; a CR that ends a block waits for the next byte.
    m_scratch.clear();
    // One byte more than the input, for a CR held from the block before: after "a\r", the block
    // "xb" gives "\rxb".
    m_scratch.reserve(size + 1);
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        // The held CR turns out not to precede an LF, so it goes out first. With "\r\r\n" the
        // second CR releases the first and is itself dropped at the LF, which leaves "\r\n".
        if (m_pendingCr && c != '\n') {
            m_scratch.push_back('\r');
        }
        m_pendingCr = c == '\r';
        if (!m_pendingCr) {
            m_scratch.push_back(c);
        }
    }
    return pass(m_scratch.data(), m_scratch.size(), sink);
}

bool OutputEncoder::finish(const Sink& sink) {
    // No LF can follow any more, so the CR is content. It has to pass before the compressor is
    // closed, as it belongs inside the compressed stream.
    if (m_pendingCr) {
        m_pendingCr = false;
        if (!pass("\r", 1, sink)) {
            return false;
        }
    }
    if (m_compressor && !m_failed) {
        m_failed = !m_compressor->finish(sink);
    }
    return !m_failed;
}

}  // namespace quillmere
