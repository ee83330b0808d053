// classifyLine and the three searches on arbitrary bytes: nothing is read outside the text, a
// match lies inside it with its captures in order and of the grammar's shape, and the outcome
// agrees with the searches it is made of: every entry or repairable match is address-like, a
// line without address-like text has no finding, and a final line feed changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "verify/VerifierGrammar.h"

namespace {

using namespace quillmere;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Capture k of `match` is a run of `least` to `most` digits inside the whole match.
void requireDigits(std::string_view text, const PatternMatch& match, std::size_t k,
                   std::size_t least, std::size_t most) {
    const Capture& c = match.captures[k];
    require(c.matched() && c.begin < c.end && c.end - c.begin >= least && c.end - c.begin <= most);
    require(c.begin >= match.captures[0].begin && c.end <= match.captures[0].end);
    for (std::size_t i = c.begin; i < c.end; ++i) {
        require(isDigit(text[i]));
    }
}

void requireWholeMatch(std::string_view text, const PatternMatch& match) {
    const Capture& whole = match.captures[0];
    require(whole.matched() && whole.begin < whole.end && whole.end <= text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The scanners take any length; past a few line reads nothing new is reached.
    if (size > 4 * 1024) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<LineErrorKind> outcome = classifyLine(input);
    const std::string_view text = input.substr(0, input.find('\0'));

    PatternMatch entry;
    const bool entryFound = searchEntryPattern(text, entry);
    if (entryFound) {
        requireWholeMatch(text, entry);
        require(text[entry.captures[0].begin] == ':');
        for (std::size_t k = 1; k <= 8; ++k) {
            requireDigits(text, entry, k, 1, 3);
        }
        require(!entry.captures[9].matched() && !entry.captures[10].matched());
    }
    PatternMatch repairable;
    const bool repairableFound = searchRepairablePattern(text, repairable);
    if (repairableFound) {
        requireWholeMatch(text, repairable);
        require(repairable.captures[1].begin == repairable.captures[0].begin);
        for (std::size_t k = 1; k <= 4; ++k) {
            requireDigits(text, repairable, k, 1, 3);
        }
        const Capture& joint = repairable.captures[9];
        require(joint.matched() && joint.begin < joint.end);
        if (text[joint.begin] == '-') {
            for (std::size_t k = 5; k <= 8; ++k) {
                requireDigits(text, repairable, k, 1, 3);
            }
            require(!repairable.captures[10].matched());
        } else {
            requireDigits(text, repairable, 10, 1, 2);
            require(!repairable.captures[5].matched());
        }
    }
    const bool addressLike = containsAddressLike(text);
    require(!entryFound || addressLike);
    require(!repairableFound || addressLike);
    if (!entryFound) {
        require(outcome.has_value() == addressLike);
    }
    if (entryFound) {
        require(!outcome || *outcome == LineErrorKind::IllegalAddress);
    }

    std::string withLineFeed(text);
    withLineFeed += '\n';
    require(classifyLine(withLineFeed) == outcome);
    return 0;
}
