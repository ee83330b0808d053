// classifyLine on the verifier's edge cases and on the backtracking consequences that a scanner
// gets wrong most easily; the first matches' captures where the start or a joint is subtle.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "verify/VerifierGrammar.h"

namespace quillmere {
namespace {

using Kind = LineErrorKind;
// Lets the tables tell a line without a finding apart from the three error kinds; classifyLine
// returns an empty optional for it.
constexpr std::optional<Kind> kNoFinding = std::nullopt;

struct Case {
    const char* name;
    // A view, not a C string, because some rows contain NUL. Those need an explicit length: built
    // from the bare literal, the view would stop at the first NUL and the row would test nothing
    // beyond it.
    std::string_view text;
    std::optional<Kind> outcome;
    // Whether a final LF (and a final CR LF) keeps the outcome: not for texts whose end matters.
    bool sameWithLineFeed = true;
};

const Case kCases[] = {
    // The grammar's own table.
    {"empty", "", kNoFinding},
    {"comment", "# a comment", kNoFinding},
    {"well-formed entry", "Some range:1.2.3.4-1.2.3.255", kNoFinding},
    {"empty caption, start equal to end", ":1.2.3.4-1.2.3.4", kNoFinding},
    {"white space after colon, around hyphen, at end", "x : 1.2.3.4 - 5.6.7.8 \t  \t", kNoFinding},
    {"search passes over the first colon", "a:b:1.2.3.4-5.6.7.8", kNoFinding},
    {"leading zeros", "x:001.002.003.004-1.2.3.4", kNoFinding},
    {"octet above 255", "x:1.2.3.4-5.6.7.256", Kind::IllegalAddress},
    {"start above end", "x:5.6.7.8-1.2.3.4", Kind::IllegalAddress},
    {"no caption, no colon", "1.2.3.4-5.6.7.8", Kind::RepairableSyntax},
    {"commas between octets", "x:1,2,3,4-5,6,7,8", Kind::RepairableSyntax},
    {"several hyphens", "x:1.2.3.4--5.6.7.8", Kind::RepairableSyntax},
    {"prefix form", "x:1.2.3.0/24", Kind::RepairableSyntax},
    {"prefix form with backslash", "x:1.2.3.0\\24", Kind::RepairableSyntax},
    {"prefix length above 32", "x:1.2.3.0/33", Kind::SyntaxError},
    {"three-digit prefix", "x:1.2.3.0/123", Kind::SyntaxError},
    {"loose form, octet above 255", "x,1.2.3.300-5.6.7.8", Kind::SyntaxError},
    {"no hyphen", "x:1.2.3.4 5.6.7.8", Kind::SyntaxError},
    {"trailing text", "x:1.2.3.4-5.6.7.8 trailing text", Kind::SyntaxError},
    {"three octets in the end address", "x:1.2.3.4-5.6.7", kNoFinding},
    {"match from inside a four-digit run", "x:1234.5.6.7-1.2.3.4", Kind::SyntaxError},
    {"range inside a comment", "# blocked 1.2.3.4-5.6.7.8", Kind::RepairableSyntax},
    {"carriage return ends the line", "x:1.2.3.4-5.6.7.8\rjunk", kNoFinding, false},
    {"CR LF at the end", "x:1.2.3.4-5.6.7.8\r\n", kNoFinding},

    // Line ends: CR, LF and FF are line breaks; VT is white space only.
    {"form feed ends the line", "x:1.2.3.4-5.6.7.8\fjunk", kNoFinding, false},
    {"vertical tab does not", "x:1.2.3.4-5.6.7.8\vjunk", Kind::SyntaxError, false},
    {"break inside trailing white space", "x:1.2.3.4-5.6.7.8 \t\r \tjunk", kNoFinding, false},
    {"white space to the end without a break", "x:1.2.3.4-5.6.7.8 \v \t", kNoFinding},
    {"line feed then more text", "x:1.2.3.4-5.6.7.8\n1.2.3.4 junk", kNoFinding, false},
    {"byte above 127 is no white space", "x:1.2.3.4-5.6.7.8\xA0", Kind::SyntaxError, false},
    {"NUL ends the text", std::string_view("x:1.2.3.4-5.6.7.8\0 junk", 23), kNoFinding, false},
    {"NUL hides an entry", std::string_view("#\0x:5.6.7.8-1.2.3.4", 19), kNoFinding, false},

    // Which match is first.
    {"first entry counts, not a later one", "x:5.6.7.8-1.2.3.4\rx:1.2.3.4-5.6.7.8",
     Kind::IllegalAddress, false},
    {"failed entry then a good one", "x:1.2.3.4-5.6.7.8 :1.2.3.4-5.6.7.8", kNoFinding},
    {"double colon", "::1.2.3.4-5.6.7.8", kNoFinding},
    {"entry after several colons", "a:b:c:d:e:1.2.3.4-5.6.7.8", kNoFinding},
    {"illegal entry after several failed ones", ":1:2.3:4.5.6.7-:x:5.6.7.8-1.2.3.4",
     Kind::IllegalAddress},
    {"first repairable counts", "1.1.1.2-1.1.1.1\r5.5.5.5-6.6.6.6", Kind::SyntaxError, false},
    {"repairable after a broken one", "1.2.3.4-5.6.7.8-9.10.11.12", Kind::RepairableSyntax},
    {"five octets: repairable from the second", "1.2.3.4.5/24", Kind::RepairableSyntax},
    {"comma run of five octets", "8.0.0,0.0/32", Kind::RepairableSyntax},
    {"four-digit first octet: its last three", "1099.1.1.1/8", Kind::RepairableSyntax},
    {"its last three above 255", "9999.1.1.1/8", Kind::SyntaxError},
    {"entry wins over repairable text before it", "1.2.3.4/24 x:1.2.3.4-5.6.7.8", kNoFinding},
    {"illegal entry wins over a repairable line", "1.2.3.4-5.6.7.8 x:9.9.9.9-1.1.1.1",
     Kind::IllegalAddress},

    // Runs that a greedy take cannot give back.
    {"four-digit last octet", "x:1.2.3.4-1.2.3.0255", Kind::SyntaxError},
    {"four-digit inner octet", "x:1.2.3.4-1.2222.3.4", Kind::SyntaxError},
    {"three-digit prefix with leading zero", "x:1.2.3.4/032", Kind::SyntaxError},
    {"two-digit prefix with leading zero", "x:1.2.3.4/08", Kind::RepairableSyntax},
    {"prefix 32", "1.2.3.4/32", Kind::RepairableSyntax},
    {"prefix 0", "1.2.3.4/0", Kind::RepairableSyntax},
    {"mixed slashes", "x:1.2.3.4/\\/24", Kind::RepairableSyntax},
    {"white space around the slashes", "x:1.2.3.4 \t/ 24 ", Kind::RepairableSyntax},
    {"prefix form, octet above 255", "1.2.3.256/24", Kind::SyntaxError},
    {"hyphen then slash: nothing matches", "x:1.2.3.4-/24", kNoFinding},
    {"two hyphen runs: nothing matches", "1.2.3.4 - - 5.6.7.8", kNoFinding},
    {"dot after the range", "x:1.2.3.4-5.6.7.8.", Kind::SyntaxError},
    {"empty last octet", "x:1.2.3.4-5.6.7.", kNoFinding},
    {"empty last octet before a line break", "x:1.2.3.4-1.2.3.\r255", Kind::SyntaxError},
    {"empty inner octet", "x:1..3.4-1.2.3.4", kNoFinding},
    {"entry needs dots", "x:1.2.3.4-5.6.7,8", Kind::RepairableSyntax},
    {"256 as first octet", "x:256.1.1.1-1.1.1.1", Kind::IllegalAddress},
    {"255 everywhere", "x:255.255.255.255-255.255.255.255", kNoFinding},
    {"repairable range reversed", "5.6.7.8--1.2.3.4", Kind::SyntaxError},
    {"repairable range, end octet above 255", "1.2.3.4-5.6.7.999", Kind::SyntaxError},

    // Address-like: unbounded runs, white space around separators, no line end.
    {"address-like with long runs", "12345.6 . 7 ,8 9999.1.2.3", Kind::SyntaxError},
    {"address-like prefix with long runs", "1234.5.6.7 // 123 junk", Kind::SyntaxError},
    {"two runs of single digits and dots", "1.1.1.1.1.1.1.1.1.1", kNoFinding},
    {"a two-digit run joins two addresses", "1.1.1.12.2.2.2", Kind::SyntaxError},
    {"three separators are not enough", "1.2.3-4", kNoFinding},
};

TEST(ClassifyLine, EdgeCases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classifyLine(c.text), c.outcome);
        // Rows with a line break or NUL before other text opt out, because an added line end would
        // not land where the row's point is.
        if (c.sameWithLineFeed) {
            EXPECT_EQ(classifyLine(std::string(c.text) + "\n"), c.outcome) << "with LF";
            EXPECT_EQ(classifyLine(std::string(c.text) + "\r\n"), c.outcome) << "with CR LF";
        }
    }
}

// Hostile shapes of the longest line read: the outcome is as for a short one.
TEST(ClassifyLine, LongLines) {
    // 1,023 bytes is the longest line read. Digits alone have no separator, so no pattern can
    // match, however many starting points the run offers.
    const std::string digits(1023, '7');
    EXPECT_EQ(classifyLine(digits), kNoFinding);
    EXPECT_EQ(classifyLine(std::string(1023, ' ')), kNoFinding);
    // 1,022 carriage returns and the line feed again make 1,023 bytes, with a possible line end at
    // each position.
    EXPECT_EQ(classifyLine(std::string(1022, '\r') + "\n"), kNoFinding);
    EXPECT_EQ(classifyLine(std::string(1000, ' ') + "x:1.2.3.4-5.6.7.8\n"), kNoFinding);
    EXPECT_EQ(classifyLine("x:1.2.3.4-5.6.7.8" + std::string(1000, ' ')), kNoFinding);
    // The joint has no upper length: a thousand hyphens are as repairable as two.
    EXPECT_EQ(classifyLine("1.2.3.4" + std::string(1000, '-') + "5.6.7.8"), Kind::RepairableSyntax);
    EXPECT_EQ(classifyLine("1.2.3.4" + std::string(1000, '/') + "5"), Kind::RepairableSyntax);
    EXPECT_EQ(classifyLine(std::string(1000, '1') + ".2.3.4/5"), Kind::RepairableSyntax);
    // Each piece offers two numbers and then a hyphen, so four octets never stand in a row and
    // neither address form completes.
    std::string chain;
    while (chain.size() < 1000) {
        chain += "12.3-";
    }
    EXPECT_EQ(classifyLine(chain), kNoFinding);
    // Many colons, each a start that entryPattern tries.
    std::string colons;
    std::string entries;
    // 500 rounds, because the shorter string grows by two bytes a time. By then entries holds 500
    // pieces of 18 bytes, 9,000 in all, well past one line read.
    while (colons.size() < 1000) {
        colons += ":1";
        entries += ":1.2.3.4-5.6.7.8 x";
    }
    EXPECT_EQ(classifyLine(colons), kNoFinding);
    // The x after each range keeps it from reaching a line end, so every colon fails as an entry
    // and only the address-like test is left to report the line.
    EXPECT_EQ(classifyLine(entries), Kind::SyntaxError);
    EXPECT_EQ(classifyLine(entries + ":9.9.9.9-1.1.1.1\n"), Kind::IllegalAddress);
}

// One expected first match, in byte offsets from the start of the text, each pair half open.
// Offsets show where a match began, which the outcome of classifyLine alone cannot.
struct CaptureCase {
    const char* name;
    std::string_view text;
    bool repairable;  // which pattern: repairablePattern, else entryPattern
    // Bounds of the whole match, capture 0. For an entry the match begins at the colon, not at the
    // caption.
    std::size_t start;
    std::size_t end;
    // Capture 1 and capture 9 as [begin, end); 9 only for repairablePattern.
    std::size_t first[2];
    // Entry rows leave this as {}, which is zeros and not an expectation; the test skips it for
    // them.
    std::size_t joint[2];
};

const CaptureCase kCaptureCases[] = {
    {"entry from the second colon", "a:b:1.2.3.4-5.6.7.8\n", false, 3, 20, {4, 5}, {}},
    {"entry takes white space to the end", "x:1.2.3.4-5.6.7.8 \r\n", false, 1, 20, {2, 3}, {}},
    {"entry ends after the break", "x:1.2.3.4-5.6.7.8 \r x", false, 1, 19, {2, 3}, {}},
    {"repairable inside a four-digit run", "x:1234.5.6.7-1.2.3.4", true, 3, 20, {3, 6}, {12, 13}},
    {"repairable hyphen run", "1.2.3.4 -- 5.6.7.8 \r\n", true, 0, 21, {0, 1}, {8, 10}},
    {"repairable slash run", "9999.1.1.1\\//8", true, 1, 14, {1, 4}, {10, 13}},
    {"repairable from the second octet", "1.2.3.4.5/24", true, 2, 12, {2, 3}, {9, 10}},
};

TEST(PatternSearch, FirstMatchCaptures) {
    for (const CaptureCase& c : kCaptureCases) {
        SCOPED_TRACE(c.name);
        PatternMatch match;
        // ASSERT, since after a failed search the offsets below would only add misleading
        // failures.
        ASSERT_TRUE(c.repairable ? searchRepairablePattern(c.text, match)
                                 : searchEntryPattern(c.text, match));
        EXPECT_EQ(match.captures[0].begin, c.start);
        EXPECT_EQ(match.captures[0].end, c.end);
        EXPECT_EQ(match.captures[1].begin, c.first[0]);
        EXPECT_EQ(match.captures[1].end, c.first[1]);
        if (c.repairable) {
            EXPECT_EQ(match.captures[9].begin, c.joint[0]);
            EXPECT_EQ(match.captures[9].end, c.joint[1]);
        }
    }
}

TEST(PatternSearch, FormsLeaveTheOtherCapturesUnmatched) {
    // One match object serves all three searches on purpose: each must clear what the one before
    // it left behind.
    PatternMatch match;
    ASSERT_TRUE(searchRepairablePattern("1.2.3.4/24", match));
    // Captures 5 to 8 hold the end address of the range form, so the prefix form must leave them
    // unmatched.
    for (std::size_t k = 5; k <= 8; ++k) {
        EXPECT_FALSE(match.captures[k].matched()) << k;
    }
    EXPECT_EQ(match.captures[10].begin, 8u);
    ASSERT_TRUE(searchRepairablePattern("1.2.3.4-5.6.7.8", match));
    // Capture 10 was set by the search before, so this fails if a search only writes the captures
    // it uses.
    EXPECT_FALSE(match.captures[10].matched());
    EXPECT_TRUE(match.captures[8].matched());
    // Without a colon there is no entry. The failed search must also reset capture 0, which still
    // held the range matched just above.
    EXPECT_FALSE(searchEntryPattern("1.2.3.4-5.6.7.8", match));
    EXPECT_FALSE(match.captures[0].matched());
}

}  // namespace
}  // namespace quillmere
