// Round trip of the export on arbitrary bytes: load -> sort -> write -> load -> sort -> write.
// The first byte picks the three sort switches, the rest is the list file. Checked: the store's
// invariants after loading and after sorting, the orders the switches promise, the written file
// against the line format, and, when every written line is short enough to be read whole, that
// reloading the export gives back exactly its records and that exporting it again gives the same
// file (the same lines, where sorting by address without duplicate removal may reorder equal
// ranges).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/InputSource.h"
#include "common/LineReader.h"
#include "core/store/ListLoader.h"
#include "core/output/ListWriter.h"
#include "core/store/RangeStore.h"
#include "core/store/Sorting.h"

namespace {

using namespace quillmere;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "roundtrip: %s\n", what);
        std::abort();
    }
}

// One scratch directory for the whole process, removed at its end.
struct ScratchDir {
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-roundtrip-XXXXXX");
        require(::mkdtemp(pattern.data()) != nullptr, "cannot make a scratch directory");
        path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const char* name) const { return path + "/" + name; }
    std::string path;
};

struct Entry {
    std::string caption;
    PackedRange range;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> liveEntries(const RangeStore& store) {
    std::vector<Entry> result;
    for (const RangeRecord* r = store.first(); r != nullptr; r = r->next) {
        if (r->range != 0) {
            result.push_back({r->caption, r->range});
        }
    }
    return result;
}

void checkInvariants(const RangeStore& store) {
    std::int64_t count = 0;
    const RangeRecord* last = nullptr;
    for (const RangeRecord* r = store.first(); r != nullptr; r = r->next) {
        require(r->caption != nullptr, "record without caption");
        // A caption is the front of one read piece.
        require(std::strlen(r->caption) < kMaxLineLength, "caption longer than a piece");
        last = r;
        ++count;
    }
    require(count == store.recordCount(), "walk does not visit recordCount records");
    require(last == store.last(), "walk does not end at the last record");
    require(store.invalidCount() >= 0 && store.invalidCount() <= store.recordCount(),
            "invalidCount out of bounds");
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string expectedFile(const std::vector<Entry>& entries) {
    std::string out;
    for (const Entry& e : entries) {
        const Address f = rangeFirst(e.range);
        const Address l = rangeLast(e.range);
        char tail[64];
        std::snprintf(tail, sizeof tail, ":%u.%u.%u.%u-%u.%u.%u.%u\r\n", f >> 24, (f >> 16) & 0xFF,
                      (f >> 8) & 0xFF, f & 0xFF, l >> 24, (l >> 16) & 0xFF, (l >> 8) & 0xFF,
                      l & 0xFF);
        out += e.caption;
        out += tail;
    }
    return out;
}

std::vector<std::string_view> sortedLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end + 1));
        text.remove_prefix(end + 1);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

struct Switches {
    bool byCaption;
    bool byAddress;
    bool removeDuplicates;
};

// Returns the order the sort left, for the writer, as the export passes it.
ListOrder sortAndCheck(RangeStore& store, const Switches& s) {
    const std::int64_t before = store.recordCount();
    ListOrder listOrder =
        sortAndRemoveDuplicates(store, s.byCaption, s.byAddress, s.removeDuplicates);
    checkInvariants(store);
    require(store.recordCount() == before, "sorting changed recordCount");
    if (!s.removeDuplicates) {
        require(store.invalidCount() == 0, "records dropped without duplicate removal");
    }
    const std::vector<Entry> live = liveEntries(store);
    if (s.removeDuplicates && store.recordCount() >= 2) {
        std::vector<PackedRange> ranges;
        for (const Entry& e : live) {
            ranges.push_back(e.range);
        }
        std::sort(ranges.begin(), ranges.end());
        require(std::adjacent_find(ranges.begin(), ranges.end()) == ranges.end(),
                "a duplicate range survived");
        require(
            static_cast<std::int64_t>(live.size()) == store.recordCount() - store.invalidCount(),
            "Output is not the number of live records");
    }
    for (std::size_t i = 1; i < live.size(); ++i) {
        const int order = compareCaptions(live[i - 1].caption.c_str(), live[i].caption.c_str());
        if (s.byCaption) {
            require(order <= 0, "captions out of order");
        }
        if (s.byAddress && (!s.byCaption || order == 0)) {
            require(live[i - 1].range <= live[i].range, "addresses out of order");
        }
    }
    return listOrder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An input larger than 64 KiB tells nothing that shorter ones do not, and costs file I/O.
    if (size < 1 || size > 64 * 1024) {
        return 0;
    }
    static const ScratchDir dir;
    const Switches switches{(data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) != 0};
    const std::string input = dir.file("input.txt");
    const std::string first = dir.file("first.txt");
    const std::string second = dir.file("second.txt");
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
        require(out.good(), "cannot write the input");
    }

    RangeStore loaded;
    if (loadListFile(input.c_str(), loaded) != ReadStatus::Done) {
        // Bytes that start like a compressed stream are decoded, and a damaged stream is a read
        // error by design; a plain text always loads.
        require(InputSource::open(input.c_str()).content() != InputContent::Plain,
                "a readable file failed to load");
        return 0;
    }
    checkInvariants(loaded);
    require(loaded.invalidCount() == 0, "loading counted invalid records");
    const ListOrder loadedOrder = sortAndCheck(loaded, switches);
    const std::vector<Entry> exported = liveEntries(loaded);
    require(writeListFile(loaded, first.c_str(), false, nullptr, loadedOrder.view()),
            "writing the export failed");
    const std::string firstBytes = readFile(first);
    require(firstBytes == expectedFile(exported), "the export is not the line format");

    // An export whose first caption starts like a compressed stream or a byte-order mark is read
    // back through that decoding, by design: a different list.
    if (!InputSource::open(first.c_str()).isPlain() || firstBytes.starts_with("\xEF\xBB\xBF")) {
        return 0;
    }
    for (const std::string_view line : sortedLines(firstBytes)) {
        if (line.size() > kMaxLineLength) {
            return 0;  // read back in pieces: a different list, by design
        }
    }
    RangeStore reloaded;
    require(loadListFile(first.c_str(), reloaded) == ReadStatus::Done, "the export failed to load");
    checkInvariants(reloaded);
    require(liveEntries(reloaded) == exported, "reloading the export changed its records");
    require(reloaded.recordCount() == static_cast<std::int64_t>(exported.size()),
            "the export holds dropped records");
    const ListOrder reloadedOrder = sortAndCheck(reloaded, switches);
    require(writeListFile(reloaded, second.c_str(), false, nullptr, reloadedOrder.view()),
            "writing the re-export failed");
    const std::string secondBytes = readFile(second);
    if (switches.removeDuplicates || !switches.byAddress) {
        require(secondBytes == firstBytes, "re-exporting an export changed it");
    } else {
        require(sortedLines(secondBytes) == sortedLines(firstBytes),
                "re-exporting an export changed its lines");
    }
    return 0;
}
