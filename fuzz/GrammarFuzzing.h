// What the line-grammar fuzz targets (dat_grammar, cidr_grammar, auto_grammar) share: a failed
// check aborts with its name, the input is copied into a block of exactly its size (so that a
// read past the text is a heap overflow under AddressSanitizer, whatever buffer the runner
// used), and a ParsedLine is compared and checked for the fields every grammar keeps.
// Single-threaded, as libFuzzer runs a target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/Address.h"
#include "core/formats/InputFormat.h"

namespace quillmere::fuzzing {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "grammar invariant broken: %s\n", what);
    std::abort();
}

inline void require(bool condition, const char* what) {
    if (!condition) {
        fail(what);
    }
}

// A copy of some bytes in a heap block of exactly their size.
class ExactText {
public:
    explicit ExactText(std::string_view bytes)
        : m_bytes(std::make_unique<char[]>(bytes.size())), m_size(bytes.size()) {
        if (!bytes.empty()) {
            std::memcpy(m_bytes.get(), bytes.data(), bytes.size());
        }
    }
    [[nodiscard]] std::string_view view() const { return {m_bytes.get(), m_size}; }

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size;
};

// Whether `part` lies inside `whole` (an empty view anywhere counts: it reads nothing).
inline bool inside(std::string_view part, std::string_view whole) {
    if (part.empty()) {
        return true;
    }
    const auto* begin = reinterpret_cast<const unsigned char*>(whole.data());
    const auto* at = reinterpret_cast<const unsigned char*>(part.data());
    return std::less_equal<>()(begin, at) &&
           std::less_equal<>()(at + part.size(), begin + whole.size());
}

// Two results alike: the same kind, range and caption text.
inline bool sameParsed(const ParsedLine& a, const ParsedLine& b) {
    return a.kind == b.kind && a.range == b.range && a.caption == b.caption;
}

// What every grammar keeps: no range or caption without an entry, and a caption that is a part
// of the line or of the file caption.
inline void requireFields(const ParsedLine& parsed, std::string_view line,
                          std::string_view fileCaption) {
    if (parsed.kind != LineKind::Record) {
        require(parsed.caption.empty(), "no caption without a record");
    }
    if (parsed.kind != LineKind::Record && parsed.kind != LineKind::Allow) {
        require(parsed.range == 0, "no range without an entry");
    }
    require(inside(parsed.caption, line) || inside(parsed.caption, fileCaption),
            "caption inside the line or the file caption");
}

inline std::string dotted(Address address) {
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.' +
           std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

// Runs `check(line, fileCaption)` on the fuzzer's input as an ExactText, with the file caption
// "spam" as an ExactText too; an input beyond 64 KiB, far beyond one line read (1,023 bytes), is
// skipped, since it only slows the run down. What LLVMFuzzerTestOneInput returns.
template <typename Check>
int checkLineInput(const std::uint8_t* data, std::size_t size, Check&& check) {
    if (size > 64 * 1024) {
        return 0;
    }
    const ExactText input(std::string_view(reinterpret_cast<const char*>(data), size));
    const ExactText fileCaption("spam");
    check(input.view(), fileCaption.view());
    return 0;
}

}  // namespace quillmere::fuzzing
