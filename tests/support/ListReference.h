// The reference for the export's list line grammar: `strictEntryPattern` and
// `lenientEntryPattern` as Boost.Xpressive static regexes, written element for element as the
// grammar tables define them, with captures 1 to 11, and ReferenceMatcher, which searches them
// with regex_search (leftmost start, backtracking, greedy repeats, ordered alternatives) in the
// order matchListLine uses. Plus helpers to compare and print matches.
//
// Used only by the tests and the differential fuzz target, to check the hand-written scanner of
// core/formats/ListGrammar.cpp; production code never includes it. Each pattern is built once, on
// first use (a function-local static, so the first use may come from any thread); a
// ReferenceMatcher holds its match state and belongs to one thread. Exercised by
// tests/core/list_grammar_diff_test.cpp and fuzz/list_diff_fuzzer.cpp.
#pragma once

#include <boost/proto/deep_copy.hpp>
#include <boost/xpressive/xpressive_static.hpp>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/formats/ListGrammar.h"

namespace quillmere::testing {

// caption ':' ws* a '.' b '.' c '.' d ws* '-' ws* e '.' f '.' g '.' h ws* (line break | end).
inline const boost::xpressive::cregex& strictEntryPattern() {
    using namespace boost::xpressive;
    const mark_tag s10(10);  // Xpressive predefines s1 to s9 only.
    static const cregex pattern =
        (s9 = as_xpr(':')) >> *_s >> (s1 = repeat<1, 3>(_d)) >> '.' >> (s2 = repeat<1, 3>(_d)) >>
        '.' >> (s3 = repeat<1, 3>(_d)) >> '.' >> (s4 = repeat<1, 3>(_d)) >> *_s >>
        (s10 = as_xpr('-')) >> *_s >> (s5 = repeat<1, 3>(_d)) >> '.' >> (s6 = repeat<1, 3>(_d)) >>
        '.' >> (s7 = repeat<1, 3>(_d)) >> '.' >> (s8 = repeat<1, 3>(_d)) >> *_s >> (_ln | eos);
    return pattern;
}

// ':'? ws* a sep b sep c sep d ws* ('-'+ ws* e sep f sep g sep h | slash+ ws* n{1,2}) ws*
// (line break | end), sep being '.' or ',' and slash '/' or '\'.
inline const boost::xpressive::cregex& lenientEntryPattern() {
    using namespace boost::xpressive;
    const mark_tag s10(10);
    const mark_tag s11(11);
    // deep_copy: a proto expression kept in a variable must not refer to temporaries.
    const auto sep = boost::proto::deep_copy(set[as_xpr('.') | ',']);
    const auto slash = boost::proto::deep_copy(set[as_xpr('/') | '\\']);
    const auto octet = boost::proto::deep_copy(repeat<1, 3>(_d));
    static const cregex pattern = (s9 = !as_xpr(':')) >> *_s >> (s1 = octet) >> sep >>
                                  (s2 = octet) >> sep >> (s3 = octet) >> sep >> (s4 = octet) >>
                                  *_s >>
                                  (((s10 = +as_xpr('-')) >> *_s >> (s5 = octet) >> sep >>
                                    (s6 = octet) >> sep >> (s7 = octet) >> sep >> (s8 = octet)) |
                                   ((s10 = +slash) >> *_s >> (s11 = repeat<1, 2>(_d)))) >>
                                  *_s >> (_ln | eos);
    return pattern;
}

// Searches the patterns as matchListLine does and fills a ListMatch from the captures. Keeps
// one match_results between searches so that repeated calls do not allocate; one object per
// thread.
class ReferenceMatcher {
public:
    // The strict pattern searched over the whole line, the lenient one only if the strict one is
    // found nowhere: what matchListLine must return, capture for capture.
    ListPattern match(std::string_view text, ListMatch& result) {
        result = ListMatch{};
        if (search(strictEntryPattern(), text, result)) {
            result.pattern = ListPattern::Strict;
        } else if (search(lenientEntryPattern(), text, result)) {
            result.pattern = ListPattern::Lenient;
        }
        return result.pattern;
    }

private:
    bool search(const boost::xpressive::cregex& pattern, std::string_view text, ListMatch& match) {
        static constexpr char kEmpty[1] = {};
        const char* begin = text.empty() ? kEmpty : text.data();
        if (!boost::xpressive::regex_search(begin, begin + text.size(), m_what, pattern)) {
            return false;
        }
        for (std::size_t i = 0; i < match.captures.size(); ++i) {
            Capture& capture = match.captures[i];
            if (i < m_what.size() && m_what[i].matched) {
                capture.begin = static_cast<std::size_t>(m_what[i].first - begin);
                capture.end = static_cast<std::size_t>(m_what[i].second - begin);
            } else {
                capture = Capture{};
            }
        }
        return true;
    }

    boost::xpressive::cmatch m_what;
};

// Same pattern and every capture at the same place.
inline bool sameListMatch(const ListMatch& a, const ListMatch& b) {
    if (a.pattern != b.pattern) {
        return false;
    }
    for (std::size_t i = 0; i < a.captures.size(); ++i) {
        if (a.captures[i].begin != b.captures[i].begin || a.captures[i].end != b.captures[i].end) {
            return false;
        }
    }
    return true;
}

// The text with control and high bytes escaped, for failure messages.
inline std::string escapedText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out;
}

// "Strict 0[3,20) 1[5,6) ...", captures that take no part left out.
inline std::string describeListMatch(const ListMatch& match) {
    static constexpr const char* kNames[] = {"None", "Strict", "Lenient"};
    std::string out = kNames[static_cast<int>(match.pattern)];
    for (std::size_t i = 0; i < match.captures.size(); ++i) {
        const Capture& capture = match.captures[i];
        if (capture.begin != Capture::kNoCapture || capture.end != Capture::kNoCapture) {
            out += " " + std::to_string(i) + "[" + std::to_string(capture.begin) + "," +
                   std::to_string(capture.end) + ")";
        }
    }
    return out;
}

}  // namespace quillmere::testing
