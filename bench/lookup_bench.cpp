// The lookup engine (core/Lookup.h) on a list of 1M entries in memory, shaped like the large
// real lists (most entries a few /24s at a random address, 1 % up to a /12, captions of 8 to 60
// bytes so that some stand apart from their record): building the index from the scanned list,
// and answering 1M random addresses and 1M random /24 prefixes in one batch each, formatted as
// `quillmere-cli lookup` prints them into a stream that counts and drops the bytes. Fixed seed;
// the answers are checked once to find something before timing. Items/s are queries (or
// entries for the build).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "core/ListScan.h"
#include "core/Lookup.h"

namespace quillmere {
namespace {

constexpr std::size_t kEntries = 1000000;
constexpr std::size_t kQueries = 1000000;

// The list as a scan gives it: one part of kEntries entries.
std::vector<ScannedList> scannedList() {
    std::mt19937_64 rng(1);
    ScannedList list;
    list.entries.reserve(kEntries);
    for (std::size_t i = 0; i < kEntries; ++i) {
        const auto first = static_cast<std::uint32_t>(rng());
        const unsigned bits = rng() % 100 < 99 ? static_cast<unsigned>(rng() % 11)
                                               : 11 + static_cast<unsigned>(rng() % 10);
        const std::uint64_t last =
            std::min<std::uint64_t>(std::uint64_t{first} + (std::uint64_t{1} << bits) - 1,
                                    0xFFFFFFFFu);
        const std::size_t captionLength = 8 + rng() % 53;
        const std::size_t begin = list.captions.size();
        list.captions.append(captionLength, static_cast<char>('a' + i % 26));
        list.entries.push_back({makeRange(first, static_cast<Address>(last)),
                                static_cast<std::int64_t>(i + 1), begin, captionLength});
    }
    list.lines = static_cast<std::int64_t>(kEntries);
    std::vector<ScannedList> parts;
    parts.push_back(std::move(list));
    return parts;
}

LookupIndex builtIndex() { return buildLookupIndex({"list.txt"}, {scannedList()}); }

std::vector<LookupQuery> randomQueries(int prefix) {
    std::mt19937_64 rng(2);
    std::vector<LookupQuery> queries(kQueries);
    for (LookupQuery& query : queries) {
        const auto address = static_cast<Address>(rng());
        if (prefix < 0) {
            query = {address, address, address, -1};
        } else {
            const Address mask = ~((Address{1} << (32 - prefix)) - 1);
            query = {address & mask, (address & mask) | ~mask, address, prefix};
        }
    }
    return queries;
}

// Counts the bytes written to it and keeps none.
class CountingBuffer : public std::streambuf {
public:
    std::uint64_t bytes = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize count) override {
        bytes += static_cast<std::uint64_t>(count);
        return count;
    }
    int_type overflow(int_type c) override {
        ++bytes;
        return traits_type::not_eof(c);
    }
};

void BM_BuildLookupIndex(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ScannedList> parts = scannedList();
        state.ResumeTiming();
        LookupIndex index = buildLookupIndex({"list.txt"}, {std::move(parts)});
        benchmark::DoNotOptimize(index.index.nodes.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEntries));
}
BENCHMARK(BM_BuildLookupIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

void answer(benchmark::State& state, int prefix) {
    const LookupIndex index = builtIndex();
    const std::vector<LookupQuery> queries = randomQueries(prefix);
    CountingBuffer buffer;
    std::ostream out(&buffer);
    if (!answerLookupQueries(index, queries, {}, out)) {
        state.SkipWithError("no query found an entry");
        return;
    }
    for (auto _ : state) {
        buffer.bytes = 0;
        benchmark::DoNotOptimize(answerLookupQueries(index, queries, {}, out));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kQueries));
    state.counters["out_bytes"] = static_cast<double>(buffer.bytes);
}

void BM_AnswerAddresses(benchmark::State& state) { answer(state, -1); }
BENCHMARK(BM_AnswerAddresses)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnswerPrefixes(benchmark::State& state) { answer(state, 24); }
BENCHMARK(BM_AnswerPrefixes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quillmere

BENCHMARK_MAIN();
