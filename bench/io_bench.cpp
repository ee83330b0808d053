// List file I/O: loadListFile (block reads, grammar, records) and writeListFile (hand formatting,
// temporary file and rename) on generated lists of 100k and 1M lines: realistic captions, mostly
// canonical lines with some loose forms, prefixes and bad lines. Fixed seed; the loaded record
// count and the written size are checked once before timing. Bytes/s are of the file read or
// written. The shuffled write visits the records in the scattered order of a sorted list.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/store/ListLoader.h"
#include "core/output/ListWriter.h"
#include "core/store/RangeStore.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWords[] = {
    "China",    "Telecom",  "Level",     "Communications", "Microsoft", "Corp",       "Inc",
    "LLC",      "GmbH",     "Network",   "Hosting",        "Data",      "Center",     "Cloud",
    "Services", "Internet", "Broadband", "University",     "Bogon",     "Reserved",   "RIPE",
    "Amazon",   "Akamai",   "Hetzner",   "Online",         "Systems",   "Verizon",    "Comcast",
    "Orange",   "Vodafone", "[P2P]",     "_spyware",       "anti-p2p",  "Government", "Bank",
};

// The scratch directory of the run, removed at its end.
struct Scratch {
    Scratch() {
        std::string pattern = fs::temp_directory_path() / "qm-io-bench-XXXXXX";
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

Scratch& scratch() {
    static Scratch dir;
    return dir;
}

struct GeneratedList {
    std::string path;
    std::size_t bytes = 0;
    std::int64_t entries = 0;  // lines the loader must accept
};

// About 90 % canonical lines, 5 % loose forms, 4 % prefixes, 1 % lines that are no entry.
const GeneratedList& generatedList(std::int64_t lines) {
    static std::map<std::int64_t, GeneratedList> lists;
    GeneratedList& list = lists[lines];
    if (!list.path.empty()) {
        return list;
    }
    std::mt19937_64 rng(1);
    std::string text;
    text.reserve(static_cast<std::size_t>(lines) * 48);
    char tail[80];
    for (std::int64_t i = 0; i < lines; ++i) {
        std::string caption;
        for (int w = 1 + static_cast<int>(rng() % 3); w > 0; --w) {
            caption += kWords[rng() % std::size(kWords)];
            caption += ' ';
        }
        caption += std::to_string(rng() % 5000);
        const auto v = static_cast<unsigned>(rng());
        const unsigned a = v >> 24, b = (v >> 16) & 0xFF, c = (v >> 8) & 0xFF;
        const unsigned kind = static_cast<unsigned>(rng() % 100);
        int n;
        if (kind < 90) {
            n = std::snprintf(tail, sizeof tail, ":%u.%u.%u.0-%u.%u.%u.255\n", a, b, c, a, b, c);
        } else if (kind < 95) {
            n = std::snprintf(tail, sizeof tail, " %u,%u,%u,0--%u,%u,%u,255\r\n", a, b, c, a, b, c);
        } else if (kind < 99) {
            n = std::snprintf(tail, sizeof tail, ":%u.%u.0.0/16\n", a, b);
        } else {
            n = std::snprintf(tail, sizeof tail, ": no address here %u\n", a);
        }
        text += caption;
        text.append(tail, static_cast<std::size_t>(n));
        list.entries += kind < 99;
    }
    list.path = scratch().path + "/list-" + std::to_string(lines) + ".txt";
    std::ofstream(list.path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    list.bytes = text.size();
    return list;
}

void BM_LoadListFile(benchmark::State& state) {
    const GeneratedList& list = generatedList(state.range(0));
    {
        RangeStore store;
        if (loadListFile(list.path.c_str(), store) != ReadStatus::Done ||
            store.recordCount() != list.entries) {
            state.SkipWithError("the generated list did not load as generated");
            return;
        }
    }
    for (auto _ : state) {
        RangeStore store;
        benchmark::DoNotOptimize(loadListFile(list.path.c_str(), store) == ReadStatus::Done);
        benchmark::DoNotOptimize(store.recordCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(list.bytes));
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

enum class Order { Loaded, Shuffled, ShuffledWithHint };

// Relinks the list in a fixed random order: after sorting, the records and captions that the
// writer visits one after the other lie anywhere in memory. With a hint, the order is returned
// as the sort returns it; otherwise nothing is.
std::vector<RangeRecord*> shuffleList(RangeStore& store, Order order) {
    std::vector<RangeRecord*> records;
    for (RangeRecord* r = store.first(); r != nullptr; r = r->next) {
        records.push_back(r);
    }
    if (records.empty()) {
        return {};
    }
    std::shuffle(records.begin(), records.end(), std::mt19937_64(2));
    store.relink(records);
    if (order != Order::ShuffledWithHint) {
        return {};
    }
    return records;
}

// Writes the loaded list to a file (replace: temporary file and rename) or to /dev/null
// (formatting and write calls alone), in load order or shuffled as a sorted list is.
void writeBenchmark(benchmark::State& state, bool toDevNull, Order order = Order::Loaded) {
    const GeneratedList& list = generatedList(state.range(0));
    RangeStore store;
    if (loadListFile(list.path.c_str(), store) != ReadStatus::Done) {
        state.SkipWithError("the generated list did not load");
        return;
    }
    std::vector<RangeRecord*> hint;
    if (order != Order::Loaded) {
        hint = shuffleList(store, order);
    }
    std::uintmax_t expected = 0;
    for (const RangeRecord* r = store.first(); r != nullptr; r = r->next) {
        expected += std::strlen(r->caption) + 1 + 2;
        for (const Address address : {rangeFirst(r->range), rangeLast(r->range)}) {
            char text[16];
            expected += static_cast<std::uintmax_t>(
                std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24,
                              (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF));
        }
        expected += 1;  // '-'
    }
    const std::string out = scratch().path + "/out.txt";
    if (!writeListFile(store, out.c_str(), false, nullptr, hint) ||
        fs::file_size(out) != expected) {
        state.SkipWithError("the written list has not the expected size");
        return;
    }
    const char* target = toDevNull ? "/dev/null" : out.c_str();
    for (auto _ : state) {
        benchmark::DoNotOptimize(writeListFile(store, target, false, nullptr, hint));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(expected));
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(store.recordCount()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WriteListFile(benchmark::State& state) { writeBenchmark(state, false); }

void BM_WriteListFileDevNull(benchmark::State& state) { writeBenchmark(state, true); }

void BM_WriteListFileShuffledDevNull(benchmark::State& state) {
    writeBenchmark(state, true, Order::Shuffled);
}

void BM_WriteListFileSortedDevNull(benchmark::State& state) {
    writeBenchmark(state, true, Order::ShuffledWithHint);
}

BENCHMARK(BM_LoadListFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
// Wall time: the kernel's share of writing the file counts.
BENCHMARK(BM_WriteListFile)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WriteListFileDevNull)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteListFileShuffledDevNull)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
// Shuffled with the order hint that sorting leaves.
BENCHMARK(BM_WriteListFileSortedDevNull)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmere

BENCHMARK_MAIN();
