// The verifier's line grammar as Boost.Xpressive static regexes, exactly as its tables define the
// three patterns, with the grammar's search semantics (leftmost start, backtracking, greedy
// repeats, ordered alternatives). The reference for tests/verify/verifier_diff_test.cpp and
// fuzz/verifier_diff_fuzzer.cpp only: production code uses the linear scanners of
// verify/VerifierGrammar.h. Each regex is built once, on first use; one thread at a time.
//
// The start positions are tried here one by one, each with match_continuous, instead of by
// regex_search's own loop: Boost.Xpressive (1.74 at least) skips valid starts of
// repairablePattern. Its linker gives each alternation a fresh peeker, which marks the greedy
// '-' and slash repeats that open the two forms as "leading" repeats; when they run, they
// overwrite the restart position of the leading-repeat finder, so after a failed attempt that
// reached the joint the search resumes behind it. "8.0.0,0.0/32" is found nowhere by
// regex_search, yet matches from "0.0,0.0/32".
#pragma once

#include <array>
#include <boost/xpressive/xpressive_static.hpp>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/Address.h"
#include "common/Scanner.h"
#include "verify/VerifierGrammar.h"

namespace quillmere::testing {

inline const boost::xpressive::cregex& verifierEntryPattern() {
    using namespace boost::xpressive;
    static const cregex pattern =
        as_xpr(':') >> *_s >> (s1 = repeat<1, 3>(_d)) >> '.' >> (s2 = repeat<1, 3>(_d)) >> '.' >>
        (s3 = repeat<1, 3>(_d)) >> '.' >> (s4 = repeat<1, 3>(_d)) >> *_s >> '-' >> *_s >>
        (s5 = repeat<1, 3>(_d)) >> '.' >> (s6 = repeat<1, 3>(_d)) >> '.' >>
        (s7 = repeat<1, 3>(_d)) >> '.' >> (s8 = repeat<1, 3>(_d)) >> *_s >> (_ln | eos);
    return pattern;
}

inline const boost::xpressive::cregex& verifierRepairablePattern() {
    using namespace boost::xpressive;
    const mark_tag s10(10);
    static const cregex pattern =
        (s1 = repeat<1, 3>(_d)) >> (set = '.', ',') >> (s2 = repeat<1, 3>(_d)) >>
        (set = '.', ',') >> (s3 = repeat<1, 3>(_d)) >> (set = '.', ',') >>
        (s4 = repeat<1, 3>(_d)) >> *_s >>
        (((s9 = +as_xpr('-')) >> *_s >> (s5 = repeat<1, 3>(_d)) >> (set = '.', ',') >>
          (s6 = repeat<1, 3>(_d)) >> (set = '.', ',') >> (s7 = repeat<1, 3>(_d)) >>
          (set = '.', ',') >> (s8 = repeat<1, 3>(_d))) |
         ((s9 = +(set = '/', '\\')) >> *_s >> (s10 = repeat<1, 2>(_d)))) >>
        *_s >> (_ln | eos);
    return pattern;
}

inline const boost::xpressive::cregex& verifierAddressLikePattern() {
    using namespace boost::xpressive;
    static const cregex pattern =
        repeat<3, 3>(+_d >> *_s >> (set = '.', ',') >> *_s) >> +_d >> *_s >>
        ((*as_xpr('-') >> *_s >> repeat<3, 3>(+_d >> *_s >> (set = '.', ',') >> *_s) >> +_d) |
         (+(set = '/', '\\') >> *_s >> +_d));
    return pattern;
}

// The first match of `pattern` in `text` in the production's form (offsets, unmatched captures
// at kNoCapture); false when there is none. Starts where the pattern's first character cannot
// stand are passed over: ':' opens entryPattern, a digit the other two.
inline bool searchReference(const boost::xpressive::cregex& pattern, std::string_view text,
                            PatternMatch& match) {
    match = PatternMatch{};
    const bool colonFirst = &pattern == &verifierEntryPattern();
    // Reused: a fresh match_results allocates its capture stack on every search.
    static thread_local boost::xpressive::cmatch what;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* start = begin;
    for (; start != end; ++start) {
        const bool canStart = colonFirst ? *start == ':' : (*start >= '0' && *start <= '9');
        if (canStart &&
            boost::xpressive::regex_search(start, end, what, pattern,
                                           boost::xpressive::regex_constants::match_continuous)) {
            break;
        }
    }
    if (start == end) {
        return false;
    }
    for (std::size_t k = 0; k < what.size() && k < match.captures.size(); ++k) {
        if (what[k].matched) {
            match.captures[k] = {static_cast<std::size_t>(what[k].first - begin),
                                 static_cast<std::size_t>(what[k].second - begin)};
        }
    }
    return true;
}

// The outcome that classifyLine's steps give from the three searches' results: `entry` and
// `repairable` are the first matches (if found) and `addressLike` whether that pattern is found.
inline std::optional<LineErrorKind> outcomeOf(std::string_view text, const PatternMatch* entry,
                                              const PatternMatch* repairable, bool addressLike) {
    const auto value = [&](const PatternMatch& m, std::size_t k) {
        return digitRunValue(text.data() + m.captures[k].begin, text.data() + m.captures[k].end);
    };
    const auto anyAbove255 = [&](const PatternMatch& m, std::size_t first, std::size_t last) {
        for (std::size_t k = first; k <= last; ++k) {
            if (value(m, k) >= 256) {
                return true;
            }
        }
        return false;
    };
    const auto address = [&](const PatternMatch& m, std::size_t first) {
        return makeAddress(value(m, first), value(m, first + 1), value(m, first + 2),
                           value(m, first + 3));
    };
    if (entry != nullptr) {
        if (anyAbove255(*entry, 1, 8) || address(*entry, 1) > address(*entry, 5)) {
            return LineErrorKind::IllegalAddress;
        }
        return std::nullopt;
    }
    if (repairable != nullptr) {
        const PatternMatch& m = *repairable;
        if (text[m.captures[9].begin] == '-') {
            if (anyAbove255(m, 1, 8) || address(m, 1) > address(m, 5)) {
                return LineErrorKind::SyntaxError;
            }
            return LineErrorKind::RepairableSyntax;
        }
        if (!anyAbove255(m, 1, 4) && value(m, 10) <= 32) {
            return LineErrorKind::RepairableSyntax;
        }
        return LineErrorKind::SyntaxError;
    }
    if (addressLike) {
        return LineErrorKind::SyntaxError;
    }
    return std::nullopt;
}

// classifyLine as the grammar states it: the text ends at its first NUL; each pattern is searched
// for only when the ones before it were not found.
inline std::optional<LineErrorKind> referenceClassifyLine(std::string_view text) {
    if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
        text =
            text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
    }
    PatternMatch entry;
    if (searchReference(verifierEntryPattern(), text, entry)) {
        return outcomeOf(text, &entry, nullptr, false);
    }
    PatternMatch repairable;
    if (searchReference(verifierRepairablePattern(), text, repairable)) {
        return outcomeOf(text, nullptr, &repairable, false);
    }
    PatternMatch unused;
    return outcomeOf(text, nullptr, nullptr,
                     searchReference(verifierAddressLikePattern(), text, unused));
}

}  // namespace quillmere::testing
