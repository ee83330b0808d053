// The caption filter's words as one Aho-Corasick automaton, so that judging a caption costs one
// table step per caption byte however many words the filter holds (plus, for AND, one step per
// word occurrence found). Built from the filter's word list; answers exactly what
// matchAllWords / matchAnyWord answer: whether every word, or any word, occurs in the caption
// as a substring with A-Z taken as a-z, bytes above 127 matching only themselves.
//
// The automaton is a full transition table over byte classes (the bytes that occur in some word,
// A-Z folded onto a-z, and one class for every other byte), built once and only read afterwards,
// so that any number of threads may judge captions with it at once. Tested by
// tests/core/caption_filter_test.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillmere {

class WordAutomaton {
public:
    // The automaton of a word list in the filter's format (each word followed by a NUL, one more
    // NUL after the last word), or null when the list holds no word or the table would exceed
    // kMaxTableEntries (the filter then searches word by word).
    [[nodiscard]] static std::unique_ptr<WordAutomaton> build(const char* words);

    // True when some word occurs in `caption` (NUL-terminated).
    [[nodiscard]] bool containsAnyWord(const char* caption) const;

    // True when every word occurs in `caption` (NUL-terminated).
    [[nodiscard]] bool containsAllWords(const char* caption) const;

    // The number of distinct words after folding.
    [[nodiscard]] std::size_t distinctWords() const { return m_wordCount; }

    static constexpr std::size_t kMaxTableEntries = std::size_t{1} << 27;

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::array<std::uint8_t, 256> m_class{};  // byte to class; class 0: no word holds the byte
    std::size_t m_classCount = 1;
    std::vector<std::uint32_t> m_next;         // state * m_classCount + class -> state
    // Per state: whether some word ends here (itself or through its failure chain), the word that
    // ends exactly here (kNone if none), and the nearest state on its failure chain where a word
    // ends exactly (kNone if none).
    std::vector<std::uint8_t> m_accepts;
    std::vector<std::uint32_t> m_word;
    std::vector<std::uint32_t> m_outputLink;
    std::size_t m_wordCount = 0;
};

}  // namespace quillmere
