// Compressed streams and zip archives made in memory with libarchive's writer, and UTF-16 texts,
// for the tests of compressed and encoded input lists. Include only from test programs that link
// LibArchive::LibArchive.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::testing {

enum class Compression { Gzip, Bzip2, Xz, Zstd };

namespace detail {

inline la_ssize_t collect(archive*, void* client, const void* buffer, size_t length) {
    static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

// Runs `fill` on a new writer set up by `setup` and returns the bytes it wrote.
template <typename Setup, typename Fill>
std::string writeArchive(Setup setup, Fill fill) {
    std::string bytes;
    archive* a = archive_write_new();
    setup(a);
    // Byte-exact output: no padding of the last block.
    archive_write_set_bytes_in_last_block(a, 1);
    EXPECT_EQ(archive_write_open(a, &bytes, nullptr, &collect, nullptr), ARCHIVE_OK)
        << archive_error_string(a);
    fill(a);
    EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
    archive_write_free(a);
    return bytes;
}

}  // namespace detail

// `text` as one compressed stream.
inline std::string compress(Compression kind, std::string_view text) {
    return detail::writeArchive(
        [kind](archive* a) {
            archive_write_set_format_raw(a);
            switch (kind) {
                case Compression::Gzip:
                    archive_write_add_filter_gzip(a);
                    break;
                case Compression::Bzip2:
                    archive_write_add_filter_bzip2(a);
                    break;
                case Compression::Xz:
                    archive_write_add_filter_xz(a);
                    break;
                case Compression::Zstd:
                    archive_write_add_filter_zstd(a);
                    break;
            }
        },
        [text](archive* a) {
            archive_entry* entry = archive_entry_new();
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_pathname(entry, "data");
            archive_entry_set_size(entry, static_cast<la_int64_t>(text.size()));
            archive_write_header(a, entry);
            archive_write_data(a, text.data(), text.size());
            archive_entry_free(entry);
        });
}

// A zip archive of the (name, text) entries in order; a name ending in '/' is a folder.
inline std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
    return detail::writeArchive(
        [](archive* a) { archive_write_set_format_zip(a); },
        [&entries](archive* a) {
            for (const auto& [name, text] : entries) {
                archive_entry* entry = archive_entry_new();
                const bool folder = name.ends_with('/');
                archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
                archive_entry_set_perm(entry, 0644);
                archive_entry_set_pathname(entry, name.c_str());
                archive_entry_set_size(entry, static_cast<la_int64_t>(text.size()));
                archive_write_header(a, entry);
                archive_write_data(a, text.data(), text.size());
                archive_entry_free(entry);
            }
        });
}

// UTF-8 `text` as UTF-16 with its byte-order mark (code points up to U+10FFFF).
inline std::string utf16WithMark(std::u32string_view text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    auto unit = [&](char32_t u) {
        const char hi = static_cast<char>(u >> 8);
        const char lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    };
    for (const char32_t c : text) {
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

}  // namespace quillmere::testing
