// Compressed, archived and encoded input lists through the real program, with fixtures made by
// the system's own tools (gzip, bzip2, xz, zstd, zip): every check of every format, cuts at every
// kind of place, bytes behind a stream, compression inside compression in every order, zip entries
// in UTF-16, and the byte-order mark rule. Each failure is " : failed to read file" on stdout, its
// reason on stderr, exit 1, and the output file as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Compressed.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ShellRun.h"

namespace quillmere {
namespace {

using testing::ShellRun;

constexpr const char* kFormats[] = {"gzip", "bzip2", "xz", "zstd", "zip"};

class DecodingTest : public ::testing::Test {
protected:
    ShellRun shell(const std::string& command) {
        return testing::runShell(m_dir, QUILLMERE_CLI, command);
    }

    // `input` compressed by the system's tool for `format` into `output`.
    void pack(const std::string& format, const std::string& input, const std::string& output) {
        std::string command;
        if (format == "zip") {
            command = "rm -f .pack.zip && zip -q -j .pack.zip '" + input + "' && mv .pack.zip '" +
                      output + "'";
        } else {
            const std::string tool = format == "zstd" ? "zstd -q" : format == "gzip" ? "gzip -n" : format;
            command = tool + " -c '" + input + "' > '" + output + "'";
        }
        const ShellRun r = shell(command);
        ASSERT_EQ(r.status, 0) << command << ": " << r.err;
    }

    // The file `name` holding `text` in `format`.
    std::string packed(const std::string& format, const std::string& text,
                       const std::string& name) {
        m_dir.write(".plain", text);
        pack(format, ".plain", name);
        return m_dir.read(name);
    }

    // `name` must fail to read with `reason`: in verify (stdout, stderr, status) and in export,
    // which leaves an existing output file as it was.
    void expectReadFailure(const std::string& name, const std::string& reason) {
        const std::string said = "quillmere-cli: " + name + ": " + reason + "\n";
        const ShellRun verify = shell("$Q verify " + name);
        EXPECT_EQ(verify.status, 1);
        EXPECT_EQ(verify.out, name + " : failed to read file\n\n");
        EXPECT_EQ(verify.err, said);
        m_dir.write("out.txt", "kept\n");
        const ShellRun exported = shell("$Q export -o out.txt " + name);
        EXPECT_EQ(exported.status, 1);
        EXPECT_EQ(exported.out, name + " : failed to read file\n");
        EXPECT_EQ(exported.err, said);
        EXPECT_EQ(m_dir.read("out.txt"), "kept\n");
    }

    std::string exportedList(const std::string& name) {
        const ShellRun r = shell("$Q export -o - " + name);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        return r.out;
    }

    testing::ScratchDir m_dir;
};

std::string longList() {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        const std::string net = "10." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        text += "entry " + std::to_string(i) + ":" + net + ".0-" + net + ".255\n";
    }
    return text;
}

std::string flipped(std::string bytes, std::size_t at, unsigned char bits) {
    bytes[at] = static_cast<char>(static_cast<unsigned char>(bytes[at]) ^ bits);
    return bytes;
}

TEST_F(DecodingTest, DamagedGzipIsAReadError) {
    const std::string gzip = packed("gzip", "Net:10.0.0.0-10.0.0.255\n", "c.gz");
    ASSERT_EQ(exportedList("c.gz"), "Net:10.0.0.0-10.0.0.255\r\n");
    const std::string xz = packed("xz", "Net:10.0.0.0-10.0.0.255\n", "c.xz");
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Case kCases[] = {
        // The data still decodes, to Net:90.0.0.0-90.0.0.255: only the CRC tells.
        {"bit.gz", flipped(gzip, 14, 0x80), "damaged gzip data: CRC mismatch"},
        {"crc.gz", flipped(gzip, gzip.size() - 8, 0x01), "damaged gzip data: CRC mismatch"},
        {"isize.gz", flipped(gzip, gzip.size() - 4, 0x01), "damaged gzip data: length mismatch"},
        {"second-member.gz", gzip + flipped(gzip, gzip.size() - 8, 0x01),
         "damaged gzip data: CRC mismatch"},
        {"garbage.gz", gzip + "garbage", "trailing bytes after the gzip data"},
        {"zeros.gz", gzip + std::string(4, '\0'), "trailing bytes after the gzip data"},
        {"then-xz.gz", gzip + xz, "trailing bytes after the gzip data"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        m_dir.write(c.name, c.bytes);
        expectReadFailure(c.name, c.reason);
    }
    // Two whole members are one text.
    m_dir.write("two.gz", gzip + gzip);
    EXPECT_EQ(exportedList("two.gz"), "Net:10.0.0.0-10.0.0.255\r\n");
}

TEST_F(DecodingTest, DamagedDataOfEveryFormatIsAReadError) {
    const std::string text = longList();
    struct Case {
        const char* format;
        const char* reason;
    };
    const Case kCases[] = {
        {"bzip2", "damaged bzip2 data"},
        {"xz", "damaged xz data"},
        {"zstd", "damaged zstd data: checksum mismatch"},
        {"zip", "damaged zip data: CRC mismatch"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.format);
        const std::string name = std::string("list.") + c.format;
        std::string bytes = packed(c.format, text, name);
        // A byte in the middle of the compressed data; zstd's frame checksum is its last 4.
        const std::size_t at = std::string(c.format) == "zstd" ? bytes.size() - 2
                               : std::string(c.format) == "zip" ? 200
                                                                 : bytes.size() / 2;
        m_dir.write(name, flipped(bytes, at, 0x10));
        const ShellRun r = shell("$Q verify " + name);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, name + " : failed to read file\n\n");
        EXPECT_EQ(r.err.rfind("quillmere-cli: " + name + ": damaged " + c.format + " data", 0), 0u)
            << r.err;
    }
}

TEST_F(DecodingTest, StreamsCutAnywhereAreReadErrors) {
    const std::string text = longList();
    for (const char* format : kFormats) {
        SCOPED_TRACE(format);
        const std::string whole = packed(format, text, "whole");
        const std::string reason = std::string("truncated ") + format +
                                   (std::string(format) == "zip" ? " archive" : " stream");
        // Inside the magic number (a bzip2 or xz file of 5 bytes is no text), inside the
        // header, in the middle, and one byte short.
        for (const std::size_t size : {std::size_t{2}, std::size_t{3}, std::size_t{5},
                                       whole.size() / 2, whole.size() - 1}) {
            SCOPED_TRACE(size);
            m_dir.write("cut", whole.substr(0, size));
            expectReadFailure("cut", reason);
        }
        m_dir.write("trailing", whole + "garbage\n");
        expectReadFailure("trailing", std::string("trailing bytes after the ") + format + " data");
    }
}

TEST_F(DecodingTest, CompressionInsideCompressionInEveryOrder) {
    const std::string text = "b:5.6.7.8-5.6.7.9\na:1.2.3.4-1.2.3.5\n";
    const std::string want = "a:1.2.3.4-1.2.3.5\r\nb:5.6.7.8-5.6.7.9\r\n";
    m_dir.write("list.txt", text);
    for (const char* inner : kFormats) {
        pack(inner, "list.txt", "inner");
        for (const char* outer : kFormats) {
            SCOPED_TRACE(std::string(outer) + " of " + inner);
            pack(outer, "inner", "nested");
            EXPECT_EQ(exportedList("nested"), want);
            // The same through a pipe, where a zip is read front to back.
            const ShellRun piped = shell("$Q export -o - - < nested");
            EXPECT_EQ(piped.status, 0) << piped.err;
            EXPECT_EQ(piped.out, want);
        }
    }
}

TEST_F(DecodingTest, CompressionNestedTooDeepIsRefused) {
    m_dir.write("list.txt", "a:1.2.3.4-1.2.3.5\n");
    ASSERT_EQ(shell("cp list.txt n0 && for i in 1 2 3 4 5 6 7 8 9; do gzip -c n$((i-1)) > n$i; "
                    "done")
                  .status,
              0);
    EXPECT_EQ(exportedList("n8"), "a:1.2.3.4-1.2.3.5\r\n");
    expectReadFailure("n9", "compressed data nested more than 8 levels deep");
}

TEST_F(DecodingTest, Bzip2OfEveryBlockSizeIsRead) {
    m_dir.write("list.txt", "a:1.2.3.4-1.2.3.5\n");
    for (const char* level : {"-1", "-9"}) {
        SCOPED_TRACE(level);
        ASSERT_EQ(shell(std::string("bzip2 ") + level + " -c list.txt > list.bz2").status, 0);
        EXPECT_EQ(m_dir.read("list.bz2").substr(0, 4), std::string("BZh") + level[1]);
        EXPECT_EQ(exportedList("list.bz2"), "a:1.2.3.4-1.2.3.5\r\n");
    }
}

TEST_F(DecodingTest, ZipEntriesInUtf16AreEachDecodedOnTheirOwn) {
    // The first entry ends without a line break, in a code unit whose high byte is 0.
    m_dir.write("le.txt", testing::utf16WithMark(U"first:1.2.3.4-1.2.3.5", false));
    m_dir.write("be.txt", testing::utf16WithMark(U"second:5.6.7.8-5.6.7.9\n", true));
    m_dir.write("marked.txt", "\xEF\xBB\xBFthird:9.9.9.9-9.9.9.9\n");
    ASSERT_EQ(shell("zip -q -j lists.zip le.txt be.txt marked.txt").status, 0);
    const ShellRun r = shell("$Q export --no-sort-address -o - lists.zip");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "first:1.2.3.4-1.2.3.5\r\nsecond:5.6.7.8-5.6.7.9\r\nthird:9.9.9.9-9.9.9.9\r\n");
    const ShellRun verify = shell("$Q verify lists.zip");
    EXPECT_EQ(verify.out, "lists.zip : no error\n\n");
}

TEST_F(DecodingTest, ByteOrderMarksByContent) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string exported;
    };
    const Case kCases[] = {
        // An 8-bit list whose first caption starts with the bytes FF FE ("ÿþ" in Latin-1).
        {"stray-le.txt", "\xFF\xFEtest:1.2.3.4-1.2.3.5\n\xFF\xFEtest:5.6.7.8-5.6.7.9\n",
         "\xFF\xFEtest:1.2.3.4-1.2.3.5\r\n\xFF\xFEtest:5.6.7.8-5.6.7.9\r\n"},
        {"stray-be.txt", "\xFE\xFFtest:1.2.3.4-1.2.3.50\n", "\xFE\xFFtest:1.2.3.4-1.2.3.50\r\n"},
        {"utf16-le.txt", testing::utf16WithMark(U"caf\u00E9:1.2.3.4-1.2.3.5\n", false),
         "caf\xC3\xA9:1.2.3.4-1.2.3.5\r\n"},
        {"utf16-be.txt", testing::utf16WithMark(U"caf\u00E9:1.2.3.4-1.2.3.5\n", true),
         "caf\xC3\xA9:1.2.3.4-1.2.3.5\r\n"},
        {"utf8.txt", "\xEF\xBB\xBF" "caf\xC3\xA9:1.2.3.4-1.2.3.5\n",
         "caf\xC3\xA9:1.2.3.4-1.2.3.5\r\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        m_dir.write(c.name, c.bytes);
        EXPECT_EQ(exportedList(c.name), c.exported);
        // Compressed, or through a pipe, the rule is the same.
        pack("gzip", c.name, "packed.gz");
        EXPECT_EQ(exportedList("packed.gz"), c.exported);
        EXPECT_EQ(shell(std::string("cat ") + c.name + " | $Q export -o - -").out, c.exported);
    }
}

TEST_F(DecodingTest, LongUtf16StreamOfOddLengthIsAReadError) {
    // Judged UTF-16 by its first code units; its length is known only at the end.
    std::u32string text;
    for (int i = 0; i < 200; ++i) {
        text += U"entry:1.2.3.4-1.2.3.5\n";
    }
    m_dir.write("odd.txt", testing::utf16WithMark(text, false) + "x");
    // A file's length is known: it is read as bytes.
    EXPECT_EQ(shell("$Q verify odd.txt").status, 0);
    const ShellRun piped = shell("cat odd.txt | $Q verify -");
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.out, "- : failed to read file\n\n");
    EXPECT_EQ(piped.err, "quillmere-cli: -: UTF-16 text of odd length\n");
}

TEST_F(DecodingTest, EveryCommandSaysWhy) {
    const std::string gzip = packed("gzip", "Net:10.0.0.0-10.0.0.255\n", "c.gz");
    m_dir.write("bad.gz", flipped(gzip, 14, 0x80));
    m_dir.write("good.txt", "Net:10.0.0.0-10.0.0.255\n");
    const std::string said = "quillmere-cli: bad.gz: damaged gzip data: CRC mismatch\n";
    struct Case {
        const char* command;
        int status;
        std::string out;
        std::string err;
    };
    const Case kCases[] = {
        {"verify-export -o out.txt bad.gz", 1, "bad.gz : failed to read file\n\n", said},
        {"export -o - bad.gz", 1, "", "bad.gz : failed to read file\n" + said},
        {"export --allow bad.gz -o out.txt good.txt", 1, "bad.gz : failed to read file\n", said},
        {"stats bad.gz", 1, "", "bad.gz : failed to read file\n" + said},
        {"lookup 10.0.0.1 -- bad.gz", 2, "", "bad.gz : failed to read file\n" + said},
        {"diff good.txt bad.gz", 2, "", "bad.gz : failed to read file\n" + said},
        {"map -o m.png bad.gz", 1, "", "bad.gz : failed to read file\n" + said},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.command);
        m_dir.write("out.txt", "kept\n");
        const ShellRun r = shell(std::string("$Q ") + c.command);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(m_dir.read("out.txt"), "kept\n");
    }
}

}  // namespace
}  // namespace quillmere
