// Inputs for comparing a hand-written scanner with its reference regex: every string of a length
// over an alphabet, and random text made from pieces, with mutations and long hostile runs.
// Shared by the verifier's and the list grammar's differential tests. Deterministic for a seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::testing {

// QUILLMERE_DIFF_SCALE=n (n > 1) makes the comparisons n times longer, for a long run.
inline unsigned diffScale() {
    const char* value = std::getenv("QUILLMERE_DIFF_SCALE");
    const long scale = value != nullptr ? std::strtol(value, nullptr, 10) : 1;
    return scale > 1 ? static_cast<unsigned>(scale) : 1u;
}

// Calls f(text) for every string of exactly `length` characters over `alphabet`.
template <typename F>
void forEachString(std::string_view alphabet, std::size_t length, F&& f) {
    std::vector<std::size_t> digits(length, 0);
    std::string text(length, alphabet[0]);
    while (true) {
        f(std::string_view(text));
        std::size_t i = 0;
        while (i < length && ++digits[i] == alphabet.size()) {
            digits[i] = 0;
            text[i] = alphabet[0];
            ++i;
        }
        if (i == length) {
            return;
        }
        text[i] = alphabet[digits[i]];
    }
}

// Random choices for the line makers of the differential tests.
class RandomText {
public:
    explicit RandomText(std::uint64_t seed) : m_rng(seed) {}

    bool chance(std::size_t oneIn) { return below(oneIn) == 0; }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(m_rng() % n); }
    char pick(std::string_view chars) { return chars[below(chars.size())]; }

    // least to most characters, each picked from `chars`.
    std::string run(std::string_view chars, std::size_t least, std::size_t most) {
        std::string out(least + below(most - least + 1), ' ');
        for (char& c : out) {
            c = pick(chars);
        }
        return out;
    }

    // One to three edits: a character (from `alphabet`, or any byte) inserted, erased or
    // replaced, or a stretch of the text repeated.
    void mutate(std::string& text, std::string_view alphabet) {
        const std::size_t edits = 1 + below(3);
        for (std::size_t i = 0; i < edits; ++i) {
            const std::size_t at = below(text.size() + 1);
            const char c = chance(8) ? static_cast<char>(below(256)) : pick(alphabet);
            switch (below(4)) {
                case 0:
                    text.insert(at, 1, c);
                    break;
                case 1:
                    if (at < text.size()) {
                        text.erase(at, 1);
                    }
                    break;
                case 2:
                    if (at < text.size()) {
                        text[at] = c;
                    }
                    break;
                default:
                    if (at < text.size()) {
                        text.insert(at, text.substr(at, 1 + below(text.size() - at)));
                    }
                    break;
            }
        }
    }

    // A run of `shape` repeated to a random length below `maxLength`, with a character of
    // `alphabet` slipped in about once in `strayOneIn` repeats, inserted anywhere in `text`.
    void insertHostileRun(std::string& text, std::string_view shape, std::size_t maxLength,
                          std::string_view alphabet, std::size_t strayOneIn) {
        std::string block;
        const std::size_t length = below(maxLength);
        while (block.size() < length) {
            block += shape;
            if (chance(strayOneIn)) {
                block += pick(alphabet);
            }
        }
        text.insert(below(text.size() + 1), block);
    }

private:
    std::mt19937_64 m_rng;
};

}  // namespace quillmere::testing
