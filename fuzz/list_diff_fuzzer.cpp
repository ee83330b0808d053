// Differential fuzz target: matchListLine and the backtracking reference regexes
// (tests/support/ListReference.h) on the same line must agree on the pattern and on every
// capture's position.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/formats/ListGrammar.h"
#include "tests/support/ListReference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The loader never matches more than one line read of 1,023 bytes, and the reference is
    // quadratic on long runs.
    if (size > 1023) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static quillmere::testing::ReferenceMatcher reference;
    quillmere::ListMatch mine;
    quillmere::ListMatch theirs;
    quillmere::matchListLine(text, mine);
    reference.match(text, theirs);
    if (!quillmere::testing::sameListMatch(mine, theirs)) {
        std::fprintf(stderr, "line \"%s\"\n  scanner:   %s\n  reference: %s\n",
                     quillmere::testing::escapedText(text).c_str(),
                     quillmere::testing::describeListMatch(mine).c_str(),
                     quillmere::testing::describeListMatch(theirs).c_str());
        std::abort();
    }
    return 0;
}
