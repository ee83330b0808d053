// matchListLine throughput in bytes/s: on typical list lines (canonical, the lenient forms, lines
// that are no entry) and on hostile ones, lines as long as one read (1,023 bytes) of the shapes
// that make a backtracking search slow, and 10 MB of blank lines. Inputs are made in memory from
// a fixed seed; every set's results are checked before it is timed.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/ListGrammar.h"

namespace {

using quillmere::ListMatch;
using quillmere::ListPattern;

// Feeds prepared sets of lines to matchListLine, one call per line, and reports bytes and lines
// per second. The generator functions fill a LineSet each, registerAll binds every set to a
// benchmark name and one expected pattern, and runLines checks the set against that pattern before
// it times whole passes over it. A set may therefore hold only lines that give the same pattern.
// The sets are static because the registered lambdas read them after registerAll has returned.
constexpr std::size_t kLineRead = 1023;

// Lines kept in one buffer, as a block reader hands them over, with the end of each line (or one
// length for all, so that ten million blank lines do not bring 160 MB of string views along).
class LineSet {
public:
    // For sets with a list of ends only: once m_stride is set, forEach and count no longer look at
    // m_ends. Ends are 32-bit offsets, so the text must stay below 4 GiB.
    void add(std::string_view line) {
        m_storage += line;
        m_ends.push_back(static_cast<std::uint32_t>(m_storage.size()));
    }

    // `line` must not be empty: its length becomes the stride, and a stride of 0 means that the
    // ends are listed, which here would give a set of no lines.
    static LineSet repeated(std::string_view line, std::size_t count) {
        LineSet set;
        set.m_storage.reserve(line.size() * count);
        for (std::size_t i = 0; i < count; ++i) {
            set.m_storage += line;
        }
        set.m_stride = line.size();
        return set;
    }

    template <typename F>
    void forEach(F&& f) const {
        // The views point into m_storage and hold only until the set is changed or destroyed.
        const char* data = m_storage.data();
        if (m_stride != 0) {
            for (std::size_t at = 0; at < m_storage.size(); at += m_stride) {
                f(std::string_view(data + at, m_stride));
            }
            return;
        }
        // Each line begins where the one before ended: "ab\n" and "c\n" have the ends 3 and 5 and
        // come out as bytes 0 to 2 and 3 to 4.
        std::size_t begin = 0;
        for (const std::uint32_t end : m_ends) {
            f(std::string_view(data + begin, end - begin));
            begin = end;
        }
    }

    [[nodiscard]] std::size_t bytes() const { return m_storage.size(); }
    [[nodiscard]] std::size_t count() const {
        return m_stride != 0 ? m_storage.size() / m_stride : m_ends.size();
    }

private:
    std::string m_storage;
    std::vector<std::uint32_t> m_ends;
    // Length of every line in a set made by repeated(); 0 marks a set whose lines are given by
    // m_ends.
    std::size_t m_stride = 0;
};

// Source of the random parts of the lines. Each maker starts from the same seed, so a generator
// with a maker of its own gives the same set whatever was built before it.
class Maker {
public:
    // Draws from 0 to n - 1. `n` must be at least 1, as n - 1 would wrap at 0.
    unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(m_rng); }

    std::string caption() {
        static constexpr std::string_view kWords[] = {
            "Example range", "Bogon",    "ads",        "Tracker", "Some ISP Ltd.",
            "spam source",   "p2p peer", "Corp #1234", "Network", "Anti-infringement"};
        std::string out(kWords[below(std::size(kWords))]);
        if (below(2) == 0) {
            out += ' ';
            out += std::to_string(below(100000));
        }
        return out;
    }

    std::string octets(char separator) {
        std::string out;
        for (int i = 0; i < 4; ++i) {
            if (i > 0) {
                out += separator;
            }
            out += std::to_string(below(256));
        }
        return out;
    }

private:
    std::mt19937 m_rng{1};
};

// One iteration is a pass over the whole set, so the rates are worked out from the iterations
// times the set's bytes and lines. Line ends count as bytes.
void runLines(benchmark::State& state, const LineSet& set, ListPattern expected) {
    ListMatch match;
    bool allExpected = true;
    set.forEach([&](std::string_view line) {
        // After the first mismatch the && skips the matcher for the rest of the set, since the
        // benchmark is given up anyway.
        allExpected = allExpected && quillmere::matchListLine(line, match) == expected;
    });
    if (!allExpected) {
        state.SkipWithError("a line did not give the expected pattern");
        return;
    }
    for (auto _ : state) {
        set.forEach([&](std::string_view line) {
            // The result is otherwise unused; this keeps the compiler from dropping the call.
            benchmark::DoNotOptimize(quillmere::matchListLine(line, match));
        });
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(set.bytes()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(set.count()));
}

constexpr int kTypicalLines = 10000;

LineSet canonicalLines() {
    Maker maker;
    LineSet set;
    for (int i = 0; i < kTypicalLines; ++i) {
        // The two addresses are drawn independently, so the second is often the lower one. Strict
        // is expected all the same: the pattern depends on the line's form, not on the order of
        // its addresses.
        set.add(maker.caption() + ":" + maker.octets('.') + "-" + maker.octets('.') + "\n");
    }
    return set;
}

LineSet lenientLines() {
    Maker maker;
    LineSet set;
    for (int i = 0; i < kTypicalLines; ++i) {
        // A quarter of the lines each: commas for dots, a doubled hyphen with CR LF, an address
        // with "/0" to "/32", and a blank in place of the colon with blanks around the hyphen.
        switch (i % 4) {
            case 0:
                set.add(maker.caption() + ":" + maker.octets(',') + "-" + maker.octets(',') + "\n");
                break;
            case 1:
                set.add(maker.caption() + ":" + maker.octets('.') + "--" + maker.octets('.') +
                        "\r\n");
                break;
            case 2:
                set.add(maker.caption() + ":" + maker.octets('.') + "/" +
                        std::to_string(maker.below(33)) + "\n");
                break;
            default:
                set.add(maker.caption() + " " + maker.octets('.') + " - " + maker.octets('.') +
                        "\n");
                break;
        }
    }
    return set;
}

LineSet noEntryLines() {
    Maker maker;
    LineSet set;
    // Besides comments, a blank line and free text, three near misses: an address of three
    // numbers, a last number of four digits, and a complete range with text behind it. These take
    // the matcher further before it can give up.
    static constexpr std::string_view kLines[] = {
        "# Block list, generated 2024-06-01 12:00:00\n",
        "# see https://example.org/lists/level1 for details\n",
        "\n",
        "Bad caption:1.2.3-4.5.6.7\n",
        "Long octet:1.2.3.4-5.6.7.8888\n",
        "Trailing junk:10.0.0.0-10.0.0.255 ; comment\n",
        "just some free text without any address\n",
    };
    for (int i = 0; i < kTypicalLines; ++i) {
        set.add(kLines[maker.below(std::size(kLines))]);
    }
    return set;
}

// A 1,023-byte line of `shape` repeated, ending in a byte that no match can end on.
std::string hostileLine(std::string_view shape) {
    std::string line;
    while (line.size() < kLineRead - 1) {
        line += shape;
    }
    line.resize(kLineRead - 1);
    return line + "#";
}

// Digit runs of 1 to 4 digits broken by separators, hyphens and slashes, drawn at random.
std::string randomMixLine(Maker& maker, std::string_view breakers) {
    std::string line;
    while (line.size() < kLineRead - 1) {
        // A run repeats a single digit, such as "777"; runs of four are longer than an octet can
        // be. `breakers` must not be empty, because below() needs at least 1.
        line += std::string(1 + maker.below(4), static_cast<char>('0' + maker.below(10)));
        line += breakers[maker.below(static_cast<unsigned>(breakers.size()))];
    }
    line.resize(kLineRead - 1);
    return line + "#";
}

constexpr int kHostileLines = 100;

void registerAll() {
    static const LineSet canonical = canonicalLines();
    static const LineSet lenient = lenientLines();
    static const LineSet noEntry = noEntryLines();
    benchmark::RegisterBenchmark("Typical/canonical", [](benchmark::State& state) {
        runLines(state, canonical, ListPattern::Strict);
    });
    benchmark::RegisterBenchmark("Typical/lenient_forms", [](benchmark::State& state) {
        runLines(state, lenient, ListPattern::Lenient);
    });
    benchmark::RegisterBenchmark("Typical/no_entry", [](benchmark::State& state) {
        runLines(state, noEntry, ListPattern::None);
    });

    // Keeps `shapeName` as a bare pointer, so it has to be a string that outlives the benchmarks,
    // such as a literal.
    struct Shape {
        Shape(const char* shapeName, const std::string& line, ListPattern pattern)
            : name(shapeName), lines(LineSet::repeated(line, kHostileLines)), expected(pattern) {}
        const char* name;
        LineSet lines;
        ListPattern expected;
    };
    // Registered benchmarks keep references into it: filled once, never resized afterwards.
    static std::vector<Shape> shapes;
    // The random shapes and everyMix below all draw from this one maker in turn, so a random line
    // added or moved among them changes those that follow.
    Maker maker;
    // This shape and the next fill all 1,023 bytes with one character, without the closing "#" or
    // a line end.
    shapes.emplace_back("digits_1023", std::string(kLineRead, '7'), ListPattern::None);
    shapes.emplace_back("blanks_1023", std::string(kLineRead, ' '), ListPattern::None);
    shapes.emplace_back("tabs_and_spaces_1023", hostileLine(" \t\v"), ListPattern::None);
    shapes.emplace_back("dots", hostileLine("1."), ListPattern::None);
    shapes.emplace_back("commas", hostileLine("12,"), ListPattern::None);
    shapes.emplace_back("hyphens", hostileLine("1-"), ListPattern::None);
    shapes.emplace_back("slashes", hostileLine("1/2\\"), ListPattern::None);
    shapes.emplace_back("quads_and_hyphens", hostileLine("1.2.3.4-"), ListPattern::None);
    shapes.emplace_back("quads_and_hyphen_runs", hostileLine("123.45.6.7---"), ListPattern::None);
    shapes.emplace_back("quads_and_slashes", hostileLine("1.2.3.4/"), ListPattern::None);
    shapes.emplace_back("quads_and_blanks", hostileLine("1.2.3.4 "), ListPattern::None);
    shapes.emplace_back("four_digit_octets", hostileLine("1234.5678."), ListPattern::None);
    shapes.emplace_back("colon_entries_with_junk", hostileLine(":1.2.3.4-5.6.7.8 "),
                        ListPattern::None);
    shapes.emplace_back("random_mix_dots_hyphens", randomMixLine(maker, ".-"), ListPattern::None);
    shapes.emplace_back("random_mix_all_breakers", randomMixLine(maker, ".,-/\\"),
                        ListPattern::None);
    // Cut to 1,005 bytes, which also removes the closing "#", so that the 18 bytes added next
    // bring the line back to 1,023. The matcher has to get past all the broken digit runs before
    // it meets the one entry at the end.
    std::string late = randomMixLine(maker, ".,-/\\");
    late.resize(kLineRead - 18);
    shapes.emplace_back("random_mix_then_entry", late + "# 1.2.3.4-5.6.7.8\n",
                        ListPattern::Lenient);
    for (const Shape& shape : shapes) {
        // The lambda holds a reference to the element of `shapes`, not to the loop's own variable,
        // so it stays good after the loop.
        benchmark::RegisterBenchmark(
            (std::string("Hostile/") + shape.name).c_str(),
            [&shape](benchmark::State& state) { runLines(state, shape.lines, shape.expected); });
    }

    // Every mix: digit runs broken by each non-empty subset of dots, commas, hyphens and
    // slashes (with backslashes), several lines of each.
    static const LineSet everyMix = [&maker] {
        static constexpr std::string_view kBreakers[] = {".", ",", "-", "/\\"};
        LineSet set;
        // Bit i of `subset` selects kBreakers[i]: 5 has bits 0 and 2 set and gives ".-". The
        // values 1 to 15 with seven lines each make 105 lines.
        for (unsigned subset = 1; subset < 16; ++subset) {
            std::string breakers;
            for (unsigned i = 0; i < 4; ++i) {
                if ((subset & (1u << i)) != 0) {
                    breakers += kBreakers[i];
                }
            }
            for (int i = 0; i < 7; ++i) {
                set.add(randomMixLine(maker, breakers));
            }
        }
        return set;
    }();
    benchmark::RegisterBenchmark("Hostile/random_mix_every_subset", [](benchmark::State& state) {
        runLines(state, everyMix, ListPattern::None);
    });

    // The loader calls the matcher once per line: ten million one-byte lines.
    static const LineSet blankLines = LineSet::repeated("\n", 10 * 1000 * 1000);
    benchmark::RegisterBenchmark("Hostile/blank_lines_10MB", [](benchmark::State& state) {
        runLines(state, blankLines, ListPattern::None);
    });
    // The line has six bytes, so the division gives 1,666,666 copies and 9,999,996 bytes, just
    // under 10 MB.
    static const LineSet spaceLines = LineSet::repeated("  \t \r\n", 10 * 1000 * 1000 / 6);
    benchmark::RegisterBenchmark("Hostile/white_space_lines_10MB", [](benchmark::State& state) {
        runLines(state, spaceLines, ListPattern::None);
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before RunSpecifiedBenchmarks, which runs only what is registered by then. All
    // sets are built here, even if the arguments select a single benchmark.
    registerAll();
    benchmark::Initialize(&argc, argv);
    // Initialize takes out the options it knows; whatever is left is reported, and the program
    // ends with status 1 without timing anything.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
