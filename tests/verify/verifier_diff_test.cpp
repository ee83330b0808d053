// The verifier's scanners against the backtracking reference (tests/support/VerifierReference.h):
// every short string over an alphabet with a character of every class, short strings spliced
// into lines of every form, every byte at every position of them, and random lines built from the
// grammar's pieces with mutations, up to the 1,023 bytes of one line read. Compared: the outcome
// of classifyLine, whether each pattern is found, and, for entryPattern and repairablePattern,
// the start, the end and every capture of the first match.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TextGenerators.h"
#include "tests/support/VerifierReference.h"
#include "verify/VerifierGrammar.h"

namespace quillmere {
namespace {

// Digits that matter for values and lengths (0, 1, 2, 5, 9: 255 against 256, 32 against 33),
// both separators, the joints, the colon, every white-space character (CR, LF and FF are the
// line-break ones), a letter, a byte above 127 and NUL.
constexpr std::string_view kAlphabet{"01259.,-/\\: \t\r\n\f\va\xC8\0", 21};

// Lines of every form the grammar tells apart; each splice and byte test edits them.
constexpr std::string_view kSkeletons[] = {
    "Some range:1.2.3.4-1.2.3.255\n",
    "x : 1.2.3.4 - 5.6.7.8 \t\r\n",
    "a:b:255.255.255.255-0.0.0.0",
    "x:1234.5.6.7-1.2.3.4\n",
    "1.2.3.4-5.6.7.8\n",
    "x,1,2,3,4--5,6,7,8\r",
    "x:1.2.3.0/24\n",
    "x:1.2.3.0 \\/ 33 \f",
    "1.2.3.4 5.6.7.8",
    "# blocked 9.9.9.9/9:1.1.1.1-2.2.2.2\rz",
    "12 . 3 , 4 .5--6.7.8.9",
};

// QUILLMERE_DIFF_SCALE=n (default 1): longer exhaustive strings and n times the random lines,
// for a long run; the default keeps the comparison to a few seconds.
std::string escaped(std::string_view text) {
    std::ostringstream out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '"') {
            out << c;
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            out << "\\x" << kHex[byte >> 4] << kHex[byte & 15];
        }
    }
    return out.str();
}

std::string describe(bool found, const PatternMatch& match) {
    if (!found) {
        return "none";
    }
    std::ostringstream out;
    for (std::size_t k = 0; k < match.captures.size(); ++k) {
        const Capture& c = match.captures[k];
        if (c.matched()) {
            out << k << "=[" << c.begin << "," << c.end << ") ";
        }
    }
    return out.str();
}

std::string describe(std::optional<LineErrorKind> kind) {
    return kind ? std::to_string(static_cast<int>(*kind)) : std::string("no finding");
}

bool sameCaptures(const PatternMatch& a, const PatternMatch& b) {
    for (std::size_t k = 0; k < a.captures.size(); ++k) {
        if (a.captures[k].begin != b.captures[k].begin || a.captures[k].end != b.captures[k].end) {
            return false;
        }
    }
    return true;
}

class Comparer {
public:
    void check(std::string_view text) {
        ++m_count;
        PatternMatch entry;
        PatternMatch repairable;
        const bool entryFound = compareSearch("entryPattern", text, searchEntryPattern,
                                              testing::verifierEntryPattern(), entry);
        const bool repairableFound =
            compareSearch("repairablePattern", text, searchRepairablePattern,
                          testing::verifierRepairablePattern(), repairable);
        PatternMatch unused;
        const bool addressLike =
            testing::searchReference(testing::verifierAddressLikePattern(), text, unused);
        if (containsAddressLike(text) != addressLike) {
            report(text, "addressLikePattern", addressLike ? "none" : "found",
                   addressLike ? "found" : "none");
        }
        // The reference outcome from the searches above; a NUL cuts the line text, so then the
        // reference classifies the cut text itself.
        const std::optional<LineErrorKind> expected =
            text.find('\0') != std::string_view::npos
                ? testing::referenceClassifyLine(text)
                : testing::outcomeOf(text, entryFound ? &entry : nullptr,
                                     repairableFound ? &repairable : nullptr, addressLike);
        const std::optional<LineErrorKind> outcome = classifyLine(text);
        if (outcome != expected) {
            report(text, "classifyLine", describe(outcome), describe(expected));
        }
        ++m_outcomes[outcome ? static_cast<std::size_t>(*outcome) : 3];
    }

    [[nodiscard]] std::size_t count() const { return m_count; }
    // How many lines had each outcome: SyntaxError, IllegalAddress, RepairableSyntax, none.
    [[nodiscard]] std::size_t outcomes(std::size_t i) const { return m_outcomes[i]; }

private:
    using Search = bool (*)(std::string_view, PatternMatch&);

    // Compares one search; returns whether the reference found the pattern, with its match.
    bool compareSearch(const char* name, std::string_view text, Search search,
                       const boost::xpressive::cregex& pattern, PatternMatch& theirs) {
        PatternMatch mine;
        const bool foundMine = search(text, mine);
        const bool foundTheirs = testing::searchReference(pattern, text, theirs);
        if (foundMine != foundTheirs || (foundMine && !sameCaptures(mine, theirs))) {
            report(text, name, describe(foundMine, mine), describe(foundTheirs, theirs));
        }
        return foundTheirs;
    }

    void report(std::string_view text, const char* what, const std::string& mine,
                const std::string& theirs) {
        if (++m_failures <= 10) {
            ADD_FAILURE() << what << " on \"" << escaped(text) << "\"\n  scanner:   " << mine
                          << "\n  reference: " << theirs;
        }
    }

    std::size_t m_count = 0;
    std::size_t m_failures = 0;
    std::size_t m_outcomes[4] = {};
};

// Under the sanitizers the searches run several times slower; strings of up to 4 characters keep
// that run to a few seconds too, and the plain build covers 5.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kLongestExhaustive = 4;
#else
constexpr std::size_t kLongestExhaustive = 5;
#endif

TEST(VerifierDiff, EveryShortString) {
    Comparer comparer;
    const std::size_t longest = kLongestExhaustive + (testing::diffScale() > 1 ? 1 : 0);
    for (std::size_t length = 0; length <= longest; ++length) {
        testing::forEachString(kAlphabet, length,
                               [&](std::string_view text) { comparer.check(text); });
    }
    RecordProperty("lines", static_cast<int>(comparer.count()));
}

// Every string of up to two characters (three in a long run) inserted at, or written over, every
// position of every skeleton, and every deletion of a stretch: each element's boundaries meet
// each kind of character, alone and in pairs.
TEST(VerifierDiff, EveryShortSpliceIntoLines) {
    Comparer comparer;
    const std::size_t longest = testing::diffScale() > 1 ? 3 : 2;
    for (const std::string_view skeleton : kSkeletons) {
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
    // The splices must reach every outcome, or the skeletons have gone stale.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_GT(comparer.outcomes(i), comparer.count() / 100) << "outcome " << i;
    }
    RecordProperty("lines", static_cast<int>(comparer.count()));
}

// All 256 byte values at every position: the character classes, bytes above 127 included.
TEST(VerifierDiff, EveryByteAtEveryPosition) {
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

// Pieces put at every offset of the first three 64-byte blocks of a line full of colons or line
// breaks: the searches pass over the colons and line breaks from which no match can begin or
// end, and must still find the match that a piece completes, on either side of a block edge.
TEST(VerifierDiff, PiecesAtEveryOffsetOfLongRuns) {
    static constexpr std::string_view kRuns[] = {":1", ":", ":1.2.3.4", "1.2.3.4\r", "\r", "1\n"};
    static constexpr std::string_view kPieces[] = {
        ":1.2.3.4-5.6.7.8\n", ":1.2.3.4-5.6.7.8", ":9.9.9.9 - 1.1.1.1", "-", "/", "\r", "\n-",
        "1.2.3.4-5.6.7.8\r", "1.2.3.0/24\n", "-\r"};
    Comparer comparer;
    for (const std::string_view run : kRuns) {
        std::string filler;
        while (filler.size() < 200) {
            filler += run;
        }
        for (const std::string_view piece : kPieces) {
            for (std::size_t at = 0; at <= 192; ++at) {
                std::string text = filler;
                text.insert(at, piece);
                comparer.check(text);
                comparer.check(text.substr(0, at + piece.size()));
            }
        }
    }
}

// Lines assembled from the grammar's pieces, mostly close to one of the three patterns, then
// mutated; some carry long hostile runs.
class LineMaker : private testing::RandomText {
public:
    explicit LineMaker(std::uint64_t seed) : RandomText(seed) {}

    std::string line() {
        std::string text;
        const std::size_t pieces = chance(8) ? 2 + below(3) : 1;
        for (std::size_t i = 0; i < pieces; ++i) {
            text += piece();
        }
        if (chance(3)) {
            mutate(text, kAlphabet);
        }
        if (chance(12)) {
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
        return run(kChars, 0, chance(40) ? 40 : 8);
    }

    std::string space() {
        if (below(3) != 0) {
            return {};
        }
        return run(" \t \t\v\f\r\n", 1, chance(20) ? 40 : 3);
    }

    // Octets near the edges: 255 against 256, leading zeros, one digit too many.
    std::string octet() {
        static constexpr std::string_view kOctets[] = {"0",   "1",    "9",    "25",  "99",
                                                       "255", "256",  "300",  "999", "010",
                                                       "00",  "1234", "0255", "12"};
        if (chance(3)) {
            return run("0123456789", 1, chance(10) ? 6 : 3);
        }
        return std::string(kOctets[below(std::size(kOctets))]);
    }

    char separator(bool loose) {
        if (chance(25)) {
            return pick("-/: x");
        }
        return loose && chance(3) ? ',' : '.';
    }

    std::string address(bool loose) {
        std::string out = octet();
        const std::size_t octets = chance(15) ? 3 + below(3) : 4;
        for (std::size_t i = 1; i < octets; ++i) {
            out += space().substr(0, chance(6) ? 2 : 0);
            out += separator(loose);
            out += octet();
        }
        return out;
    }

    std::string joint() {
        switch (below(6)) {
            case 0:
                return run("-", 1, 5);
            case 1:
                return run("/\\", 1, 4);
            case 2:
                return std::string();
            default:
                return "-";
        }
    }

    std::string prefixLength() {
        static constexpr std::string_view kLengths[] = {"0",  "8",   "24", "32", "33",
                                                        "99", "123", "1",  "07", "320"};
        return std::string(kLengths[below(std::size(kLengths))]);
    }

    std::string lineEnd() {
        static constexpr std::string_view kEnds[] = {
            "\n",     "\n",  "\r\n", "",     "\r",       "\f",   "\v", " \n",
            "\rjunk", "\fx", " x",   "\n\r", "\r\n\r\n", "\f\t", "8",  "\n1.2.3.4-5.6.7.8",
            "\xC8",   ":",   "-",    "/1",   " \t "};
        return std::string(kEnds[below(std::size(kEnds))]);
    }

    std::string piece() {
        const bool loose = chance(2);
        std::string out = caption();
        if (!loose || chance(2)) {
            out += ':';
        }
        out += space() + address(loose) + space();
        const std::string j = joint();
        out += j + space();
        if (!j.empty() && (j[0] == '/' || j[0] == '\\')) {
            out += chance(4) ? address(loose) : prefixLength();
        } else {
            out += chance(6) ? prefixLength() : address(loose);
        }
        return out + space() + lineEnd();
    }

    // A long run of one shape in front of, inside or after the line.
    void hostile(std::string& text) {
        static constexpr std::string_view kShapes[] = {"0123456789",
                                                       " \t",
                                                       "1.",
                                                       "12.",
                                                       "1.2-",
                                                       "12,3.4-",
                                                       "1/2\\",
                                                       "1.2.3.4-",
                                                       "1.2.3.4 ",
                                                       "1.2.3.4/",
                                                       "-",
                                                       "/",
                                                       ": ",
                                                       "\r",
                                                       "1.2.3.4-5.6.7.8 ",
                                                       "123.4.5.6/7 -",
                                                       ":1.2.3.4-5.6.7.8\r",
                                                       "1\r"};
        insertHostileRun(text, kShapes[below(std::size(kShapes))], kMaxLine, kAlphabet, 20);
    }
};

TEST(VerifierDiff, RandomLinesFromGrammarPieces) {
    LineMaker maker(20240611);
    Comparer comparer;
    const std::size_t lines = std::size_t{40000} * testing::diffScale();
    for (std::size_t i = 0; i < lines; ++i) {
        comparer.check(maker.line());
    }
    // The maker stays close to the patterns: every outcome must come up often.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_GT(comparer.outcomes(i), comparer.count() / 50) << "outcome " << i;
    }
    RecordProperty("lines", static_cast<int>(comparer.count()));
}

}  // namespace
}  // namespace quillmere
