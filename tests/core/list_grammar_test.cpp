// The list line grammar's edge cases as one table: which pattern matches, the caption in front
// of capture 9, the octet runs, the joint, the prefix length, and what follows the match.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "core/formats/ListGrammar.h"

namespace quillmere {
namespace {

using namespace std::string_view_literals;

// Gives an empty view for a capture that took no part, whose offsets must not be used for substr.
// An unmatched capture and a matched one of length zero therefore look alike here, which is why
// the table test also checks matched() for the octets and the prefix.
std::string_view captured(std::string_view text, const Capture& capture) {
    return capture.matched() ? text.substr(capture.begin, capture.length()) : std::string_view{};
}

// One line and what the match must leave in its captures. Rows expecting None need just the first
// three fields, since the test skips the rest for them.
struct Case {
    const char* name;
    std::string_view line;
    ListPattern pattern;
    std::string_view caption = {};
    // Octet runs 1 to 8 as written; empty where a capture takes no part.
    std::array<std::string_view, 8> octets = {};
    // The whole run of hyphens or slashes between the two halves, without the white space around
    // it.
    std::string_view joint = {};
    // Empty for address ranges, and then capture 11 must be unmatched as well.
    std::string_view prefix = {};
    // The text after the whole match: what the line end left unexamined.
    std::string_view after = {};
};

constexpr std::array<std::string_view, 8> k1to8 = {"1", "2", "3", "4", "5", "6", "7", "8"};
// The four entries not given are empty views, so octet captures 5 to 8 must be unmatched in the
// prefix rows that use this.
constexpr std::array<std::string_view, 8> k10000 = {"10", "0", "0", "0"};

const Case kCases[] = {
    {"canonical", "Some caption:1.2.3.4-5.6.7.8\n", ListPattern::Strict, "Some caption", k1to8,
     "-"},
    {"empty caption", ":1.2.3.4-5.6.7.8\n", ListPattern::Strict, "", k1to8, "-"},
    {"first colon not followed by an address", "a:b:1.2.3.4-5.6.7.8\n", ListPattern::Strict, "a:b",
     k1to8, "-"},
    {"white space around the address part", "name : 1.2.3.4 - 5.6.7.8 \r\n", ListPattern::Strict,
     "name ", k1to8, "-"},
    {"commas", "name:1,2,3,4-5,6,7,8\n", ListPattern::Lenient, "name", k1to8, "-"},
    {"mixed separators", "name:1.2,3.4-5,6.7,8\n", ListPattern::Lenient, "name", k1to8, "-"},
    {"two hyphens", "name:1.2.3.4--5.6.7.8\n", ListPattern::Lenient, "name", k1to8, "--"},
    {"prefix with slash", "name:10.0.0.0/8\n", ListPattern::Lenient, "name", k10000, "/", "8"},
    {"prefix with backslash", "name:10.0.0.0\\8\n", ListPattern::Lenient, "name", k10000, "\\",
     "8"},
    {"prefix with two slashes", "name:10.0.0.0//8\n", ListPattern::Lenient, "name", k10000, "//",
     "8"},
    {"prefix with mixed slashes and white space", "name:10.0.0.0 \\/\\ 16 \n", ListPattern::Lenient,
     "name", k10000, "\\/\\", "16"},
    {"no colon, one space", "name 1.2.3.4-5.6.7.8\n", ListPattern::Lenient, "name", k1to8, "-"},
    {"no caption, no colon", "1.2.3.4-5.6.7.8\n", ListPattern::Lenient, "", k1to8, "-"},
    {"white space before the colon belongs to the caption",
     "name  :1.2.3.0/24\n",
     ListPattern::Lenient,
     "name  ",
     {"1", "2", "3", "0"},
     "/",
     "24"},
    {"leading white space without colon is not caption",
     " \t1.2.3.4/8\n",
     ListPattern::Lenient,
     "",
     {"1", "2", "3", "4"},
     "/",
     "8"},
    {"four-digit run: the match starts inside it",
     "a:1234.5.6.7-8.9.10.11\n",
     ListPattern::Lenient,
     "a:1",
     {"234", "5", "6", "7", "8", "9", "10", "11"},
     "-"},
    {"a long digit run gives all but three digits to the caption",
     "99999999999.1.1.1/32\n",
     ListPattern::Lenient,
     "99999999",
     {"999", "1", "1", "1"},
     "/",
     "32"},
    {"last octet of four digits", "a:1.2.3.4-5.6.7.8888\n", ListPattern::None},
    {"junk after the address part", "a:1.2.3.4-5.6.7.8 x\n", ListPattern::None},
    {"carriage return ends the line",
     "a:1.2.3.4-5.6.7.8\rjunk\n",
     ListPattern::Strict,
     "a",
     k1to8,
     "-",
     {},
     "junk\n"},
    {"form feed ends the line",
     "a:1.2.3.4-5.6.7.8 \f junk",
     ListPattern::Strict,
     "a",
     k1to8,
     "-",
     {},
     " junk"},
    {"the last line break in the trailing white space ends the line",
     "a:1.2.3.4-5.6.7.8 \r\n \n\t x",
     ListPattern::Strict,
     "a",
     k1to8,
     "-",
     {},
     "\t x"},
    {"vertical tab is white space but no line break", "a:1.2.3.4-5.6.7.8 \v x\n",
     ListPattern::None},
    {"vertical tab before the end of the text", "a:1.2.3.4-5.6.7.8\v", ListPattern::Strict, "a",
     k1to8, "-"},
    {"end of the text without a line break", "a:1.2.3.4-5.6.7.8", ListPattern::Strict, "a", k1to8,
     "-"},
    {"NUL is no white space", "a:1.2.3.4-5.6.7.8\0\n"sv, ListPattern::None},
    {"byte above 127 after the address", "a:1.2.3.4-5.6.7.8\xA0\n", ListPattern::None},
    {"prefix length of three digits", "a:10.0.0.0/123\n", ListPattern::None},
    {"octet above 255 is not judged",
     "a:300.1.1.1-1.1.1.1\n",
     ListPattern::Strict,
     "a",
     {"300", "1", "1", "1", "1", "1", "1", "1"},
     "-"},
    {"prefix length above 32 is not judged", "a:10.0.0.0/99\n", ListPattern::Lenient, "a", k10000,
     "/", "99"},
    {"first address above the last is not judged",
     "a:9.9.9.9-1.1.1.1\n",
     ListPattern::Strict,
     "a",
     {"9", "9", "9", "9", "1", "1", "1", "1"},
     "-"},
    {"leading zeros",
     "z:010.001.0.00-255.255.255.255\n",
     ListPattern::Strict,
     "z",
     {"010", "001", "0", "00", "255", "255", "255", "255"},
     "-"},
    {"empty line", "", ListPattern::None},
    {"line feed only", "\n", ListPattern::None},
    {"white space only", " \t \r\n", ListPattern::None},
    {"comment without address part", "# nothing to see: here\n", ListPattern::None},
    {"comment marker is only caption", "# blocked: 1.2.3.4-5.6.7.8\n", ListPattern::Strict,
     "# blocked", k1to8, "-"},
    {"strict anywhere wins over an earlier lenient match",
     "1.2.3.4/8\rx:5.6.7.8-9.9.9.9\n",
     ListPattern::Strict,
     "1.2.3.4/8\rx",
     {"5", "6", "7", "8", "9", "9", "9", "9"},
     "-"},
    {"the second colon of two begins the lenient match",
     "a::1.2.3.4/8\n",
     ListPattern::Lenient,
     "a:",
     {"1", "2", "3", "4"},
     "/",
     "8"},
    {"a lenient match behind a failed one",
     "1.2.3.4/8x 5.6.7.8-9.9.9.9\n",
     ListPattern::Lenient,
     "1.2.3.4/8x",
     {"5", "6", "7", "8", "9", "9", "9", "9"},
     "-"},
    {"hyphen run then slash is neither form", "a:1.2.3.4-/8\n", ListPattern::None},
    {"separator in the strict pattern is a dot",
     "a:1.2.3.4-5.6.7,8\n",
     ListPattern::Lenient,
     "a",
     {"1", "2", "3", "4", "5", "6", "7", "8"},
     "-"},
    {"white space between the octets is refused", "a:1. 2.3.4-5.6.7.8\n", ListPattern::None},
    {"trailing hyphen", "a:1.2.3.4-5.6.7.8-\n", ListPattern::None},
};

TEST(ListGrammar, EdgeCaseTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ListMatch match;
        // A previous match must leave nothing behind.
        matchListLine("x:1.2.3.4-5.6.7.8", match);
        // Stops the whole test at the first row with the wrong pattern, because its captures could
        // not be compared with the row in any useful way.
        ASSERT_EQ(matchListLine(c.line, match), c.pattern);
        // The result is both returned and stored in the match; the two must agree.
        EXPECT_EQ(match.pattern, c.pattern);
        const auto& captures = match.captures;
        if (c.pattern == ListPattern::None) {
            // The match was filled by the line before, so a failed search has to reset every
            // capture, not just set the pattern.
            for (const Capture& capture : captures) {
                EXPECT_FALSE(capture.matched());
                EXPECT_EQ(capture.end, Capture::kNoCapture);
            }
            continue;
        }
        // Capture 9 begins the match; the caption is what stands in front of it.
        ASSERT_TRUE(captures[9].matched());
        EXPECT_EQ(captures[9].begin, captures[0].begin);
        EXPECT_EQ(c.line.substr(0, captures[9].begin), c.caption);
        const bool colon = c.line[captures[9].begin] == ':';
        EXPECT_EQ(captures[9].length(), colon ? 1u : 0u);
        for (std::size_t i = 0; i < 8; ++i) {
            // Adds the capture number to a failure; octets[i] belongs to capture i + 1 because
            // capture 0 is the whole match.
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(captured(c.line, captures[i + 1]), c.octets[i]);
            // Tells an octet that took no part from one captured with no digits, which the text
            // comparison above cannot do.
            EXPECT_EQ(captures[i + 1].matched(), !c.octets[i].empty());
        }
        EXPECT_EQ(captured(c.line, captures[10]), c.joint);
        EXPECT_EQ(captured(c.line, captures[11]), c.prefix);
        EXPECT_EQ(captures[11].matched(), !c.prefix.empty());
        // A match that runs to the end of the line makes this substr start at size(), which is
        // allowed and gives the empty default.
        EXPECT_EQ(c.line.substr(captures[0].end), c.after);
    }
}

// Lines as long as one line read, of the shapes that make a backtracking search slow: the result
// must still be right at the far end.
TEST(ListGrammar, LongRunsAtTheLineLimit) {
    // Digits without a separator, or blanks without an address, offer many starting points but no
    // entry.
    const std::string digits(1023, '7');
    const std::string blanks(1023, ' ');
    ListMatch match;
    EXPECT_EQ(matchListLine(digits, match), ListPattern::None);
    EXPECT_EQ(matchListLine(blanks, match), ListPattern::None);

    const std::string longDigitsEntry = std::string(1000, '4') + ".1.1.1/8";
    ASSERT_EQ(matchListLine(longDigitsEntry, match), ListPattern::Lenient);
    // The first octet takes the last three of the 1000 digits, so it starts at 1000 - 3 = 997.
    // Capture 9 stands at the same place with length zero, as no colon precedes the address.
    EXPECT_EQ(match.captures[1].begin, 997u);
    EXPECT_EQ(match.captures[9].begin, 997u);

    const std::string blanksThenEntry = blanks + "1.2.3.4-5.6.7.8" + blanks;
    ASSERT_EQ(matchListLine(blanksThenEntry, match), ListPattern::Lenient);
    // Without a colon the leading white space belongs to the match, not to the caption, and the
    // trailing white space is taken up to the end of the text. The match therefore covers the full
    // 1023 + 15 + 1023 characters.
    EXPECT_EQ(match.captures[0].begin, 0u);
    EXPECT_EQ(match.captures[0].end, blanksThenEntry.size());

    std::string dotted;
    while (dotted.size() < 1000) {
        dotted += "1.";
    }
    const std::string dottedEntry = dotted + "2-3.4.5.6\n";
    ASSERT_EQ(matchListLine(dottedEntry, match), ListPattern::Lenient);
    EXPECT_EQ(match.captures[1].begin, dotted.size() - 6);
}

}  // namespace
}  // namespace quillmere
