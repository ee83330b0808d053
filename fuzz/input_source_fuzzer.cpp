// The input decoders on arbitrary bytes: the bytes read as a regular file and as standard input
// (a stream whose length is not known). Checked: both end, at the end or at a read error with a
// reason; no piece is longer than 1,023 bytes; a text that starts with no magic number and no
// byte-order mark reads to its end; and, but for a zip archive (read by its central directory
// from a file, front to back from a stream), the two give the same pieces or the same fault, or
// the stream fails for a UTF-16 text of odd length that the file reads as bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/InputSource.h"
#include "common/LineReader.h"

namespace {

using namespace quillmere;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "input_source_fuzzer: %s\n", what);
        std::abort();
    }
}

struct Read {
    LineReader::Status status = LineReader::Status::End;
    ReadError error;
    std::vector<std::string> pieces;
};

Read readAll(const char* path, StandardInput* standardInput) {
    Read result;
    InputSource source = InputSource::open(path, standardInput);
    require(source.isOpen(), "an existing input did not open");
    LineReader reader(source);
    std::string_view piece;
    while ((result.status = reader.next(piece)) == LineReader::Status::Piece) {
        require(piece.size() <= kMaxLineLength, "a piece longer than a line read");
        result.pieces.emplace_back(piece);
    }
    require(result.status == LineReader::Status::End || result.status == LineReader::Status::Error,
            "a read that neither ended nor failed");
    if (result.status == LineReader::Status::Error) {
        result.error = reader.error();
        require(result.error.fault != ReadFault::None, "a read error without a reason");
    }
    return result;
}

bool startsPlain(const std::string& bytes) {
    if (bytes.empty()) {
        return true;
    }
    switch (static_cast<unsigned char>(bytes[0])) {
        case 0x1F:  // gzip
        case 'B':   // bzip2
        case 0xFD:  // xz
        case 0x28:  // zstd
        case 'P':   // zip
        case 0xFF:  // UTF-16 LE
        case 0xFE:  // UTF-16 BE
        case 0xEF:  // UTF-8
            return false;
        default:
            return true;
    }
}

const std::string& scratchFile() {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("input-source-fuzz-" + std::to_string(::getpid())))
                                        .string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string& path = scratchFile();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        require(static_cast<bool>(out), "the scratch file could not be written");
    }
    const Read file = readAll(path.c_str(), nullptr);
    std::istringstream in(bytes);
    StandardInput standardInput(in, false);
    const Read stream = readAll("-", &standardInput);
    std::filesystem::remove(path);

    if (startsPlain(bytes)) {
        require(file.status == LineReader::Status::End, "a plain text failed as a file");
        require(stream.status == LineReader::Status::End, "a plain text failed as a stream");
    }
    if (bytes.starts_with("PK")) {
        return 0;
    }
    if (file.status == LineReader::Status::End && stream.status == LineReader::Status::Error) {
        require(stream.error.fault == ReadFault::OddUtf16,
                "a stream failed where the file of its bytes did not");
        return 0;
    }
    require(file.status == stream.status, "a file and a stream of the same bytes differ");
    if (file.status == LineReader::Status::End) {
        require(file.pieces == stream.pieces, "a file and a stream of the same bytes read apart");
    } else {
        require(file.error.fault == stream.error.fault,
                "a file and a stream of the same bytes fail for different reasons");
    }
    return 0;
}
