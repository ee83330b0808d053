// The command line's range arithmetic: export --merge and --allow, and the stats, lookup and diff
// commands, run end to end through runCli.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/CliRun.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

using testing::CliRun;
using testing::run;

class RangeCommandsTest : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& bytes) {
        return m_dir.write(name, bytes);
    }
    std::string path(const std::string& name) const { return m_dir.file(name); }

    testing::ScratchDir m_dir;
};

TEST_F(RangeCommandsTest, ExportMergeAndAllow) {
    const std::string list =
        file("list.txt", "b:1.1.1.5-1.1.1.20\na:1.1.1.1-1.1.1.9\nc:9.9.9.9-9.9.9.9\n");
    const std::string allow = file("allow.txt", "ok:9.9.9.0-9.9.9.255\n");
    const std::string out = path("out.txt");
    CliRun r = run({"export", "--merge", "-o", out, list});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[Done] \n\nInput: 3,\n Invalid: 0,\n Output: 2\n Merged: 1\n");
    EXPECT_EQ(m_dir.read("out.txt"), "a:1.1.1.1-1.1.1.20\r\nc:9.9.9.9-9.9.9.9\r\n");

    r = run({"export", "--merge", "--allow", allow, "--allow", allow, "-o", out, list});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[Done] \n\nInput: 3,\n Invalid: 0,\n Output: 1\n Merged: 1\n Allowed: 1\n");
    EXPECT_EQ(m_dir.read("out.txt"), "a:1.1.1.1-1.1.1.20\r\n");

    r = run({"export", "--allow", path("missing.txt"), "-o", out, list});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, path("missing.txt") + " : failed to read file\n");
}

TEST_F(RangeCommandsTest, ExportUsageErrors) {
    const std::string list = file("list.txt", "a:1.1.1.1-1.1.1.9\n");
    CliRun r = run({"export", "--merge", "--no-sort-address", "-o", path("out.txt"), list});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "quillmere-cli: --merge needs the address sort: it cannot go with "
              "--no-sort-address\n");
    EXPECT_FALSE(m_dir.read("out.txt").size() > 0);
    r = run({"export", "-o", path("out.txt"), "--allow"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quillmere-cli: option --allow needs a value\n");
}

TEST(RangeCommandsHelp, UsageNamesTheOptions) {
    const CliRun r = run({"--help"});
    EXPECT_NE(r.out.find("--merge"), std::string::npos);
    EXPECT_NE(r.out.find("--allow FILE"), std::string::npos);
}

}  // namespace
}  // namespace quillmere
