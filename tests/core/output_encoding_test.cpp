// The output encoder: LF line ends whatever the cut between two writes, and compressed streams
// that start as their formats do and end whole also when nothing was written. The compressed
// bytes are decompressed by the system's tools in tests/cli/outputs_test.cpp.
#include "core/output/OutputEncoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere {
namespace {

// Encodes `pieces` one write each and returns what reached the sink.
std::string encode(const OutputEncoding& encoding, const std::vector<std::string>& pieces) {
    std::string got;
    // Returning true tells the encoder that the bytes were taken. What has reached the sink cannot
    // be called back, so a CR at the end of a write must wait inside the encoder until the next
    // byte is known.
    const OutputEncoder::Sink sink = [&](const char* data, std::size_t size) {
        got.append(data, size);
        return true;
    };
    OutputEncoder encoder(encoding);
    for (const std::string& piece : pieces) {
        EXPECT_TRUE(encoder.write(piece.data(), piece.size(), sink));
    }
    // Brings out what the encoder still holds, such as a last CR without LF or the end of a
    // compressed stream.
    EXPECT_TRUE(encoder.finish(sink));
    return got;
}

TEST(OutputEncoding, LineFeedsOnlyWhereverTheWritesAreCut) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string expected;
    };
    // Only a CR directly before an LF goes. With the writes "a\\r", "\\r" and "\\n", the first CR
    // is followed by another CR and stays, the second pairs with the LF, and the result is
    // "a\\r\\n".
    const Case kCases[] = {
        {"whole lines", {"a:1\r\nb:2\r\n"}, "a:1\nb:2\n"},
        {"cut between CR and LF", {"a:1\r", "\nb:2\r", "\n"}, "a:1\nb:2\n"},
        {"a CR alone stays", {"a\rb\r\n"}, "a\rb\n"},
        {"a CR at the very end stays", {"a\r\n", "b\r"}, "a\nb\r"},
        {"a CR before a CR", {"a\r", "\r", "\n"}, "a\r\n"},
        {"nothing", {}, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode({LineEnding::Lf, Compression::None}, c.pieces), c.expected);
        std::string joined;
        for (const std::string& piece : c.pieces) {
            joined += piece;
        }
        // With CR LF line ends and no compression, the bytes pass through unchanged.
        EXPECT_EQ(encode({LineEnding::CrLf, Compression::None}, c.pieces), joined);
    }
}

TEST(OutputEncoding, CompressedStreamsStartWithTheirMagic) {
    struct Case {
        Compression compression;
        std::string magic;
    };
    // The Xz literal is split because 7 is a hex digit and would otherwise be read as part of the
    // escape before it.
    const Case kCases[] = {{Compression::Gzip, "\x1f\x8b"},
                           {Compression::Xz, "\xfd" "7zXZ"},
                           {Compression::Zstd, "\x28\xb5\x2f\xfd"},
                           {Compression::Bzip2, "BZh"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.compression));
        // The empty list makes no write at all, so the start of the stream must then come from
        // finish alone.
        for (const std::vector<std::string>& pieces :
             {std::vector<std::string>{}, std::vector<std::string>{"a:1.2.3.4-1.2.3.4\r\n"}}) {
            const std::string bytes = encode({LineEnding::CrLf, c.compression}, pieces);
            EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic);
        }
    }
}

// Only the last extension decides, so out.p2p.gz is Gzip. A name that is nothing but an extension
// has no compression, and unknown names give nullopt.
TEST(OutputEncoding, NamesAndExtensions) {
    EXPECT_EQ(compressionNamed("zstd"), Compression::Zstd);
    EXPECT_EQ(compressionNamed("zip"), std::nullopt);
    EXPECT_EQ(compressionOfName("out.p2p.gz"), Compression::Gzip);
    EXPECT_EQ(compressionOfName("list.bz2"), Compression::Bzip2);
    EXPECT_EQ(compressionOfName(".zst"), std::nullopt);
    EXPECT_EQ(compressionOfName("list.txt"), std::nullopt);
}

TEST(OutputEncoding, AFailedSinkFailsTheEncoderForGood) {
    const OutputEncoder::Sink refuse = [](const char*, std::size_t) { return false; };
    OutputEncoder encoder({LineEnding::Lf, Compression::None});
    EXPECT_FALSE(encoder.write("a\r\n", 3, refuse));
    const OutputEncoder::Sink accept = [](const char*, std::size_t) { return true; };
    // The second sink would accept the bytes, but one refusal is final: output with a gap must not
    // end as a success.
    EXPECT_FALSE(encoder.write("b\r\n", 3, accept));
    EXPECT_FALSE(encoder.finish(accept));
}

}  // namespace
}  // namespace quillmere
