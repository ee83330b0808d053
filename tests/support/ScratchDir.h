// A directory of its own for each test, removed afterwards, with whole-file reads and writes.
// Shared by every test program that touches files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quillmere::testing {

namespace fs = std::filesystem;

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

class ScratchDir {
public:
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = fs::temp_directory_path() /
                 ("quillmere-test-" + std::to_string(::getpid()) + "-" +
                  (info != nullptr ? std::string(info->test_suite_name()) + "-" + info->name()
                                   : std::string("global")));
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

    // Writes `bytes` to the file `name` in the directory; returns its path.
    std::string write(std::string_view name, std::string_view bytes) const {
        const std::string path = file(name);
        writeBytes(path, bytes);
        return path;
    }

    // The bytes of `name` in the directory; empty when it does not exist.
    [[nodiscard]] std::string read(std::string_view name) const {
        return readBytes(file(name)).value_or(std::string());
    }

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

}  // namespace quillmere::testing
