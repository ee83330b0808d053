// The caption filter of an export run: words typed by the user, matched as case-insensitive
// substrings of each accepted line's caption, combined by AND (every word) or OR (any word), and
// optionally inverted by Exclude. Blanks between words are space and tab only; only the ASCII
// letters A-Z fold. With whole words (off unless asked for), a word matches only where the caption
// has no word byte right before and right after it: a caption's words are split at the bytes that
// are no ASCII letter or digit (bytes above 127 belong to words, so UTF-8 letters never split one),
// so "AS1333" matches "Net (AS1333)" but not "AS13335". One filter belongs to one RangeStore and
// one thread. Tested by tests/core/caption_filter_test.cpp.
#pragma once

#include <memory>

#include "core/store/WordAutomaton.h"

namespace quillmere {

enum class FilterMode : int { All = 0, Any = 1 };

// Word list format: each word followed by one NUL, and one more NUL after the last word.
using MatchFunction = bool (*)(const char* caption, const char* words, bool exclude);

struct CaptionFilter {
    std::unique_ptr<char[]> words;  // absent until compiled
    FilterMode mode = FilterMode::All;
    bool exclude = false;
    bool wholeWords = false;
    MatchFunction match = nullptr;
    // The words as one automaton, built with the word list: what captionPasses consults, with
    // the answers of `match`. Read only once built, so threads may share the filter.
    std::shared_ptr<const WordAutomaton> automaton;
};

// True when the filter holds at least one word; an inactive filter keeps every record.
[[nodiscard]] bool isFilterActive(const CaptionFilter& filter);

// Compiles `text` (NUL-terminated) into `filter`, releasing any previous word list first. A
// mode other than All or Any leaves the filter inactive.
void compileCaptionFilter(CaptionFilter& filter, const char* text, FilterMode mode, bool exclude,
                          bool wholeWords = false);

// True to keep the record whose caption (NUL-terminated) is given: the answer of `match`, found
// by the automaton in one pass over the caption.
[[nodiscard]] bool captionPasses(const CaptionFilter& filter, const char* caption);

[[nodiscard]] bool matchAllWords(const char* caption, const char* words, bool exclude);
[[nodiscard]] bool matchAnyWord(const char* caption, const char* words, bool exclude);

// Whether `word` occurs in `caption` as a whole word (see the first comment), A-Z in either case.
[[nodiscard]] bool containsWholeWord(const char* caption, const char* word);

// Position of the first occurrence of `word` in `caption`, ignoring the case of A-Z; null when
// absent; `caption` itself for an empty word.
[[nodiscard]] const char* findWordIgnoringCase(const char* caption, const char* word);

}  // namespace quillmere
