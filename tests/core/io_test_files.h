// Helpers for the loader, writer, output-file and export-job tests: a scratch directory per
// test, whole-file reads and writes, directory listings, a recording ResultSink and hand-made
// records.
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

#include "common/ResultSink.h"
#include "core/RangeStore.h"

namespace quillmere::testing {

namespace fs = std::filesystem;

// A directory of its own for each test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = fs::temp_directory_path() / ("quillmere-io-" + std::to_string(::getpid()) + "-" +
                                              info->test_suite_name() + "-" + info->name());
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    [[nodiscard]] const fs::path& path() const { return m_path; }
    [[nodiscard]] std::string file(std::string_view name) const { return (m_path / name).string(); }

    // The names in the directory, sorted: shows that no temporary file stayed behind.
    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : fs::directory_iterator(m_path)) {
            result.push_back(entry.path().filename().string());
        }
        std::sort(result.begin(), result.end());
        return result;
    }

private:
    fs::path m_path;
};

inline void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// The file's bytes, or nothing when it does not exist.
inline std::optional<std::string> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline mode_t permissionBits(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Records every call, so that a test can insist on exactly one showResult.
class RecordingSink : public ResultSink {
public:
    void clearResult() override { ++otherCalls; }
    void appendResult(std::u16string_view) override { ++otherCalls; }
    void showResult(std::u16string_view text) override {
        ++showCalls;
        shown = std::u16string(text);
    }

    int showCalls = 0;
    int otherCalls = 0;
    std::u16string shown;
};

// Appends a record with a copy of `caption`, as the loader would make it.
inline void addRecord(RangeStore& store, std::string_view caption, Range range) {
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
    Range range;
    bool operator==(const Entry&) const = default;
};

inline std::vector<Entry> entriesOf(const RangeStore& store) {
    std::vector<Entry> result;
    for (const RangeRecord* r = store.head.next; r != nullptr; r = r->next) {
        result.push_back({r->caption, r->range});
    }
    return result;
}

inline void PrintTo(const Entry& e, std::ostream* os) {
    *os << '"' << e.caption << "\" " << std::hex << e.range << std::dec;
}

}  // namespace quillmere::testing
