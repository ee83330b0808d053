#include "core/store/WordAutomaton.h"

#include <cstring>

#include "common/AsciiCase.h"

namespace quillmere {
namespace {

// Up to this many distinct words an AND check keeps the words found in one 64-bit mask.
constexpr std::size_t kMaskWords = 64;

}  // namespace

std::unique_ptr<WordAutomaton> WordAutomaton::build(const char* words) {
    if (words == nullptr || *words == '\0') {
        return nullptr;
    }
    auto automaton = std::unique_ptr<WordAutomaton>(new WordAutomaton());
    WordAutomaton& a = *automaton;

    // Byte classes: one per folded byte that some word holds.
    std::size_t totalLength = 0;
    for (const char* word = words; *word != '\0'; word += std::strlen(word) + 1) {
        for (const char* p = word; *p != '\0'; ++p) {
            const unsigned char folded = foldAsciiByte(*p);
            if (a.m_class[folded] == 0) {
                a.m_class[folded] = static_cast<std::uint8_t>(a.m_classCount++);
            }
            ++totalLength;
        }
    }
    for (unsigned c = 'A'; c <= 'Z'; ++c) {
        a.m_class[c] = a.m_class[foldAscii(static_cast<unsigned char>(c))];
    }
    const std::size_t classes = a.m_classCount;
    const std::size_t maxStates = totalLength + 1;
    if (maxStates > kMaxTableEntries / classes) {
        return nullptr;
    }

    // The trie, in the table itself: kNone marks a missing edge until the failure links fill it.
    a.m_next.assign(classes, kNone);
    a.m_word.assign(1, kNone);
    for (const char* word = words; *word != '\0'; word += std::strlen(word) + 1) {
        std::uint32_t state = 0;
        for (const char* p = word; *p != '\0'; ++p) {
            const std::size_t edge = state * classes + a.m_class[static_cast<unsigned char>(*p)];
            if (a.m_next[edge] == kNone) {
                const auto fresh = static_cast<std::uint32_t>(a.m_word.size());
                a.m_next[edge] = fresh;
                a.m_next.resize(a.m_next.size() + classes, kNone);
                a.m_word.push_back(kNone);
            }
            state = a.m_next[edge];
        }
        if (a.m_word[state] == kNone) {  // a word repeated after folding counts once
            a.m_word[state] = static_cast<std::uint32_t>(a.m_wordCount++);
        }
    }

    // Breadth first: each state's failure state is finished before the state itself, so its
    // missing edges can be copied from there, and its output link read from there.
    const std::size_t states = a.m_word.size();
    std::vector<std::uint32_t> failure(states, 0);
    a.m_outputLink.assign(states, kNone);
    a.m_accepts.assign(states, 0);
    std::vector<std::uint32_t> queue;
    queue.reserve(states);
    for (std::size_t c = 0; c < classes; ++c) {
        std::uint32_t& target = a.m_next[c];
        if (target == kNone) {
            target = 0;
        } else {
            failure[target] = 0;
            queue.push_back(target);
        }
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::uint32_t state = queue[head];
        const std::uint32_t fail = failure[state];
        a.m_outputLink[state] = a.m_word[fail] != kNone ? fail : a.m_outputLink[fail];
        a.m_accepts[state] =
            static_cast<std::uint8_t>(a.m_word[state] != kNone || a.m_accepts[fail] != 0);
        for (std::size_t c = 0; c < classes; ++c) {
            std::uint32_t& target = a.m_next[state * classes + c];
            const std::uint32_t viaFailure = a.m_next[fail * classes + c];
            if (target == kNone) {
                target = viaFailure;
            } else {
                failure[target] = viaFailure;
                queue.push_back(target);
            }
        }
    }
    return automaton;
}

bool WordAutomaton::containsAnyWord(const char* caption) const {
    const std::uint32_t* next = m_next.data();
    const std::size_t classes = m_classCount;
    std::uint32_t state = 0;
    for (const auto* p = reinterpret_cast<const unsigned char*>(caption); *p != 0; ++p) {
        state = next[state * classes + m_class[*p]];
        if (m_accepts[state] != 0) {
            return true;
        }
    }
    return false;
}

bool WordAutomaton::containsAllWords(const char* caption) const {
    const std::uint32_t* next = m_next.data();
    const std::size_t classes = m_classCount;
    const std::size_t length = std::strlen(caption);
    std::uint32_t state = 0;
    if (m_wordCount <= kMaskWords) {
        const std::uint64_t all =
            m_wordCount == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << m_wordCount) - 1;
        std::uint64_t found = 0;
        for (std::size_t k = 0; k < length; ++k) {
            state = next[state * classes + m_class[static_cast<unsigned char>(caption[k])]];
            if (m_accepts[state] == 0) {
                continue;
            }
            for (std::uint32_t s = m_word[state] != kNone ? state : m_outputLink[state];
                 s != kNone; s = m_outputLink[s]) {
                found |= std::uint64_t{1} << m_word[s];
            }
            if (found == all) {
                return true;
            }
        }
        return false;
    }
    // More words than a mask holds: the distinct words found are marked in a set. A caption of
    // n bytes holds at most n (n + 1) / 2 distinct substrings, so a shorter one is out at once.
    if (length * (length + 1) / 2 < m_wordCount) {
        return false;
    }
    std::vector<bool> seen(m_wordCount, false);
    std::size_t foundCount = 0;
    for (std::size_t k = 0; k < length; ++k) {
        state = next[state * classes + m_class[static_cast<unsigned char>(caption[k])]];
        if (m_accepts[state] == 0) {
            continue;
        }
        for (std::uint32_t s = m_word[state] != kNone ? state : m_outputLink[state]; s != kNone;
             s = m_outputLink[s]) {
            if (!seen[m_word[s]]) {
                seen[m_word[s]] = true;
                if (++foundCount == m_wordCount) {
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace quillmere
