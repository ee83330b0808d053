// GoogleTest checks for byte strings too long to print whole (written lists, images, outputs of
// thousands of lines): on a mismatch they give each side's size, the first offset at which they
// differ and a few escaped bytes of each side from there, instead of megabytes of both.
//   EXPECT_PRED_FORMAT2(testing::bytesEqual, actual, expected);
//   EXPECT_PRED_FORMAT3(testing::bytesOneOf, actual, either, other);
// A side may be a std::optional<std::string> (as readBytes gives it); an empty one is told as
// "no file". Header only, shared by the test programs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::testing {

// The first offset at which `a` and `b` differ; the shorter one's size when it is the other's
// front.
inline std::size_t firstDifference(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    return static_cast<std::size_t>(
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin())
            .first -
        a.begin());
}

// Up to 40 bytes of `bytes` from `offset`, in C escapes, quoted.
inline std::string excerptFrom(std::string_view bytes, std::size_t offset) {
    std::string out = "\"";
    const std::size_t end = std::min(bytes.size(), offset + 40);
    for (std::size_t i = std::min(offset, bytes.size()); i < end; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    out += end < bytes.size() ? "\"..." : "\"";
    return out;
}

// How `bytes` differs from `other`: both sizes, the first differing offset, both excerpts.
inline std::string bytesDifference(std::string_view bytes, std::string_view other) {
    const std::size_t at = firstDifference(bytes, other);
    return std::to_string(bytes.size()) + " bytes against " + std::to_string(other.size()) +
           ", first differing at offset " + std::to_string(at) + ": " + excerptFrom(bytes, at) +
           " against " + excerptFrom(other, at);
}

inline ::testing::AssertionResult bytesEqual(const char* actualText, const char* expectedText,
                                             std::string_view actual, std::string_view expected) {
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actualText << " differs from " << expectedText
                                         << ": " << bytesDifference(actual, expected);
}

inline ::testing::AssertionResult bytesEqual(const char* actualText, const char* expectedText,
                                             const std::string& actual,
                                             const std::string& expected) {
    return bytesEqual(actualText, expectedText, std::string_view(actual),
                      std::string_view(expected));
}

inline ::testing::AssertionResult bytesEqual(const char* actualText, const char* expectedText,
                                             const std::optional<std::string>& actual,
                                             const std::optional<std::string>& expected) {
    if (actual && expected) {
        return bytesEqual(actualText, expectedText, std::string_view(*actual),
                          std::string_view(*expected));
    }
    if (!actual && !expected) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << (actual ? expectedText : actualText) << " is no file, "
           << (actual ? actualText : expectedText) << " has "
           << (actual ? actual->size() : expected->size()) << " bytes";
}

inline ::testing::AssertionResult bytesEqual(const char* actualText, const char* expectedText,
                                             const std::optional<std::string>& actual,
                                             const std::string& expected) {
    if (!actual) {
        return ::testing::AssertionFailure() << actualText << " is no file, " << expectedText
                                             << " has " << expected.size() << " bytes";
    }
    return bytesEqual(actualText, expectedText, std::string_view(*actual),
                      std::string_view(expected));
}

inline ::testing::AssertionResult bytesOneOf(const char* actualText, const char* eitherText,
                                             const char* otherText, std::string_view actual,
                                             std::string_view either, std::string_view other) {
    if (actual == either || actual == other) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << actualText << " is neither " << eitherText << " ("
           << bytesDifference(actual, either) << ") nor " << otherText << " ("
           << bytesDifference(actual, other) << ")";
}

}  // namespace quillmere::testing
