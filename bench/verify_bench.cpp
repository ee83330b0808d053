// Verifier throughput: classifyLine on an ordinary list's lines and on hostile lines of the
// longest line read (1,023 digits, 1,023 blanks, digit runs broken by every mix of dots, commas,
// hyphens and slashes), and checkListFile on a generated list file. Inputs are made in memory
// from fixed seeds; each benchmark checks its results before timing and reports bytes per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "verify/FileChecker.h"
#include "verify/VerifierGrammar.h"

namespace {

using quillmere::LineErrorKind;

constexpr std::size_t kLongest = 1023;

struct Lines {
    std::vector<std::string> texts;
    std::size_t bytes = 0;
    // Outcome counts by construction: SyntaxError, IllegalAddress, RepairableSyntax, none.
    // Left out where the shape does not tell (the differential tests cover those lines).
    std::optional<std::array<std::size_t, 4>> expected = std::array<std::size_t, 4>{};
};

std::size_t outcomeIndex(std::optional<LineErrorKind> kind) {
    return kind ? static_cast<std::size_t>(*kind) : 3;
}

class ListMaker {
public:
    explicit ListMaker(std::uint64_t seed) : m_rng(seed) {}

    std::size_t below(std::size_t n) { return static_cast<std::size_t>(m_rng() % n); }

    // A line as block lists hold them: mostly entries with a caption of a few words, some
    // comments and blank lines, a few loose or broken forms. Adds its outcome to `lines`.
    void addLine(Lines& lines) {
        std::string text;
        std::size_t outcome = 3;
        const std::size_t kind = below(100);
        if (kind < 90) {
            const std::uint32_t first = static_cast<std::uint32_t>(m_rng());
            const std::uint32_t last = first + static_cast<std::uint32_t>(below(1u << 16));
            text = caption() + ":" + dotted(first) + "-" + dotted(last < first ? first : last);
        } else if (kind < 94) {
            text = "# " + caption() + " " + caption();
        } else if (kind < 96) {
            text.clear();
        } else if (kind < 98) {
            const std::uint32_t first = static_cast<std::uint32_t>(m_rng()) & 0xFFFFFF00u;
            text = caption() + ":" + dotted(first) + "/24";
            outcome = 2;
        } else {
            // No hyphen between the addresses: only address-like.
            text = caption() + ":" + dotted(static_cast<std::uint32_t>(m_rng())) + " " +
                   dotted(static_cast<std::uint32_t>(m_rng()));
            outcome = 0;
        }
        text += '\n';
        lines.bytes += text.size();
        lines.texts.push_back(std::move(text));
        ++(*lines.expected)[outcome];
    }

private:
    std::string caption() {
        static constexpr std::string_view kWords[] = {
            "Example", "range",  "RIPE",    "NCC",      "Administered", "by",    "ARIN",
            "APNIC",   "Bogon",  "network", "Spamhaus", "DROP",         "Tor",   "exit",
            "node",    "LACNIC", "AFRINIC", "Private",  "use",          "Local", "hosting"};
        std::string out;
        const std::size_t words = 1 + below(4);
        for (std::size_t i = 0; i < words; ++i) {
            if (i != 0) {
                out += ' ';
            }
            out += kWords[below(std::size(kWords))];
        }
        return out;
    }

    static std::string dotted(std::uint32_t address) {
        return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
               std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
    }

    std::mt19937_64 m_rng;
};

Lines ordinaryLines(std::size_t count) {
    ListMaker maker(1);
    Lines lines;
    for (std::size_t i = 0; i < count; ++i) {
        maker.addLine(lines);
    }
    return lines;
}

// Digit runs of 1 to 4 digits, each followed by a character picked from `breaks`.
std::string brokenRuns(std::mt19937_64& rng, std::string_view breaks) {
    std::string text;
    while (text.size() < kLongest) {
        text.append(1 + rng() % 4, static_cast<char>('0' + rng() % 10));
        text += breaks[rng() % breaks.size()];
    }
    text.resize(kLongest);
    return text;
}

void checkOutcomes(benchmark::State& state, const Lines& lines) {
    std::array<std::size_t, 4> counts{};
    for (const std::string& text : lines.texts) {
        ++counts[outcomeIndex(quillmere::classifyLine(text))];
    }
    if (lines.expected && counts != *lines.expected) {
        state.SkipWithError("classifyLine gave outcomes other than the lines were made for");
    }
}

void runLines(benchmark::State& state, const Lines& lines) {
    checkOutcomes(state, lines);
    for (auto _ : state) {
        for (const std::string& text : lines.texts) {
            benchmark::DoNotOptimize(quillmere::classifyLine(text));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(lines.bytes));
}

void BM_ClassifyOrdinaryList(benchmark::State& state) {
    static const Lines lines = ordinaryLines(10000);
    runLines(state, lines);
}
BENCHMARK(BM_ClassifyOrdinaryList);

// Hostile lines of one shape, the outcome of each known from the shape.
Lines hostileLines(const std::string& text, std::optional<LineErrorKind> outcome) {
    Lines lines;
    for (int i = 0; i < 64; ++i) {
        lines.texts.push_back(text);
        lines.bytes += text.size();
        ++(*lines.expected)[outcomeIndex(outcome)];
    }
    return lines;
}

void BM_ClassifyDigits(benchmark::State& state) {
    static const Lines lines = hostileLines(std::string(kLongest, '7'), std::nullopt);
    runLines(state, lines);
}
BENCHMARK(BM_ClassifyDigits);

void BM_ClassifyBlanks(benchmark::State& state) {
    static const Lines lines = hostileLines(std::string(kLongest, ' '), std::nullopt);
    runLines(state, lines);
}
BENCHMARK(BM_ClassifyBlanks);

// Runs of single digits joined by dots: address-like nowhere, though every part almost is.
void BM_ClassifyDottedSingles(benchmark::State& state) {
    std::string text;
    while (text.size() < kLongest) {
        text += "1.";
    }
    text.resize(kLongest);
    static const Lines lines = hostileLines(text, std::nullopt);
    runLines(state, lines);
}
BENCHMARK(BM_ClassifyDottedSingles);

// Digit runs broken by every non-empty mix of '.', ',', '-', '/' and '\' (the argument is the
// mix as a bit set), 64 different lines of each. Without a separator nothing is address-like, so
// there is no finding; with one, the outcome depends on the draw.
void BM_ClassifyBrokenRuns(benchmark::State& state) {
    static constexpr char kBreaks[] = {'.', ',', '-', '/', '\\'};
    const auto mix = static_cast<unsigned>(state.range(0));
    std::string breaks;
    for (unsigned bit = 0; bit < 5; ++bit) {
        if ((mix >> bit) & 1) {
            breaks += kBreaks[bit];
        }
    }
    state.SetLabel(breaks);
    std::mt19937_64 rng(mix);
    Lines lines;
    const bool separators = (mix & 3) != 0;
    if (separators) {
        lines.expected.reset();
    }
    for (int i = 0; i < 64; ++i) {
        lines.texts.push_back(brokenRuns(rng, breaks));
        lines.bytes += kLongest;
        if (!separators) {
            ++(*lines.expected)[3];
        }
    }
    runLines(state, lines);
}
BENCHMARK(BM_ClassifyBrokenRuns)->DenseRange(1, 31);

// One short shape repeated to a line read (whole shapes only), each a worst case of a part of the
// search: many colons that entryPattern tries (a digit after each, almost-entries, entries that
// the text after them defeats), many line breaks that repairablePattern parses back from, and
// long address-like near-misses. Each outcome follows from the shape.
void BM_ClassifyShapes(benchmark::State& state) {
    struct Shape {
        std::string_view text;
        std::optional<LineErrorKind> outcome;
    };
    static constexpr Shape kShapes[] = {
        {":1", std::nullopt},
        {":1.2.3.4", std::nullopt},
        {":1.2.3.4-5.6.7.8 x", LineErrorKind::SyntaxError},
        {"1\r", std::nullopt},
        {"1.2.3.4\r", LineErrorKind::SyntaxError},
        {"1.2.3.4-", LineErrorKind::SyntaxError},
        {"12.3-", std::nullopt},
        {"1 . ", std::nullopt},
    };
    const Shape& shape = kShapes[state.range(0)];
    std::string label;
    for (const char c : shape.text) {
        label += c == '\r' ? std::string("\\r") : std::string(1, c);
    }
    state.SetLabel(label);
    std::string text;
    while (text.size() + shape.text.size() <= kLongest) {
        text += shape.text;
    }
    runLines(state, hostileLines(text, shape.outcome));
}
BENCHMARK(BM_ClassifyShapes)->DenseRange(0, 7);

// checkListFile on a list file of ordinary lines, read from the page cache.
class ListFile {
public:
    explicit ListFile(const Lines& lines) {
        m_path = std::filesystem::temp_directory_path() /
                 ("quillmere-verify-bench-" + std::to_string(::getpid()) + ".txt");
        std::ofstream out(m_path, std::ios::binary);
        for (const std::string& text : lines.texts) {
            out << text;
        }
    }
    ~ListFile() { std::filesystem::remove(m_path); }
    ListFile(const ListFile&) = delete;
    ListFile& operator=(const ListFile&) = delete;

    [[nodiscard]] std::string path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

void BM_CheckListFile(benchmark::State& state) {
    const Lines lines = ordinaryLines(200000);
    const ListFile file(lines);
    const std::string path = file.path();
    quillmere::LineErrorList list;
    const std::array<std::size_t, 4>& expected = *lines.expected;
    const auto expectedFindings =
        static_cast<std::int64_t>(expected[0] + expected[1] + expected[2]);
    if (quillmere::checkListFile(path.c_str(), list) != quillmere::ReadStatus::Done ||
        list.count() != expectedFindings) {
        state.SkipWithError("checkListFile did not find what the file was made with");
    }
    quillmere::resetLineErrorList(list);
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillmere::checkListFile(path.c_str(), list));
        quillmere::resetLineErrorList(list);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(lines.bytes));
}
BENCHMARK(BM_CheckListFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
