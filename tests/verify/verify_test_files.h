// A per-test scratch folder for the verifier's file tests, removed after the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/ScratchDir.h"

namespace quillmere::testing {

class ScratchFolderTest : public ::testing::Test {
protected:
    // Writes `bytes` to a file `name` in the folder; returns its path.
    std::string write(const std::string& name, std::string_view bytes) {
        return m_dir.write(name, bytes);
    }

    [[nodiscard]] std::string folder() const { return m_dir.path().string(); }

private:
    ScratchDir m_dir;
};

}  // namespace quillmere::testing
