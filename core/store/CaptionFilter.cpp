#include "core/store/CaptionFilter.h"

#include <cstring>

#include "common/AsciiCase.h"

namespace quillmere {

namespace {

// Blanks between filter words are the space and the tab only; any other byte, other white
// space included, belongs to a word.
constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }

const char* nextWord(const char* word) { return word + std::strlen(word) + 1; }

}  // namespace

bool isFilterActive(const CaptionFilter& filter) {
    return filter.words != nullptr && filter.words[0] != '\0';
}

void compileCaptionFilter(CaptionFilter& filter, const char* text, FilterMode mode, bool exclude,
                          bool wholeWords) {
    filter.words.reset();
    filter.automaton.reset();
    filter.wholeWords = wholeWords;
    switch (mode) {
        case FilterMode::All:
            filter.match = matchAllWords;
            break;
        case FilterMode::Any:
            filter.match = matchAnyWord;
            break;
        default:
            return;
    }
    filter.exclude = exclude;
    filter.mode = mode;

    // A run of blanks becomes at most one NUL, so the copied words never outgrow the text; the
    // 2 extra bytes hold the closing NULs.
    const std::size_t length = std::strlen(text);
    filter.words = std::make_unique_for_overwrite<char[]>(length + 2);
    char* out = filter.words.get();
    const char* in = text;
    while (isBlank(*in)) {
        ++in;
    }
    while (*in != '\0') {
        if (isBlank(*in)) {
            *out++ = '\0';
            while (isBlank(*in)) {
                ++in;
            }
        } else {
            *out++ = *in++;
        }
    }
    *out++ = '\0';
    *out = '\0';
    // Whole words are searched word by word: the automaton finds substrings only.
    if (!wholeWords) {
        filter.automaton = WordAutomaton::build(filter.words.get());
    }
}

bool captionPasses(const CaptionFilter& filter, const char* caption) {
    // Callers ask only while the filter is active; an inactive one keeps every record anyway, so
    // a stray call cannot follow a missing word list or match function.
    if (!isFilterActive(filter) || filter.match == nullptr) {
        return true;
    }
    if (filter.wholeWords) {
        bool all = true;
        bool any = false;
        for (const char* word = filter.words.get(); *word != '\0'; word = nextWord(word)) {
            const bool found = containsWholeWord(caption, word);
            all = all && found;
            any = any || found;
        }
        return (filter.mode == FilterMode::All ? all : any) != filter.exclude;
    }
    if (const WordAutomaton* automaton = filter.automaton.get()) {
        const bool matched = filter.mode == FilterMode::All ? automaton->containsAllWords(caption)
                                                            : automaton->containsAnyWord(caption);
        return matched != filter.exclude;
    }
    return filter.match(caption, filter.words.get(), filter.exclude);
}

bool matchAllWords(const char* caption, const char* words, bool exclude) {
    for (const char* word = words; *word != '\0'; word = nextWord(word)) {
        if (findWordIgnoringCase(caption, word) == nullptr) {
            return exclude;
        }
    }
    return !exclude;
}

bool matchAnyWord(const char* caption, const char* words, bool exclude) {
    for (const char* word = words; *word != '\0'; word = nextWord(word)) {
        if (findWordIgnoringCase(caption, word) != nullptr) {
            return !exclude;
        }
    }
    return exclude;
}

bool containsWholeWord(const char* caption, const char* word) {
    const auto wordByte = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') ||
               (u >= 'A' && u <= 'Z');
    };
    const std::size_t length = std::strlen(word);
    for (const char* at = findWordIgnoringCase(caption, word); at != nullptr && *at != '\0';
         at = findWordIgnoringCase(at + 1, word)) {
        const bool startsWord = at == caption || !wordByte(at[-1]);
        if (startsWord && !wordByte(at[length])) {
            return true;
        }
    }
    return false;
}

const char* findWordIgnoringCase(const char* caption, const char* word) {
    if (*word == '\0') {
        return caption;
    }
    const unsigned char first = foldAsciiByte(*word);
    for (const char* start = caption; *start != '\0'; ++start) {
        if (foldAsciiByte(*start) != first) {
            continue;
        }
        // The caption's NUL never equals a word byte, so the comparison stops at the caption's
        // end by itself.
        std::size_t k = 1;
        while (word[k] != '\0' && foldAsciiByte(start[k]) == foldAsciiByte(word[k])) {
            ++k;
        }
        if (word[k] == '\0') {
            return start;
        }
    }
    return nullptr;
}

}  // namespace quillmere
