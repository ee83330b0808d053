// matchListLine against the backtracking reference (tests/support/ListReference.h): every
// short string over an alphabet with one character of every class, every short string spliced
// into entries of every form, every byte at every position of them, and random lines built from
// the grammar's pieces with mutations, up to the 1,023 bytes of one line read.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/ListGrammar.h"
#include "tests/support/ListReference.h"
#include "tests/support/TextGenerators.h"

namespace quillmere {
namespace {

// One character of each kind the grammar tells apart, and its class boundaries: digits at both
// ends of the range, both separators, the joints, the colon, every white-space character (the
// line-break ones among them), a letter, a byte above 127 and NUL.
constexpr std::string_view kAlphabet{"09.,-/\\: \t\r\n\f\va\x80\0", 18};

// Entries of every form, each matching, for the splices.
constexpr std::string_view kSkeletons[] = {
    "a:1.2.3.4-5.6.7.8\n",  "x : 1.2.3.4 - 5.6.7.8 \r\n", "a1,2,3,4--5,6,7,8",
    "n:10.0.0.0/8\n",       "n 10.0.0.0\\/24\r",          ":123.4.5.67 /\\ 32",
    "p:1.2.3.4-5.6.7.8\rz", "1.2.3.4/1:2.3.4.5-6.7.8.9",
};

// QUILLMERE_DIFF_SCALE=n (default 1) runs longer strings and n times the random lines, for a
// long run; the default keeps the whole comparison to a few seconds of a debug build.
class Comparer {
public:
    // Counts the line and reports a difference; stops reporting after a few.
    void check(std::string_view text) {
        ++m_count;
        ListMatch mine;
        ListMatch theirs;
        matchListLine(text, mine);
        m_reference.match(text, theirs);
        if (!testing::sameListMatch(mine, theirs) && ++m_failures <= 10) {
            ADD_FAILURE() << "line \"" << testing::escapedText(text)
                          << "\"\n  scanner:   " << testing::describeListMatch(mine)
                          << "\n  reference: " << testing::describeListMatch(theirs);
        }
        m_matched += mine.pattern != ListPattern::None ? 1 : 0;
    }

    [[nodiscard]] std::size_t count() const { return m_count; }
    [[nodiscard]] std::size_t matched() const { return m_matched; }

private:
    testing::ReferenceMatcher m_reference;
    std::size_t m_count = 0;
    std::size_t m_matched = 0;
    std::size_t m_failures = 0;
};

TEST(ListGrammarDiff, EveryShortString) {
    Comparer comparer;
    const std::size_t longest = testing::diffScale() > 1 ? 5 : 4;
    for (std::size_t length = 0; length <= longest; ++length) {
        testing::forEachString(kAlphabet, length,
                               [&](std::string_view text) { comparer.check(text); });
    }
    RecordProperty("lines", static_cast<int>(comparer.count()));
}

// Every string of up to two characters (three in a long run) inserted at, or written over, every
// position of every skeleton: each element's boundaries meet each kind of character, alone and in
// pairs.
TEST(ListGrammarDiff, EveryShortSpliceIntoEntries) {
    Comparer comparer;
    const std::size_t longest = testing::diffScale() > 1 ? 3 : 2;
    for (const std::string_view skeleton : kSkeletons) {
        SCOPED_TRACE(testing::escapedText(skeleton));
        ListMatch match;
        EXPECT_NE(matchListLine(skeleton, match), ListPattern::None);
        for (std::size_t length = 1; length <= longest; ++length) {
            testing::forEachString(kAlphabet, length, [&](std::string_view piece) {
                for (std::size_t at = 0; at <= skeleton.size(); ++at) {
                    std::string inserted(skeleton);
                    inserted.insert(at, piece);
                    comparer.check(inserted);
                    if (at + length <= skeleton.size()) {
                        std::string replaced(skeleton);
                        replaced.replace(at, length, piece);
                        comparer.check(replaced);
                    }
                }
            });
        }
        for (std::size_t at = 0; at < skeleton.size(); ++at) {
            for (std::size_t count = 1; at + count <= skeleton.size(); ++count) {
                std::string erased(skeleton);
                erased.erase(at, count);
                comparer.check(erased);
            }
        }
    }
    EXPECT_GT(comparer.matched(), comparer.count() / 10);
    RecordProperty("lines", static_cast<int>(comparer.count()));
}

// All 256 byte values in every position: the character classes, bytes above 127 included.
TEST(ListGrammarDiff, EveryByteAtEveryPosition) {
    Comparer comparer;
    for (const std::string_view skeleton : kSkeletons) {
        for (std::size_t at = 0; at <= skeleton.size(); ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string inserted(skeleton);
                inserted.insert(at, 1, static_cast<char>(byte));
                comparer.check(inserted);
                if (at < skeleton.size()) {
                    std::string replaced(skeleton);
                    replaced[at] = static_cast<char>(byte);
                    comparer.check(replaced);
                }
            }
        }
    }
}

// The scanner looks at lines 64 bytes at a time: every skeleton behind fillers of every length
// across the first two block boundaries, so that each element of an entry, and each chain of
// digit runs in the filler, meets a boundary.
TEST(ListGrammarDiff, EntriesAcrossBlockBoundaries) {
    static constexpr std::string_view kFillers[] = {
        "x", " ", "1.", "12,", "1.2.3.", "1234", ":", "-", "a:1.2.3.4-5.6.7.8 ", "\t\n"};
    // Runs of four digits and more, where the scanner must look ahead across the boundary.
    static constexpr std::string_view kLongRuns[] = {
        "n:1.2.3.4.5678/8\n", "a:1234.5.6.7-8.9.10.11\n", "x 12345.6.7.8/9", "1.2.3.4.5.6.7.8999"};
    std::vector<std::string_view> skeletons(std::begin(kSkeletons), std::end(kSkeletons));
    skeletons.insert(skeletons.end(), std::begin(kLongRuns), std::end(kLongRuns));
    Comparer comparer;
    for (const std::string_view skeleton : skeletons) {
        for (const std::string_view filler : kFillers) {
            std::string prefix;
            while (prefix.size() < 140) {
                prefix += filler;
            }
            for (std::size_t length = 36; length <= 130; ++length) {
                if (length == 67) {
                    length = 100;  // no element of a skeleton reaches a boundary from here
                }
                std::string line = prefix.substr(0, length);
                line += skeleton;
                comparer.check(line);
                // The same entry with the filler behind it as well.
                line += prefix.substr(0, 140 - length);
                comparer.check(line);
            }
        }
    }
}

// Lines assembled from the grammar's pieces, usually close to an entry, then mutated.
class LineMaker : private testing::RandomText {
public:
    explicit LineMaker(std::uint64_t seed) : RandomText(seed) {}

    std::string line() {
        std::string text;
        const int entries = chance(10) ? 2 : 1;
        for (int i = 0; i < entries; ++i) {
            text += entry();
        }
        if (chance(3)) {
            mutate(text, kAlphabet);
        }
        if (chance(20)) {
            hostile(text);
        }
        if (text.size() > kMaxLine) {
            text.resize(kMaxLine);
        }
        return text;
    }

private:
    static constexpr std::size_t kMaxLine = 1023;

    std::string caption() {
        static constexpr std::string_view kChars{"abcZ #_:1.9,-/\t\xE9\xFF", 16};
        return run(kChars, 0, chance(50) ? 40 : 8);
    }

    std::string space() {
        if (below(3) != 0) {
            return {};
        }
        return run(" \t \t\v\f\r\n", 1, chance(20) ? 30 : 3);
    }

    std::string digits(std::size_t most) {
        // Mostly runs that fit, sometimes one digit too many, rarely none or many.
        std::size_t length = 1 + below(most);
        if (chance(8)) {
            length = most + 1;
        } else if (chance(40)) {
            length = chance(2) ? 0 : most + 2 + below(6);
        }
        return run("0123456789", length, length);
    }

    char separator(bool lenient) {
        if (chance(30)) {
            return pick("-/:; ");
        }
        return lenient && chance(3) ? ',' : '.';
    }

    std::string address(bool lenient) {
        std::string out = digits(3);
        for (int i = 0; i < 3; ++i) {
            out += separator(lenient);
            out += digits(3);
        }
        return out;
    }

    std::string lineEnd() {
        static constexpr std::string_view kEnds[] = {
            "\n",  "\n",       "\r\n", "",       "\r",
            "\f",  "\v",       " \n",  "\rjunk", "\n1.2.3.4-5.6.7.8",
            " x",  "\r\n\r\n", "\f\t", "\n\r",   "8",
            "\x85"};
        return std::string(kEnds[below(std::size(kEnds))]);
    }

    std::string entry() {
        const bool lenient = chance(2);
        std::string out = caption();
        if (!lenient || chance(2)) {
            out += ':';
        }
        out += space() + address(lenient) + space();
        if (below(3) != 0) {
            out += run("-", 1, lenient && chance(3) ? 4 : 1) + space() + address(lenient);
        } else {
            out += run("/\\", 1, 3) + space() + digits(2);
        }
        return out + space() + lineEnd();
    }

    // Long runs of one shape in front of, inside or instead of the entry.
    void hostile(std::string& text) {
        static constexpr std::string_view kShapes[] = {
            "0123456789", " \t",      "1.",
            "1.2-",       "12,3.4-",  "1/2\\",
            "1.2.3.4-",   "1.2.3.4 ", ":1.2.3.4-5.6.7.8 x",
            "1.2.3.4/",   "-",        "/",
            ": ",         "\n",       "123.4.5.6/7 -"};
        insertHostileRun(text, kShapes[below(std::size(kShapes))], kMaxLine, kAlphabet, 30);
    }
};

TEST(ListGrammarDiff, RandomLinesFromGrammarPieces) {
    LineMaker maker(20240611);
    Comparer comparer;
    const unsigned lines = 20000 * testing::diffScale();
    for (unsigned i = 0; i < lines; ++i) {
        comparer.check(maker.line());
    }
    // The maker is meant to stay close to entries: a fair share must match.
    EXPECT_GT(comparer.matched(), comparer.count() / 5);
    RecordProperty("matched", static_cast<int>(comparer.matched()));
}

}  // namespace
}  // namespace quillmere
