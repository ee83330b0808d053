// The verifier's scanners against the backtracking reference regexes on arbitrary bytes: the
// outcome of classifyLine, whether each pattern is found, and the first matches' captures.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tests/support/VerifierReference.h"
#include "verify/VerifierGrammar.h"

namespace {

using namespace quillmere;

bool sameMatch(const PatternMatch& a, const PatternMatch& b) {
    for (std::size_t k = 0; k < a.captures.size(); ++k) {
        if (a.captures[k].begin != b.captures[k].begin || a.captures[k].end != b.captures[k].end) {
            return false;
        }
    }
    return true;
}

void compare(std::string_view text, bool (*search)(std::string_view, PatternMatch&),
             const boost::xpressive::cregex& pattern) {
    PatternMatch mine;
    PatternMatch theirs;
    const bool foundMine = search(text, mine);
    if (foundMine != testing::searchReference(pattern, text, theirs) ||
        (foundMine && !sameMatch(mine, theirs))) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One line read holds at most 1,023 bytes; the backtracking reference can take very long on
    // longer hostile input, and a line never is longer.
    if (size > 1023) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    compare(text, searchEntryPattern, testing::verifierEntryPattern());
    compare(text, searchRepairablePattern, testing::verifierRepairablePattern());
    PatternMatch unused;
    if (containsAddressLike(text) !=
        testing::searchReference(testing::verifierAddressLikePattern(), text, unused)) {
        std::abort();
    }
    if (classifyLine(text) != testing::referenceClassifyLine(text)) {
        std::abort();
    }
    return 0;
}
