// Hostile inputs, generated here rather than stored: each is verified and exported end to end
// through the command line, and must give its known outcome without a crash or a hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/CliRun.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

using testing::CliRun;
using testing::run;

std::string readFile(const fs::path& path) {
    return testing::readBytes(path.string()).value_or(std::string());
}

std::string repeat(const std::string& unit, std::size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        out += unit;
    }
    return out;
}

// Every mix of the characters that break digit runs, cycled through a line of 1,023 bytes.
std::string brokenDigitRuns() {
    const std::string separators[] = {".",  ",",  "-",  "/",  "\\", " ",  ".-",  ",/",  ". ",
                                      "-.", "./", "--", "//", ".,", "-/", " - ", ".\\", "/-"};
    std::string bytes;
    for (const std::string& sep : separators) {
        for (const char* digits : {"1", "25", "255", "2555", "0001"}) {
            std::string line;
            while (line.size() < 1023) {
                line += digits;
                line += sep;
            }
            line.resize(1023);
            bytes += line + "\n";
        }
    }
    return bytes;
}

std::string utf16le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

class HostileInput : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& bytes) {
        return m_dir.write(name, bytes);
    }

    // Exports `input` and checks that the result is canonical: it verifies without a finding.
    std::string exportAndReverify(const std::string& input, CliRun& exported) {
        const std::string output = m_dir.file("out.txt");
        exported = run({"export", "-o", output, input});
        EXPECT_EQ(exported.status, 0) << exported.out;
        const CliRun again = run({"verify", output});
        EXPECT_EQ(again.out, output + " : no error\n\n");
        return readFile(output);
    }

    testing::ScratchDir m_dir;
};

TEST_F(HostileInput, KnownOutcomes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string report;  // after "PATH"
        std::string summary;
        std::string output;
    };
    const std::string none = "[Done] \n\nInput: 0,\n Invalid: 0,\n Output: 0\n";
    const std::string one = "[Done] \n\nInput: 1,\n Invalid: 0,\n Output: 1\n";
    const Case kCases[] = {
        {"lines of 1,023 digits", repeat(std::string(1023, '7') + "\n", 50), " : no error\n\n",
         none, ""},
        {"lines of 1,023 blanks",
         repeat(std::string(1023, ' ') + "\n", 50) + repeat(std::string(1023, '\t') + "\n", 50),
         " : no error\n\n", none, ""},
        {"text after a nul is not looked at",
         std::string("a:1.2.3.4-1.2.3.5\0 junk 1.2.3.4 5.6.7.8\n\0b:1.1.1.1 2.2.2.2\n", 59),
         " : no error\n\n", one, "a:1.2.3.4-1.2.3.5\r\n"},
        {"invalid utf-8 and high bytes in a caption", "caf\xFF\xE9 \x80:1.2.3.4-1.2.3.5\n",
         " : no error\n\n", one, "caf\xFF\xE9 \x80:1.2.3.4-1.2.3.5\r\n"},
        {"cr-only line ends: one line, judged up to its first line break",
         "a:1.2.3.4-1.2.3.5\rb:1.2.3.6-1.2.3.7\rjunk", " : no error\n\n", one,
         "a:1.2.3.4-1.2.3.5\r\n"},
        {"utf-16 with its byte-order mark is read as its text",
         utf16le("a:1.2.3.4-1.2.3.5\nb:1.2.3.4 5.6.7.8\n"),
         " : following error was found\n[ Line 2 ] Syntax error\n\n", one,
         "a:1.2.3.4-1.2.3.5\r\n"},
        {"utf-16 without a byte-order mark ends at every nul",
         utf16le("a:1.2.3.4-1.2.3.5\nb:1.2.3.4 5.6.7.8\n").substr(2), " : no error\n\n", none,
         ""},
        // A read that the 1,023-byte limit ended inside a line: the address at its end is only
        // the front of the one written, so it is a syntax error and gives no record.
        {"a /24 cut after its first digit", std::string(1010, 'C') + ":10.20.30.0/24\n",
         " : following error was found\n[ Line 1 ] Syntax error\n\n", none, ""},
        {"a sound-looking range cut inside its last octet",
         std::string(1006, 'C') + ":1.2.3.4-1.2.3.255\n",
         " : following error was found\n[ Line 1 ] Syntax error\n\n", none, ""},
        // Four digits give 256, never an octet: the entry starts inside the run.
        {"a first octet of four digits", "Net:1192.168.0.0-192.168.255.255\n",
         " : following error was found\n[ Line 1 ] Syntax error (auto repair possible)\n\n", one,
         "Net:1:192.168.0.0-192.168.255.255\r\n"},
        {"10 million empty lines and one bad line",
         repeat("\n", 10'000'000) + "x:1.2.3.4 5.6.7.8\n",
         " : following error was found\n[ Line 10000001 ] Syntax error\n\n", none, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string input = file("input.txt", c.bytes);
        const CliRun verified = run({"verify", input});
        EXPECT_EQ(verified.out, input + c.report);
        CliRun exported{};
        EXPECT_EQ(exportAndReverify(input, exported), c.output);
        EXPECT_EQ(exported.out, c.summary);
    }
}

// Lines ended by CR alone are one long line, read in cut pieces: the export takes a record only
// from the last piece (its caption what that piece holds in front of the address), and verify
// reports the cut pieces that hold an entry.
TEST_F(HostileInput, CrOnlyFileGivesNoRecordFromACutRead) {
    std::string bytes;
    for (int i = 0; i < 2000; ++i) {
        const std::string net = "10." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        bytes += "Entry " + std::to_string(i) + ":" + net + ".0-" + net + ".255\r";
    }
    const std::string input = file("input.txt", bytes);
    const CliRun verified = run({"verify", input});
    EXPECT_EQ(verified.status, 1);
    EXPECT_NE(verified.out.find("[ Line 1 ] Syntax error\n"), std::string::npos);
    CliRun exported{};
    const std::string output = exportAndReverify(input, exported);
    // The last piece starts inside entry 1981 and gives entry 1982 whole.
    EXPECT_EQ(output, ".255\rEntry 1982:10.7.190.0-10.7.190.255\r\n");
    EXPECT_EQ(exported.out, "[Done] \n\nInput: 1,\n Invalid: 0,\n Output: 1\n");
}

TEST_F(HostileInput, BrokenDigitRunsAndBinaryFilesGiveCanonicalOutput) {
    std::mt19937 random(20261222);
    std::string binary(256 * 1024, '\0');
    for (char& c : binary) {
        c = static_cast<char>(random() & 0xFF);
    }
    // Binary data with some real entries mixed in, so that the export has something to write.
    std::string mixed = binary.substr(0, 4096) + "\nok:10.0.0.0/8\n" + binary.substr(4096, 4096) +
                        "\nok2 192.168.0.0-192.168.255.255\n";
    const std::pair<const char*, std::string> kInputs[] = {
        {"broken digit runs", brokenDigitRuns()},
        {"random bytes", binary},
        {"random bytes around entries", mixed},
    };
    for (const auto& [name, bytes] : kInputs) {
        SCOPED_TRACE(name);
        const std::string input = file("input.txt", bytes);
        const CliRun verified = run({"verify", input});
        EXPECT_EQ(verified.out.substr(0, input.size()), input);
        CliRun exported{};
        exportAndReverify(input, exported);
        EXPECT_EQ(exported.out.substr(0, 7), "[Done] ");
    }
    CliRun exported{};
    const std::string out = exportAndReverify(file("mixed.txt", mixed), exported);
    EXPECT_NE(out.find("ok:10.0.0.0-10.255.255.255\r\n"), std::string::npos);
    EXPECT_NE(out.find("ok2:192.168.0.0-192.168.255.255\r\n"), std::string::npos);
}

}  // namespace
}  // namespace quillmere
