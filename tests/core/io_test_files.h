// Helpers for the loader, writer, output-file and export-job tests: permission bits and hand-made
// records, beside the shared scratch directory and file helpers (tests/support).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/RangeStore.h"
#include "tests/support/ScratchDir.h"

namespace quillmere::testing {

namespace fs = std::filesystem;

inline mode_t permissionBits(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Appends a record with a copy of `caption`, as the loader would make it.
inline void addRecord(RangeStore& store, std::string_view caption, PackedRange range) {
    RangeRecord* record = allocateRecord(store);
    char* text = allocateCaption(store, caption.size());
    std::memcpy(text, caption.data(), caption.size());
    text[caption.size()] = '\0';
    record->caption = text;
    record->range = range;
    appendRecord(store, record);
}

struct Entry {
    std::string caption;
    PackedRange range;
    bool operator==(const Entry&) const = default;
};

inline std::vector<Entry> entriesOf(const RangeStore& store) {
    std::vector<Entry> result;
    for (const RangeRecord* r = store.first(); r != nullptr; r = r->next) {
        result.push_back({r->caption, r->range});
    }
    return result;
}

inline void PrintTo(const Entry& e, std::ostream* os) {
    *os << '"' << e.caption << "\" " << std::hex << e.range << std::dec;
}

}  // namespace quillmere::testing
