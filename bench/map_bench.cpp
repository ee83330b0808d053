// The address map's stages, and the whole picture of a list as `quillmere-cli map -o` makes it:
// loadAddressMap of a generated list of 1M lines (ranges from one address to a /12, many cutting
// /24s in the middle, a few loose forms and bad lines), blockCoverage of its merged ranges, the
// grey map at each side, and the PNG of the full-size map. Fixed seed; the loaded entry count is
// checked once against the generator, and the coverage against the merged ranges' address count,
// before timing. Bytes/s of the whole run are of the list read. The generated entries lie at
// random all over the space, so the map is noise that zlib packs poorly (about 3 MB of PNG): a
// harder picture than any real list's (the three large shared lists together give 31 kB).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/Narrow.h"
#include "core/map/AddressMap.h"
#include "core/map/AddressMapJob.h"
#include "core/map/PngFile.h"
#include "core/ranges/RangeArithmetic.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// The scratch directory of the run, removed at its end.
struct Scratch {
    Scratch() {
        std::string pattern = fs::temp_directory_path() / "qm-map-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string path;
};

struct GeneratedList {
    std::string path;
    std::size_t bytes = 0;
    std::uint64_t entries = 0;  // lines the loader must keep
};

// A list of 1M lines shaped like the large real ones: 99 % of the entries span at most four /24s,
// the rest up to a /12; all start at a random address, 40 % also end inside a /24; 2 % are loose
// forms and 1 % of the lines hold no entry.
const GeneratedList& generatedList() {
    static Scratch dir;
    static GeneratedList list;
    if (!list.path.empty()) {
        return list;
    }
    constexpr std::uint64_t kLines = 1000000;
    std::mt19937_64 rng(1);
    std::string text;
    text.reserve(kLines * 48);
    char line[96];
    for (std::uint64_t i = 0; i < kLines; ++i) {
        const auto first = static_cast<std::uint32_t>(rng());
        const unsigned bits =
            static_cast<unsigned>(rng() % 100) < 99 ? rng() % 11 : 11 + rng() % 10;
        std::uint64_t last = std::uint64_t{first} + (std::uint64_t{1} << bits) - 1;
        if (rng() % 100 < 60) {
            last |= 0xFF;
        }
        last = std::min<std::uint64_t>(last, 0xFFFFFFFFu);
        const auto l = static_cast<std::uint32_t>(last);
        const unsigned kind = static_cast<unsigned>(rng() % 100);
        int n;
        if (kind < 97) {
            n = std::snprintf(line, sizeof line, "Net %u:%u.%u.%u.%u-%u.%u.%u.%u\n",
                              static_cast<unsigned>(rng() % 5000), first >> 24,
                              (first >> 16) & 0xFF, (first >> 8) & 0xFF, first & 0xFF, l >> 24,
                              (l >> 16) & 0xFF, (l >> 8) & 0xFF, l & 0xFF);
        } else if (kind < 99) {
            n = std::snprintf(line, sizeof line, "Loose %u %u,%u,%u,%u--%u,%u,%u,%u\r\n",
                              static_cast<unsigned>(rng() % 5000), first >> 24,
                              (first >> 16) & 0xFF, (first >> 8) & 0xFF, first & 0xFF, l >> 24,
                              (l >> 16) & 0xFF, (l >> 8) & 0xFF, l & 0xFF);
        } else {
            n = std::snprintf(line, sizeof line, "no address here %u\n", first);
        }
        text.append(line, static_cast<std::size_t>(n));
        list.entries += kind < 99 && !(first == 0 && l == 0);
    }
    list.path = dir.path + "/list.txt";
    std::ofstream(list.path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    list.bytes = text.size();
    return list;
}

AddressMapInput inputOf(const GeneratedList& list) {
    AddressMapInput input;
    input.inputPaths.push_back(fromNarrowBytes(list.path));
    return input;
}

// The merged ranges of the generated list, loaded once and checked.
const AddressMapData* loadedList() {
    static std::optional<AddressMapData> data;
    if (!data) {
        const GeneratedList& list = generatedList();
        MapLoadResult result = loadAddressMap(inputOf(list));
        if (result.status != ReadStatus::Done || result.data.files.size() != 1 ||
            result.data.files[0].entries != list.entries) {
            return nullptr;
        }
        data = std::move(result.data);
    }
    return &*data;
}

bool coverageAddsUp(const AddressMapData& data, const BlockCoverage& coverage) {
    const std::uint64_t sum = std::accumulate(coverage.begin(), coverage.end(), std::uint64_t{0});
    return sum == addressCount(data.merged);
}

// What `quillmere-cli map -o FILE LIST` does, less writing the file: read, merge, cover, draw,
// encode.
void BM_MapOfList(benchmark::State& state) {
    const GeneratedList& list = generatedList();
    const AddressMapData* checked = loadedList();
    if (checked == nullptr) {
        state.SkipWithError("the generated list did not load as generated");
        return;
    }
    const AddressMapInput input = inputOf(list);
    for (auto _ : state) {
        const MapLoadResult result = loadAddressMap(input);
        const MapImage image = mapPicture(input.inputPaths, result.data,
                                          blockCoverage(result.data.merged), MapPictureOptions{});
        benchmark::DoNotOptimize(encodePng(image));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(list.bytes));
}

void BM_BlockCoverage(benchmark::State& state) {
    const AddressMapData* data = loadedList();
    if (data == nullptr || !coverageAddsUp(*data, blockCoverage(data->merged))) {
        state.SkipWithError("the coverage does not add up to the merged ranges");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(blockCoverage(data->merged));
    }
    state.counters["ranges"] = static_cast<double>(data->merged.size());
}

void BM_GreyMap(benchmark::State& state) {
    const AddressMapData* data = loadedList();
    if (data == nullptr) {
        state.SkipWithError("the generated list did not load as generated");
        return;
    }
    const BlockCoverage coverage = blockCoverage(data->merged);
    const auto size = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(greyMap(coverage, size));
    }
}

void BM_EncodePng(benchmark::State& state) {
    const AddressMapData* data = loadedList();
    if (data == nullptr) {
        state.SkipWithError("the generated list did not load as generated");
        return;
    }
    const MapImage image = greyMap(blockCoverage(data->merged), 4096);
    const std::optional<std::string> once = encodePng(image);
    if (!once) {
        state.SkipWithError("libpng refused the map");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(encodePng(image));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.pixels.size()));
    state.counters["png bytes"] = static_cast<double>(once->size());
}

// Wall time: reading the list counts, as it does for the command line.
BENCHMARK(BM_MapOfList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlockCoverage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GreyMap)->Arg(4096)->Arg(1024)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmere

BENCHMARK_MAIN();
