// Export hot paths: sortAndRemoveDuplicates over generated stores of 100k and 1M records in
// shuffled load order, about 10 % of them repeating an earlier range, captions drawn with a skew
// from a few thousand realistic names. Fixed seed; every option mix is checked once against an
// independent count before it is timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/store/RangeStore.h"
#include "core/store/Sorting.h"

namespace quillmere {
namespace {

// Builds a store of generated records per size and times sortAndRemoveDuplicates on it under six
// mixes of switches. fixtureOf makes each store on first use and keeps it, so all mixes of one
// size share it and start from whatever state the previous one left. sortExport therefore calls
// restore before every run, has resultIsRight judge one untimed run, and only then starts the
// clock. These words are the raw material of the captions.
constexpr const char* kWords[] = {
    "China",          "Telecom",    "Unicom",       "Beijing",   "Guangdong", "Level",
    "Communications", "Microsoft",  "Corp",         "Inc",       "LLC",       "Ltd",
    "GmbH",           "Network",    "Networks",     "Hosting",   "Data",      "Center",
    "Cloud",          "Services",   "Internet",     "Broadband", "Cable",     "Wireless",
    "Mobile",         "University", "College",      "Bogon",     "Reserved",  "IANA",
    "RIPE",           "ARIN",       "APNIC",        "LACNIC",    "AFRINIC",   "Amazon",
    "Google",         "Akamai",     "Technologies", "Digital",   "Ocean",     "Hetzner",
    "Online",         "Solutions",  "Systems",      "Group",     "Media",     "Global",
    "Pacific",        "Atlantic",   "North",        "South",     "East",      "West",
    "Verizon",        "Comcast",    "AT&T",         "Sprint",    "Deutsche",  "Telekom",
    "Orange",         "Vodafone",   "Korea",        "Japan",     "NTT",       "Brazil",
    "Russia",         "Rostelecom", "[P2P]",        "_spyware",  "anti-p2p",  "Government",
    "Ministry",       "Defense",    "Research",     "Institute", "Bank",
};

// Captions of real lists repeat: a few thousand names, some of them very common.
std::vector<std::string> makeCaptionNames(std::mt19937_64& rng, std::size_t count) {
    std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> words(1, 4);
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        std::string name;
        for (int w = words(rng); w > 0; --w) {
            if (!name.empty()) {
                name += ' ';
            }
            name += kWords[word(rng)];
        }
        // Every seventh name ends in its own index (k = 14 gives " 14"), which keeps these names
        // apart even where the drawn words coincide.
        if (k % 7 == 0) {
            name += ' ' + std::to_string(k);
        }
        names.push_back(std::move(name));
    }
    return names;
}

// loadOrder[k] and ranges[k] belong together: the record in load position k and the range it was
// loaded with. The pointers refer to records allocated from `store`, so they are of use only as
// long as it lives.
struct Fixture {
    RangeStore store;
    std::vector<RangeRecord*> loadOrder;
    std::vector<PackedRange> ranges;
    std::int64_t duplicates = 0;
    // The store's invalidCount when the list was last put back: each run adds its drops to it.
    std::int64_t invalidBefore = 0;

    // Puts the store's list back into its loaded state.
    void restore() {
        // Relinking alone would not undo a run: a dropped record is recognised by a range of 0, so
        // every range is written back too.
        for (std::size_t k = 0; k < loadOrder.size(); ++k) {
            loadOrder[k]->range = ranges[k];
        }
        store.relink(loadOrder);
        // Read after the relink, so the baseline is the count the next run really starts from.
        invalidBefore = store.invalidCount();
    }
};

std::unique_ptr<Fixture> makeFixture(std::size_t count) {
    auto fixture = std::make_unique<Fixture>();
    // The size is part of the seed, so each size has its own data, the same whenever it is built.
    std::mt19937_64 rng(20240611u + count);
    // 100,000 records share 500 names and 1,000,000 share 5,000; the floor of 50 serves small
    // sizes.
    const auto names = makeCaptionNames(rng, std::max<std::size_t>(count / 200, 50));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> bits(0, 16);
    std::vector<PackedRange> ranges;
    ranges.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        // The first record has nothing to repeat, hence k > 0. The index is a fraction of k, so it
        // stays below k: at k = 1000 a draw of 0.25 repeats ranges[250].
        if (k > 0 && unit(rng) < 0.1) {
            ranges.push_back(ranges[static_cast<std::size_t>(unit(rng) * static_cast<double>(k))]);
            continue;
        }
        // Never 0.0.0.0: the generated records are all live.
        const auto first = static_cast<Address>(rng() % 0xFFFF0000u) + 1;
        // The block spans 1 to 65,536 addresses. The highest possible start is 0xFFFF0000, and
        // adding 65,535 to it gives 0xFFFFFFFF, so the end never wraps past the last address.
        ranges.push_back(makeRange(first, first + ((Address{1} << bits(rng)) - 1)));
    }
    // Until here a repeat always stands behind the range it copies; shuffling removes that order.
    std::shuffle(ranges.begin(), ranges.end(), rng);
    fixture->ranges = ranges;
    // Counted from the ranges themselves, not from the 10 % draw, so chance repeats are included.
    // A range that occurs three times counts as two duplicates.
    fixture->duplicates = static_cast<std::int64_t>(
        count - std::unordered_set<PackedRange>(ranges.begin(), ranges.end()).size());
    fixture->loadOrder.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        // Squaring a uniform number skews the draw towards the first, most common names.
        const double u = unit(rng);
        // With 500 names, u = 0.5 picks index 125: half of all draws fall on the first quarter of
        // the names.
        const std::string& name =
            names[static_cast<std::size_t>(u * u * static_cast<double>(names.size()))];
        RangeRecord* record = allocateRecord(fixture->store);
        record->caption = allocateCaption(fixture->store, name.size());
        // The terminating zero is copied too, so the caption needs room for size() + 1 bytes.
        std::memcpy(record->caption, name.c_str(), name.size() + 1);
        record->range = ranges[k];
        appendRecord(fixture->store, record);
        fixture->loadOrder.push_back(record);
    }
    return fixture;
}

Fixture& fixtureOf(std::size_t count) {
    // The library may call a benchmark function several times while it settles the iteration
    // count; the cache keeps a million records from being generated anew each time.
    static std::map<std::size_t, std::unique_ptr<Fixture>> fixtures;
    auto& slot = fixtures[count];
    if (!slot) {
        slot = makeFixture(count);
    }
    return *slot;
}

// The fields stand in the order of sortAndRemoveDuplicates' switches, and the Mix{...} lists below
// fill them by position.
struct Mix {
    bool sortByCaption;
    bool sortByAddress;
    bool removeDuplicates;
};

// The result must hold the expected drops and orders, else the timing means nothing.
bool resultIsRight(const Fixture& fixture, const Mix& mix) {
    const RangeStore& store = fixture.store;
    if (store.invalidCount() - fixture.invalidBefore !=
        (mix.removeDuplicates ? fixture.duplicates : 0)) {
        return false;
    }
    std::int64_t listed = 0;
    const RangeRecord* previous = nullptr;
    const RangeRecord* previousLive = nullptr;
    for (const RangeRecord* r = store.first(); r != nullptr; previous = r, r = r->next) {
        const bool keepsLoadOrder = !mix.sortByCaption && !mix.sortByAddress;
        // With no sort asked for, every record must be in its load position, so a dropped
        // duplicate has to stay linked as well.
        if (keepsLoadOrder && r != fixture.loadOrder[static_cast<std::size_t>(listed)]) {
            return false;
        }
        ++listed;
        if (previous != nullptr && compareCaptions(previous->caption, r->caption) != 0) {
            if (mix.sortByCaption && compareCaptions(previous->caption, r->caption) > 0) {
                return false;
            }
            // Under both sorts the addresses ascend only within one caption, so a new caption
            // starts the comparison afresh. Without the caption sort previousLive is kept, and one
            // address order must run through the whole list.
            if (mix.sortByCaption) {
                previousLive = nullptr;
            }
        }
        if (r->range == 0) {
            continue;
        }
        if (mix.sortByAddress && previousLive != nullptr && previousLive->range > r->range) {
            return false;
        }
        previousLive = r;
    }
    // Catches a chain that was cut short or a last pointer that no longer names the final record.
    return listed == store.recordCount() && previous == store.last();
}

void sortExport(benchmark::State& state, Mix mix) {
    const auto count = static_cast<std::size_t>(state.range(0));
    Fixture& fixture = fixtureOf(count);
    fixture.restore();
    sortAndRemoveDuplicates(fixture.store, mix.sortByCaption, mix.sortByAddress,
                            mix.removeDuplicates);
    if (!resultIsRight(fixture, mix)) {
        state.SkipWithError("wrong result");
        return;
    }
    for (auto _ : state) {
        // The restore touches every record and is kept off the clock. Without it, each iteration
        // after the first would get a list already processed.
        state.PauseTiming();
        fixture.restore();
        state.ResumeTiming();
        sortAndRemoveDuplicates(fixture.store, mix.sortByCaption, mix.sortByAddress,
                                mix.removeDuplicates);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}

// The export's defaults first, then each switch that changes the work.
BENCHMARK_CAPTURE(sortExport, all, Mix{true, true, true})
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sortExport, address_duplicates, Mix{false, true, true})
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sortExport, address, Mix{false, true, false})
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
// No sort is asked for here, so this run must find the repeats and still leave the load order
// intact.
BENCHMARK_CAPTURE(sortExport, duplicates, Mix{false, false, true})
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sortExport, caption, Mix{true, false, false})
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
// Differs from `all` only in the removal of duplicates, so the two timings together show what that
// step costs.
BENCHMARK_CAPTURE(sortExport, caption_address, Mix{true, true, false})
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmere

BENCHMARK_MAIN();
