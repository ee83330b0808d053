// Fuzz target for the caption filter: the input's first byte picks the mode (bits 0-1: AND, OR,
// or a value that is neither) and Exclude (bit 2); the rest up to the first NUL is the filter
// text, the bytes after it up to the next NUL the caption. The compiled word list, the position
// findWordIgnoringCase gives for each word and captionPasses must equal a plain model of the
// rules: words split at spaces and tabs only, A-Z folded and nothing else, substring search.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/store/CaptionFilter.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "caption filter differs from its rules: %s\n", what);
        std::abort();
    }
}

std::string folded(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Longer inputs find nothing that short ones do not, and the model's search is quadratic.
    if (size == 0 || size > 4096) {
        return 0;
    }
    const unsigned flags = data[0];
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string text = rest.substr(0, rest.find('\0'));
    std::string caption = text.size() < rest.size() ? rest.substr(text.size() + 1) : std::string();
    caption = caption.substr(0, caption.find('\0'));
    const auto mode = static_cast<quillmere::FilterMode>(flags & 3u);
    const bool exclude = (flags & 4u) != 0;
    const bool knownMode = (flags & 3u) <= 1;

    quillmere::CaptionFilter filter;
    compileCaptionFilter(filter, text.c_str(), mode, exclude);
    const std::vector<std::string> words = wordsOf(text);
    require(knownMode == (filter.words != nullptr), "word list present for a known mode only");
    require(isFilterActive(filter) == (knownMode && !words.empty()), "active with words only");

    if (filter.words != nullptr) {
        const char* listed = filter.words.get();
        for (const std::string& word : words) {
            require(std::string(listed) == word, "word list holds the words in order");
            listed += word.size() + 1;
        }
        require(*listed == '\0', "word list ends with an empty word");
    }

    const std::string foldedCaption = folded(caption);
    bool all = true;
    bool any = false;
    for (const std::string& word : words) {
        const std::size_t at = foldedCaption.find(folded(word));
        const char* found = quillmere::findWordIgnoringCase(caption.c_str(), word.c_str());
        require(at == std::string::npos
                    ? found == nullptr
                    : found == caption.c_str() + static_cast<std::ptrdiff_t>(at),
                "first occurrence ignoring the case of A-Z");
        all = all && at != std::string::npos;
        any = any || at != std::string::npos;
    }
    bool kept = true;
    if (isFilterActive(filter)) {
        const bool matched = mode == quillmere::FilterMode::All ? all : any;
        kept = matched != exclude;
    }
    require(captionPasses(filter, caption.c_str()) == kept, "kept as AND, OR and Exclude say");
    return 0;
}
