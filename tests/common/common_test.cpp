/*
 * Checks small helpers one by one against tables of inputs and expected results: the value of a
 * digit run, ASCII case folding, the project's version text, packed address ranges, the conversion
 * between narrow bytes and UTF-16, and message texts with placeholders. The cases sit mostly on
 * boundaries, such as the neighbours of a letter range or byte strings that are almost UTF-8. Each
 * test builds its own data and shares no state, so they can run alone and in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/Address.h"
#include "common/AsciiCase.h"
#include "common/Narrow.h"
#include "common/Scanner.h"
#include "common/Texts.h"
#include "common/Version.h"

namespace quillmere {
namespace {

// A result above 255 means that the run is no octet. Three digits keep their value, as 999 does,
// while an empty run and one of four digits give 256.
TEST(DigitRunValue, OneToThreeDigitsElse256) {
    struct Case {
        std::string_view digits;
        unsigned value;
    };
    constexpr Case kCases[] = {{"0", 0},     {"007", 7}, {"255", 255},  {"256", 256},
                               {"999", 999}, {"", 256},  {"1234", 256}, {"00", 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.digits);
        const char* first = c.digits.data();
        EXPECT_EQ(digitRunValue(first, first + c.digits.size()), c.value);
    }
}

TEST(AsciiCase, OnlyCapitalsFold) {
    struct Case {
        unsigned unit;
        unsigned folded;
    };
    // The neighbours of A-Z, the letters' ends, and bytes and units beyond ASCII that other
    // foldings would touch (Latin-1 capitals, the fullwidth A).
    constexpr Case kCases[] = {{'@', '@'},   {'A', 'a'},   {'M', 'm'},   {'Z', 'z'},
                               {'[', '['},   {'a', 'a'},   {'z', 'z'},   {'0', '0'},
                               {0x00, 0x00}, {0xC0, 0xC0}, {0xDE, 0xDE}, {0xFF, 0xFF}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.unit);
        // Where char is signed, 0xC0 is passed as a negative value. It has to come back as 0xC0,
        // not extended to a large number.
        EXPECT_EQ(foldAsciiByte(static_cast<char>(c.unit)), c.folded);
        EXPECT_EQ(foldAscii(static_cast<unsigned char>(c.unit)), c.folded);
        EXPECT_EQ(foldAscii(static_cast<char16_t>(c.unit)), c.folded);
    }
    EXPECT_EQ(foldAscii(u'\uFF21'), u'\uFF21');
    // The unit 0x141 has the low byte of 'A', so a fold that looked at the low byte alone would
    // change it.
    EXPECT_EQ(foldAscii(static_cast<char16_t>(u'A' + 0x100)), u'A' + 0x100);
}

TEST(ProjectVersion, ThreeNumbersWithDots) {
    // The configured header holds the project's VERSION: major.minor.patch, digits only.
    int dots = 0;
    // Cleared at each dot, so a leading dot or two dots in a row fail at the next dot. The check
    // after the loop catches a text that ends in a dot.
    bool digitBeforeEachDot = false;
    for (const char c : kProjectVersion) {
        if (c == '.') {
            EXPECT_TRUE(digitBeforeEachDot) << kProjectVersion;
            digitBeforeEachDot = false;
            ++dots;
        } else {
            EXPECT_TRUE(c >= '0' && c <= '9') << kProjectVersion;
            digitBeforeEachDot = true;
        }
    }
    EXPECT_EQ(dots, 2) << kProjectVersion;
    EXPECT_TRUE(digitBeforeEachDot) << kProjectVersion;
}

TEST(Address, RangeHalvesAndOrder) {
    const PackedRange r = makeRange(makeAddress(10, 0, 0, 0), makeAddress(10, 0, 0, 255));
    EXPECT_EQ(rangeFirst(r), 0x0A000000u);
    EXPECT_EQ(rangeLast(r), 0x0A0000FFu);
    // The first address decides the order; the last breaks ties.
    EXPECT_LT(makeRange(1, 0xFFFFFFFF), makeRange(2, 0));
    EXPECT_LT(makeRange(2, 3), makeRange(2, 4));
}

// The encoded surrogate is the delicate case: decoded to U+DC80 it would come back as the single
// byte 0x80. Its three bytes have to be escaped one by one instead.
TEST(Narrow, RoundTripsEveryByteString) {
    const std::string kCases[] = {
        "plain.txt",
        "caf\xC3\xA9.txt",   // valid two-byte UTF-8
        "\xF0\x9F\x98\x80",  // a character outside the BMP
        "bad\xFF\xFE",       // bytes that never start UTF-8
        "\xC3",              // a cut-off sequence
        "\xC0\xAF",          // overlong '/'
        "\xED\xB2\x80",      // an encoded surrogate (U+DC80 itself)
        "\xF4\x90\x80\x80",  // above U+10FFFF
        std::string("\x80\x81\xBF", 3),
    };
    for (const std::string& bytes : kCases) {
        SCOPED_TRACE(bytes);
        const std::optional<std::string> back = toNarrowString(fromNarrowBytes(bytes));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, bytes);
    }
}

TEST(Narrow, DecodesValidUtf8AndEscapesInvalidBytes) {
    EXPECT_EQ(fromNarrowBytes("caf\xC3\xA9"), u"caf\u00E9");
    EXPECT_EQ(fromNarrowBytes("\xF0\x9F\x98\x80"), u"\U0001F600");
    // An invalid byte becomes the unit 0xDC00 plus its value, so 0xFF gives 0xDCFF.
    EXPECT_EQ(fromNarrowBytes("a\xFF"), std::u16string(u"a\xDCFF"));
}

// No byte stands behind U+D800. U+DC7F would mean the byte 0x7F, which is ASCII and is never
// escaped, and a NUL would end a C string early. The display form does not fail but shows U+FFFD.
TEST(Narrow, LoneSurrogatesAndNulFail) {
    EXPECT_FALSE(toNarrowString(std::u16string(1, u'\xD800')).has_value());
    EXPECT_FALSE(toNarrowString(std::u16string(1, u'\xDC7F')).has_value());
    EXPECT_FALSE(toNarrowString(std::u16string(u"a\0b", 3)).has_value());
    EXPECT_EQ(toDisplayBytes(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

TEST(Texts, FormatFillsPlaceholdersInOrder) {
    EXPECT_EQ(formatText(text(IDS_EXPORT_SUMMARY), {3, 1, 2}),
              u"[Done] \n\nInput: 3,\n Invalid: 1,\n Output: 2\n");
    // The number is above the range of a signed 32-bit integer, so it has to pass through at full
    // width.
    EXPECT_EQ(formatText(text(IDS_LINE_SYNTAX_ERROR), {3000000000LL}),
              u"[ Line 3000000000 ] Syntax error");
    // With fewer values than placeholders, the placeholders left over stay in the text.
    EXPECT_EQ(formatText(u"%d and %d", {-1}), u"-1 and %d");
}

}  // namespace
}  // namespace quillmere
