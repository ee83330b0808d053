#include "core/store/RecordArithmetic.h"

#include <algorithm>
#include <memory>

#include "core/store/Sorting.h"

namespace quillmere {
namespace {

// Records handled between two looks at the stop request: a few milliseconds of work.
constexpr std::size_t kStopStride = 1 << 16;

}  // namespace

std::vector<RangeRecord*> liveRecords(const RangeStore& store) {
    std::vector<RangeRecord*> records;
    records.reserve(static_cast<std::size_t>(store.recordCount()));
    for (RangeRecord* r = store.first(); r != nullptr; r = r->next) {
        if (r->range != 0) {
            records.push_back(r);
        }
    }
    return records;
}

std::vector<AddressRange> mergedSetOfRecords(std::span<RangeRecord* const> records) {
    std::vector<AddressRange> ranges;
    ranges.reserve(records.size());
    for (const RangeRecord* r : records) {
        ranges.push_back(orderedRange(r->range));
    }
    return mergedSetOfRanges(std::move(ranges));
}

std::vector<RangeRecord*> removeAllowedAddresses(RangeStore& store,
                                                 std::span<RangeRecord* const> records,
                                                 std::span<const AddressRange> allowed,
                                                 RunControl* control) {
    std::vector<RangeRecord*> result;
    result.reserve(records.size());
    std::vector<AddressRange> pieces;
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (k % kStopStride == 0 && stopRequested(control)) {
            return {};
        }
        RangeRecord* const record = records[k];
        const AddressRange range = orderedRange(record->range);
        pieces.clear();
        appendRangeWithout(range, allowed, pieces);
        if (pieces.size() == 1 && pieces.front() == range) {
            result.push_back(record);  // untouched: stays as it was read
            continue;
        }
        // Only the first piece can start at 0; alone, 0.0.0.0 would read as a dropped record.
        if (!pieces.empty() && pieces.front() == AddressRange{0, 0}) {
            pieces.erase(pieces.begin());
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // The first piece reuses the record; the others are new records under its caption.
            RangeRecord* piece = i == 0 ? record : allocateRecord(store);
            piece->caption = record->caption;
            piece->range = makeRange(pieces[i].first, pieces[i].last);
            result.push_back(piece);
        }
        if (pieces.empty()) {
            record->range = 0;
        }
    }
    return result;
}

std::int64_t mergeRecords(std::vector<RangeRecord*>& records, RunControl* control) {
    struct Item {
        AddressRange range;
        RangeRecord* record;
    };
    std::vector<Item> items;
    items.reserve(records.size());
    for (RangeRecord* r : records) {
        items.push_back({orderedRange(r->range), r});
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
            keeper->range = makeRange(group.first, group.last);
        }
        keeper = item.record;
        group = item.range;
        records.push_back(keeper);
    }
    if (keeper != nullptr) {
        keeper->range = makeRange(group.first, group.last);
    }
    return joined;
}

void sortRecordsByCaption(std::vector<RangeRecord*>& records, RunControl* control) {
    if (records.size() < 2) {
        return;
    }
    auto entries = std::make_unique_for_overwrite<SortEntry[]>(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        entries[i] = SortEntry{0, records[i]};
    }
    stableSortByCaption(entries.get(), records.size(), control);
    if (stopRequested(control)) {
        return;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i] = entries[i].record;
    }
}

RecordEdits sortAndEditRecords(RangeStore& store, bool sortByCaption, bool sortByAddress,
                               bool removeDuplicates, bool merge,
                               std::span<const AddressRange> allowed, RunControl* control) {
    sortAndRemoveDuplicates(store, false, sortByAddress, removeDuplicates, control);
    RecordEdits edits;
    if (stopRequested(control)) {
        return edits;
    }
    std::vector<RangeRecord*> records = liveRecords(store);
    edits.dropped = store.recordCount() - static_cast<std::int64_t>(records.size());
    // A stop between or inside the steps below leaves records edited but not relinked: the
    // export drops the store at a stop (core/ExportJob.cpp), so no half-edited list is written.
    if (!allowed.empty()) {
        edits.allowed = static_cast<std::int64_t>(
            addressCount(intersectRanges(mergedSetOfRecords(records), allowed)));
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

ListOrder relinkRecords(RangeStore& store, std::span<RangeRecord* const> records) {
    ListOrder order{makeWorkArray<RangeRecord*>(records.size()), records.size()};
    std::copy(records.begin(), records.end(), order.records.get());
    store.relink(records);
    return order;
}

}  // namespace quillmere
