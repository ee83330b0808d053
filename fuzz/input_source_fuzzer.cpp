// The input decoders on arbitrary bytes: the bytes read as a regular file and as standard input
// (a stream whose length is not known). Checked: both end, at the end or at a read error with a
// reason; no piece is longer than 1,023 bytes; a text that starts with no magic number and no
// byte-order mark reads to its end; and, but for a zip archive (read by its central directory
// from a file, front to back from a stream), the two give the same pieces or the same fault, or
// the stream fails for a UTF-16 text of odd length that the file reads as bytes.
// The file is also read straight from its InputSource, in 64 KiB reads and in 7-byte reads: the
// two give the same text and the same fault, the source detects the same content twice, every
// read after a failure fails too, and a text with no magic number and no byte-order mark reads
// back as its bytes (behind a UTF-8 mark, as the bytes after it). Texts are read so up to 4 MiB
// (a few kilobytes of zstd or xz can say gigabytes), and compared up to where a read stopped.
#include <unistd.h>

#include <algorithm>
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

// A read straight from an InputSource in reads of `step` bytes, up to `most` bytes of text.
struct RawRead {
    bool failed = false;
    bool stopped = false;  // `most` reached before the end
    ReadError error;
    std::string text;
};

RawRead readRaw(const char* path, std::size_t step, std::size_t most, InputContent& content) {
    InputSource source = InputSource::open(path);
    require(source.isOpen(), "an existing input did not open");
    content = source.content();
    RawRead result;
    std::string block(step, '\0');
    while (result.text.size() < most) {
        const std::size_t want = std::min(step, most - result.text.size());
        const ssize_t got = source.read(block.data(), want);
        if (got < 0) {
            result.failed = true;
            result.error = source.error();
            require(result.error.fault != ReadFault::None, "a failed read without a fault");
            require(!readErrorText(result.error).empty(), "a failed read without words");
            require(source.read(block.data(), step) < 0, "a read after a failure did not fail");
            return result;
        }
        require(static_cast<std::size_t>(got) <= want, "a read of more bytes than asked for");
        if (got == 0) {
            return result;
        }
        result.text.append(block.data(), static_cast<std::size_t>(got));
    }
    result.stopped = true;
    return result;
}

// The file read in large and in small reads, and a plain text against its bytes.
void checkRawReads(const char* path, const std::string& bytes) {
    constexpr std::size_t kMostText = 4 << 20;
    InputContent content = InputContent::Plain;
    const RawRead large = readRaw(path, 64 * 1024, kMostText, content);
    InputContent again = InputContent::Plain;
    const RawRead small = readRaw(path, 7, 64 * 1024, again);
    require(again == content, "the content detected differently twice");
    if (large.stopped || small.stopped) {
        const std::size_t common = std::min(large.text.size(), small.text.size());
        require(large.text.compare(0, common, small.text, 0, common) == 0,
                "large and small reads give different texts");
    } else {
        require(large.failed == small.failed && large.error.fault == small.error.fault &&
                    large.error.format == small.error.format && large.text == small.text,
                "large and small reads end apart");
    }
    if (content != InputContent::Plain || large.failed) {
        return;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        require(large.text == std::string_view(bytes).substr(3),
                "a text behind a UTF-8 mark did not read back as the bytes after it");
    } else if (!bytes.starts_with("\xFF\xFE") && !bytes.starts_with("\xFE\xFF")) {
        require(large.text == bytes, "a plain text did not read back as its bytes");
    }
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
    checkRawReads(path.c_str(), bytes);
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
