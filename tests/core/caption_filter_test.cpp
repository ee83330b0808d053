/*
 * Compiles filter texts into CaptionFilter objects and checks both what a filter holds and how it
 * answers for captions. compileCaptionFilter splits the text into a NUL-separated word list and
 * sets up the filter from it; captionPasses then answers for one caption. The search and match
 * functions beneath are also called directly, so that a wrong answer can be traced to its layer. A
 * randomised test sets captionPasses against the filter's own match function run over the word
 * list, and the last group covers whole-word matching.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>
#include <string_view>

#include "core/store/CaptionFilter.h"
#include "core/store/RangeStore.h"

namespace quillmere {
namespace {

using namespace std::string_literals;

// The compiled list up to and including its closing empty word.
std::string wordListOf(const CaptionFilter& filter) {
    // Needs a non-null list that ends in an empty word, since nothing else stops the loop. For
    // "spam\0ham\0\0" p moves on by 5, then by 4, and so reaches the closing NUL.
    std::string list;
    const char* p = filter.words.get();
    while (*p != '\0') {
        const std::string word(p);
        // The NUL is added as a char: as the string literal "\0" it would count as an empty string
        // and add nothing.
        list += word + '\0';
        p += word.size() + 1;
    }
    return list + '\0';
}

TEST(CompileCaptionFilter, WordListFormat) {
    struct Case {
        const char* name;
        const char* text;
        // A std::string written with the s suffix, because the expected list has NULs inside; a
        // const char* would end after the first word.
        std::string words;
        bool active;
    };
    const Case kCases[] = {
        {"blank runs become one NUL", "  spam   \tham ", "spam\0ham\0\0"s, true},
        {"no trailing blank", "spam ham", "spam\0ham\0\0"s, true},
        {"one word", "spam", "spam\0\0"s, true},
        {"empty text", "", "\0"s, false},
        {"only spaces and tabs", " \t \t", "\0"s, false},
        {"other white space belongs to a word", "a\nb\rc\vd\fe", "a\nb\rc\vd\fe\0\0"s, true},
        {"bytes kept unchanged", "Ab.*? \xE4\xC4", "Ab.*?\0\xE4\xC4\0\0"s, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CaptionFilter filter;
        compileCaptionFilter(filter, c.text, FilterMode::All, false);
        // An empty text still gives a list, one NUL long; a null pointer is what an unknown mode
        // leaves. The assertion ends the test before wordListOf would read through null.
        ASSERT_NE(filter.words, nullptr);
        EXPECT_EQ(wordListOf(filter), c.words);
        EXPECT_EQ(isFilterActive(filter), c.active);
    }
}

// Blanks around and between the words make no empty word: an empty word would be found in every
// caption, so with Any every caption would pass, and with All no word could be missing.
TEST(CompileCaptionFilter, BlanksAroundTheWordsMakeNoEmptyWord) {
    struct Case {
        const char* name;
        FilterMode mode;
        const char* caption;
        bool passes;
    };
    const Case kCases[] = {
        {"any: one word found", FilterMode::Any, "a ham sandwich", true},
        {"any: no word found", FilterMode::Any, "nothing of either", false},
        {"all: both found", FilterMode::All, "ham with spam", true},
        {"all: one missing", FilterMode::All, "only spam", false},
        {"all: empty caption", FilterMode::All, "", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CaptionFilter filter;
        compileCaptionFilter(filter, "  spam   \tham ", c.mode, false);
        EXPECT_EQ(captionPasses(filter, c.caption), c.passes);
    }
    // Without whole words the same filter takes AS13333 for AS1333.
    CaptionFilter substrings;
    // All finds the words in whatever order they stand: "Net" at offset 0 and "AS1333" at offset
    // 4, as the first six bytes of "AS13333".
    compileCaptionFilter(substrings, "AS1333 Net", FilterMode::All, false);
    EXPECT_TRUE(captionPasses(substrings, "Net AS13333"));
}

// The mode decides how the words combine and Exclude inverts the answer; compiling again replaces
// the previous filter as a whole; a mode other than All or Any leaves the filter inactive, so
// that every caption passes.
TEST(CompileCaptionFilter, ModeAndExcludeDecideWhatPasses) {
    CaptionFilter filter;
    compileCaptionFilter(filter, "spam ham", FilterMode::Any, true);
    EXPECT_FALSE(captionPasses(filter, "spam only")) << "any word found: excluded";
    EXPECT_TRUE(captionPasses(filter, "eggs")) << "no word found: kept";
    // The same object again, now without Exclude. A flag left over from the first compile would
    // invert the missing "ham" and let "spam only" pass.
    compileCaptionFilter(filter, "spam ham", FilterMode::All, false);
    EXPECT_FALSE(captionPasses(filter, "spam only")) << "all words needed";
    EXPECT_TRUE(captionPasses(filter, "spam and ham"));
    compileCaptionFilter(filter, "spam", static_cast<FilterMode>(2), false);
    EXPECT_EQ(filter.words, nullptr);
    EXPECT_FALSE(isFilterActive(filter));
    // One caption holds the word and the other does not, so neither a plain nor an inverted match
    // could answer true for both.
    EXPECT_TRUE(captionPasses(filter, "no spam here"));
    EXPECT_TRUE(captionPasses(filter, "eggs"));
}

struct MatchCase {
    const char* name;
    const char* text;
    FilterMode mode;
    bool exclude;
    const char* caption;
    // The expected answer of captionPasses, with exclude already applied.
    bool kept;
};

constexpr FilterMode kAnd = FilterMode::All;
constexpr FilterMode kOr = FilterMode::Any;

TEST(CaptionPasses, AndOrExcludeTable) {
    // Exclude inverts the combined answer, not the answer for single words: with AND, "spam only"
    // lacks "ham", the match is false and the caption is kept. A text without words is the
    // exception, as it keeps all captions whether or not Exclude is set. Case is folded for ASCII
    // letters alone, so the byte 0xE4 does not find 0xC4.
    const MatchCase kCases[] = {
        {"empty text keeps all", "", kAnd, false, "anything", true},
        {"empty text keeps all with Exclude", "", kAnd, true, "anything", true},
        {"blank text keeps all with Exclude", " \t ", kOr, true, "anything", true},
        {"AND both in any case", "spam ham", kAnd, false, "SPAM and Ham", true},
        {"AND one only", "spam ham", kAnd, false, "spam only", false},
        {"AND neither", "spam ham", kAnd, false, "eggs", false},
        {"OR first", "spam ham", kOr, false, "Spam", true},
        {"OR second", "spam ham", kOr, false, "hAM", true},
        {"OR neither", "spam ham", kOr, false, "eggs", false},
        {"AND Exclude one only kept", "spam ham", kAnd, true, "spam only", true},
        {"AND Exclude both dropped", "spam ham", kAnd, true, "ham, spam", false},
        {"AND Exclude neither kept", "spam ham", kAnd, true, "eggs", true},
        {"OR Exclude neither kept", "spam ham", kOr, true, "eggs", true},
        {"OR Exclude one dropped", "spam ham", kOr, true, "ham", false},
        {"substring inside a word", "ham", kAnd, false, "Graham", true},
        {"full stop literal", "a.b", kAnd, false, "a.b", true},
        {"full stop is no wildcard", "a.b", kAnd, false, "axb", false},
        {"asterisk literal", "*", kAnd, false, "no star", false},
        {"question mark literal", "?", kAnd, false, "why?", true},
        {"high byte matches itself", "\xE4", kAnd, false, "x\xE4y", true},
        {"high bytes do not fold", "\xE4", kAnd, false, "\xC4", false},
        {"tab separates words", "spam\tham", kAnd, false, "ham spam", true},
        {"newline is part of the word", "spam\nham", kOr, false, "spam ham", false},
        {"empty caption", "spam", kOr, false, "", false},
        {"empty caption with Exclude", "spam", kOr, true, "", true},
    };
    for (const MatchCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CaptionFilter filter;
        compileCaptionFilter(filter, c.text, c.mode, c.exclude);
        EXPECT_EQ(captionPasses(filter, c.caption), c.kept);
    }
}

TEST(FindWordIgnoringCase, PositionOfFirstOccurrence) {
    struct Case {
        const char* caption;
        const char* word;
        // Offset of the first occurrence from the start of the caption; nullopt stands for a null
        // result.
        std::optional<std::size_t> at;
    };
    // Upper and lower case of an ASCII letter differ by 0x20, but so do "@" and "`" or "[" and
    // "{". Folding by that bit without testing for a letter would wrongly match those pairs. An
    // empty word is found at offset 0, even in an empty caption.
    const Case kCases[] = {
        {"Graham", "ham", 3},
        {"abc", "", 0},
        {"", "", 0},
        {"", "a", std::nullopt},
        {"ABC", "bc", 1},
        {"abc", "BC", 1},
        {"aab", "ab", 1},               // a failed start does not skip the next one
        {"spa", "spam", std::nullopt},  // the caption ends inside the word
        {"hamham", "ham", 0},
        {"xHAMx", "ham", 1},
        {"`", "@", std::nullopt},  // 0x40 and 0x60 are no letters
        {"[", "{", std::nullopt},  // nor 0x5B and 0x7B
        {"\xC4", "\xE4", std::nullopt},
        {"x\xC4X", "\xC4x", 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.caption) + " / " + c.word);
        const char* found = findWordIgnoringCase(c.caption, c.word);
        if (c.at.has_value()) {
            ASSERT_NE(found, nullptr);
            // The result points into the caption itself, so the difference is the offset: "ham" in
            // "Graham" gives 3.
            EXPECT_EQ(static_cast<std::size_t>(found - c.caption), *c.at);
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
}

// The match functions stop at the first deciding word; their results follow exclude.
TEST(MatchFunctions, EmptyWordListAndExclude) {
    // A list of no words. No word is missing, so All is true, and no word is found, so Any is
    // false; exclude inverts both. All with exclude thus rejects here, while captionPasses keeps
    // every caption for an empty text because that filter is inactive.
    const std::string none = "\0"s;
    EXPECT_TRUE(matchAllWords("x", none.c_str(), false));
    EXPECT_FALSE(matchAllWords("x", none.c_str(), true));
    EXPECT_FALSE(matchAnyWord("x", none.c_str(), false));
    EXPECT_TRUE(matchAnyWord("x", none.c_str(), true));
    // The functions read past the first NUL up to the empty word, so "BA" has to hold both "a" and
    // "b", in either order and case.
    const std::string words = "a\0b\0\0"s;
    EXPECT_TRUE(matchAllWords("BA", words.c_str(), false));
    EXPECT_TRUE(matchAnyWord("b", words.c_str(), false));
    EXPECT_FALSE(matchAnyWord("c", words.c_str(), false));
}

// The answers of the word-by-word search, the filter as first specified: the reference that the
// automaton must repeat.
bool referencePasses(const CaptionFilter& filter, const char* caption) {
    // Needs an active filter, with its word list and match function set; the callers' texts hold
    // at least one word each.
    return filter.match(caption, filter.words.get(), filter.exclude);
}

std::string randomText(std::mt19937& random, std::string_view alphabet, std::size_t maxLength) {
    // The length runs from 0 to maxLength inclusive, and the spaces are placeholders that the loop
    // overwrites. The alphabet must not be empty, as size() - 1 would wrap round. The generator
    // comes by reference so that successive calls go on in one sequence.
    std::string text(std::uniform_int_distribution<std::size_t>(0, maxLength)(random), ' ');
    for (char& c : text) {
        c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    }
    return text;
}

// Random words over a small alphabet (so that words overlap, repeat after folding and hide in
// one another) against random captions, AND and OR, with and without Exclude, from one word to
// more than fit the 64-word mask of the AND check.
TEST(CaptionPasses, AutomatonAnswersAsWordByWordSearch) {
    // The fixed seed lets a failing round be repeated with the same standard library.
    std::mt19937 random(20261222);
    // Besides letters in both cases the alphabet has pairs that differ by 0x20 and must not fold.
    // Blanks occur in the captions alone, since within a word they would split it.
    constexpr std::string_view kWordBytes = "abAB@[`{.\xE4\xC4";
    constexpr std::string_view kCaptionBytes = "abAB@[`{.\xE4\xC4 \t";
    // 63, 64 and 65 lie around the limit of the mask. Words can repeat, so the number of different
    // ones may be lower.
    const std::size_t kWordCounts[] = {1, 2, 3, 5, 17, 63, 64, 65, 200};
    for (const std::size_t words : kWordCounts) {
        for (int round = 0; round < 20; ++round) {
            std::string text;
            for (std::size_t w = 0; w < words; ++w) {
                std::string word = randomText(random, kWordBytes, 4);
                // An empty draw becomes "a", as two separators in a row would give no word and the
                // count would fall short. Words 0, 3, 6 and so on are followed by a tab, the
                // others by a space.
                text += (word.empty() ? "a" : word) + (w % 3 == 0 ? "\t" : " ");
            }
            for (const FilterMode mode : {kAnd, kOr}) {
                for (const bool exclude : {false, true}) {
                    CaptionFilter filter;
                    compileCaptionFilter(filter, text.c_str(), mode, exclude);
                    // Without an automaton the comparison below would prove nothing about it.
                    ASSERT_NE(filter.automaton, nullptr);
                    for (int k = 0; k < 200; ++k) {
                        const std::string caption = randomText(random, kCaptionBytes, 40);
                        ASSERT_EQ(captionPasses(filter, caption.c_str()),
                                  referencePasses(filter, caption.c_str()))
                            << "words \"" << text << "\" caption \"" << caption << '"';
                    }
                }
            }
        }
    }
}

// AND over many words that a caption can hold all of: the words are the caption's own pieces.
TEST(CaptionPasses, AutomatonFindsEveryOneOfManyWords) {
    std::string caption;
    std::string text;
    for (int k = 0; k < 300; ++k) {
        // The closing "x" keeps "W1x" from being found in "W11x", so each word occurs just once in
        // the caption and none is covered by another.
        const std::string word = "W" + std::to_string(k) + "x";
        caption += word;
        text += word + " ";
    }
    for (const bool exclude : {false, true}) {
        CaptionFilter filter;
        compileCaptionFilter(filter, text.c_str(), kAnd, exclude);
        EXPECT_EQ(captionPasses(filter, caption.c_str()), !exclude);
        // Cuts "W299x" down to "W29". The other 299 words are still there, and the one missing
        // word must turn the answer round.
        const std::string shorter = caption.substr(0, caption.size() - 2);
        EXPECT_EQ(captionPasses(filter, shorter.c_str()), exclude);
        EXPECT_EQ(referencePasses(filter, caption.c_str()), !exclude);
    }
}

TEST(CaptionFilter, StoreResetReleasesWordList) {
    RangeStore store;
    compileCaptionFilter(store.filter(), "spam", FilterMode::All, true);
    ASSERT_TRUE(isFilterActive(store.filter()));
    // The filter lives inside the store, so the reset has to clear it too; otherwise it would stay
    // active in a store that is meant to be empty.
    resetStore(store);
    EXPECT_EQ(store.filter().words, nullptr);
    EXPECT_EQ(store.filter().automaton, nullptr);
    EXPECT_FALSE(isFilterActive(store.filter()));
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

TEST(CaptionFilterWholeWords, AWordMatchesOnlyBetweenNonWordBytes) {
    struct Case {
        const char* caption;
        const char* word;
        bool found;
    };
    // An occurrence counts only if the bytes on both sides are no word bytes or the caption ends
    // there. Letters, digits and the bytes of a UTF-8 letter belong to words; hyphen, underscore
    // and brackets do not. A rejected occurrence must not end the search: in "AS13332 AS1333" the
    // one at offset 0 fails and the one at 8 counts. The literal before "com" is split because "c"
    // would be read as a further hex digit.
    const Case kCases[] = {
        {"Net (AS1333)", "AS1333", true},       {"Net (AS13332)", "AS1333", false},
        {"AS133380 x", "AS1333", false},        {"as1333", "AS1333", true},
        {"xAS1333", "AS1333", false},           {"AS13332 AS1333", "AS1333", true},
        {"Hong-Kong", "Kong", true},            {"Hong-Kong", "Hong-Kong", true},
        {"HongKong", "Kong", false},            {"T\xC3\xA9l\xC3\xA9""com", "l", false},
        {"a_b", "b", true},                     {"", "a", false},
        {"AS1333AS1333", "AS1333", false},      {"end AS1333", "AS1333", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.caption) + " / " + c.word);
        EXPECT_EQ(containsWholeWord(c.caption, c.word), c.found);
    }
}

TEST(CaptionFilterWholeWords, ModesAndExcludeAsForSubstrings) {
    struct Case {
        FilterMode mode;
        bool exclude;
        const char* caption;
        bool passes;
    };
    // The words "AS1333 Net".
    const Case kCases[] = {
        {FilterMode::All, false, "Net AS1333", true},   {FilterMode::All, false, "Net AS13333", false},
        {FilterMode::Any, false, "Network AS1333", true}, {FilterMode::Any, false, "Network AS13333", false},
        {FilterMode::All, true, "Net AS13333", true},   {FilterMode::Any, true, "Net", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.caption);
        CaptionFilter filter;
        // The last argument turns on whole words. "Net" is then not found in "Network", so Any
        // passes "Network AS1333" by its second word alone, and All with Exclude keeps "Net
        // AS13333" because "AS1333" is missing.
        compileCaptionFilter(filter, "AS1333 Net", c.mode, c.exclude, true);
        EXPECT_EQ(captionPasses(filter, c.caption), c.passes);
    }
    // Without whole words the same filter takes AS13333 for AS1333.
    CaptionFilter substrings;
    compileCaptionFilter(substrings, "AS1333 Net", FilterMode::All, false);
    EXPECT_TRUE(captionPasses(substrings, "Net AS13333"));
}

}  // namespace
}  // namespace quillmere
