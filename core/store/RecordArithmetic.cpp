#include "core/store/RecordArithmetic.h"

#include <algorithm>

#include "core/store/Sorting.h"

namespace quillmere {
namespace {

// Records handled between two looks at the stop request: a few milliseconds of work.
constexpr std::size_t kStopStride = 1 << 16;
// Steps a sweep takes from its last place before it searches the rest by halves.
constexpr std::size_t kSweepSteps = 8;

// The first range of the merged set `removed` that ends at or after `address`, found from
// `from`: a few steps forward when `from` was the place of a lower address, else by halves.
std::size_t firstEndingFrom(std::span<const AddressRange> removed, Address address,
                            std::size_t from) {
    const auto endsBefore = [&](const AddressRange& r) { return r.last < address; };
    if (from > removed.size() || (from > 0 && !endsBefore(removed[from - 1]))) {
        from = 0;
    }
    for (std::size_t step = 0; step < kSweepSteps; ++step, ++from) {
        if (from == removed.size() || !endsBefore(removed[from])) {
            return from;
        }
    }
    return static_cast<std::size_t>(
        std::partition_point(removed.begin() + static_cast<std::ptrdiff_t>(from), removed.end(),
                             endsBefore) -
        removed.begin());
}

}  // namespace

std::vector<SortEntry> liveEntries(const RangeStore& store) {
    std::vector<SortEntry> records;
    records.reserve(static_cast<std::size_t>(store.recordCount()));
    for (RangeRecord* r = store.first(); r != nullptr; r = r->next) {
        if (r->range != 0) {
            records.push_back({r->range, r});
        }
    }
    return records;
}

std::vector<SortEntry> liveEntries(std::span<const SortEntry> order) {
    std::vector<SortEntry> records;
    records.reserve(order.size());
    for (const SortEntry& e : order) {
        if (e.key != 0) {
            records.push_back(e);
        }
    }
    return records;
}

std::vector<SortEntry> removeAllowedAddresses(RangeStore& store,
                                              std::span<const SortEntry> records,
                                              std::span<const AddressRange> allowed,
                                              RunControl* control) {
    std::vector<SortEntry> result;
    result.reserve(records.size());
    std::vector<AddressRange> pieces;
    std::size_t place = 0;
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (k % kStopStride == 0 && stopRequested(control)) {
            return {};
        }
        const SortEntry& entry = records[k];
        const AddressRange range = orderedRange(entry.key);
        place = firstEndingFrom(allowed, range.first, place);
        if (place == allowed.size() || allowed[place].first > range.last) {
            result.push_back(entry);  // untouched: stays as it was read
            continue;
        }
        pieces.clear();
        appendRangeWithout(range, allowed.subspan(place), pieces);
        RangeRecord* const record = entry.record;
        // Only the first piece can start at 0; alone, 0.0.0.0 would read as a dropped record.
        if (!pieces.empty() && pieces.front() == AddressRange{0, 0}) {
            pieces.erase(pieces.begin());
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // The first piece reuses the record; the others are new records under its caption.
            RangeRecord* piece = i == 0 ? record : allocateRecord(store);
            piece->caption = record->caption;
            piece->range = makeRange(pieces[i].first, pieces[i].last);
            result.push_back({piece->range, piece});
        }
        if (pieces.empty()) {
            record->range = 0;
        }
    }
    return result;
}

std::int64_t mergeRecords(std::vector<SortEntry>& records, RunControl* control) {
    struct Item {
        AddressRange range;
        RangeRecord* record;
    };
    std::vector<Item> items;
    items.reserve(records.size());
    for (const SortEntry& e : records) {
        items.push_back({orderedRange(e.key), e.record});
    }
    // The address sort has put the records in order already, unless a reversed range or a split
    // record moved a first address; only then is there work.
    const auto byFirst = [](const Item& a, const Item& b) { return a.range.first < b.range.first; };
    if (!std::is_sorted(items.begin(), items.end(), byFirst)) {
        std::stable_sort(items.begin(), items.end(), byFirst);
    }
    if (stopRequested(control)) {
        return 0;
    }
    records.clear();
    std::int64_t joined = 0;
    RangeRecord* keeper = nullptr;
    AddressRange group{0, 0};
    const auto close = [&] {
        const PackedRange range = makeRange(group.first, group.last);
        keeper->range = range;
        records.push_back({range, keeper});
    };
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k % kStopStride == 0 && stopRequested(control)) {
            records.clear();
            return joined;
        }
        const Item& item = items[k];
        if (keeper != nullptr && std::uint64_t{item.range.first} <= std::uint64_t{group.last} + 1) {
            group.last = std::max(group.last, item.range.last);
            item.record->range = 0;
            ++joined;
            continue;
        }
        if (keeper != nullptr) {
            close();
        }
        keeper = item.record;
        group = item.range;
    }
    if (keeper != nullptr) {
        close();
    }
    return joined;
}

void sortRecordsByCaption(std::vector<SortEntry>& records, RunControl* control) {
    if (records.size() < 2) {
        return;
    }
    stableSortByCaption(records.data(), records.size(), control);
}

RecordEdits sortAndEditRecords(RangeStore& store, bool sortByCaption, bool sortByAddress,
                               bool removeDuplicates, bool merge,
                               std::span<const AddressRange> allowed, RunControl* control) {
    RecordEdits edits;
    std::vector<SortEntry> records;
    if (sortByAddress) {
        const AddressOrder order = sortEntriesByAddress(store, removeDuplicates, control);
        if (stopRequested(control)) {
            return edits;
        }
        records = liveEntries(order.view());
    } else {
        sortAndRemoveDuplicates(store, false, false, removeDuplicates, control);
        if (stopRequested(control)) {
            return edits;
        }
        records = liveEntries(store);
    }
    edits.dropped = store.recordCount() - static_cast<std::int64_t>(records.size());
    // A stop between or inside the steps below leaves records edited but not relinked: the
    // export drops the store at a stop (core/ExportJob.cpp), so no half-edited list is written.
    if (!allowed.empty()) {
        std::vector<PackedRange> ranges;
        ranges.reserve(records.size());
        for (const SortEntry& e : records) {
            ranges.push_back(e.key);
        }
        sortPackedRanges(ranges, control);
        edits.allowed = static_cast<std::int64_t>(
            addressCount(intersectRanges(mergedSetOfSortedPacked(ranges), allowed)));
        if (stopRequested(control)) {
            return {};
        }
        records = removeAllowedAddresses(store, records, allowed, control);
    }
    if (merge && !stopRequested(control)) {
        edits.merged = mergeRecords(records, control);
    }
    if (sortByCaption && !stopRequested(control)) {
        sortRecordsByCaption(records, control);
    }
    if (stopRequested(control)) {
        return {};
    }
    edits.order = relinkRecords(store, records);
    edits.written = static_cast<std::int64_t>(records.size());
    return edits;
}

ListOrder relinkRecords(RangeStore& store, std::span<const SortEntry> records) {
    ListOrder order{makeWorkArray<RangeRecord*>(records.size()), records.size()};
    for (std::size_t i = 0; i < records.size(); ++i) {
        order.records[i] = records[i].record;
    }
    store.relink(order.view());
    return order;
}

}  // namespace quillmere
