/*
 * Checks how two scanned lists are compared, from text to reported difference. Each test writes
 * its lists into a scratch directory, scans them and passes both results to diffLists, old list
 * first. The changes are then compared as signed text lines, and the address totals separately,
 * because a changed entry need not change what is blocked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ListDiff.h"
#include "core/ListScan.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

ScannedList scanOf(const testing::ScratchDir& dir, const char* name, const std::string& text) {
    ScannedList scan;
    EXPECT_EQ(scanListFile(dir.write(name, text).c_str(), scan), ReadStatus::Done);
    return scan;
}

// Keeps the order of the changes, so comparing the result also checks the sorting.
std::vector<std::string> lines(const ListDifference& d) {
    std::vector<std::string> result;
    for (const EntryChange& c : d.changes) {
        result.push_back((c.added ? "+ " : "- ") + entryText(c.caption, c.range));
    }
    return result;
}

// The duplicate "keep" is no change, and a new caption on the same range is a removal followed by
// an addition.
TEST(DiffLists, EntriesOnlyOnOneSideInAddressOrder) {
    testing::ScratchDir dir;
    const ScannedList before = scanOf(dir, "old.txt",
                                      "keep:1.0.0.0-1.0.0.255\n"
                                      "gone:9.0.0.0-9.0.0.9\n"
                                      "renamed:5.0.0.0-5.0.0.0\n"
                                      "keep:1.0.0.0-1.0.0.255\n");
    const ScannedList after = scanOf(dir, "new.txt",
                                     "new name:5.0.0.0-5.0.0.0\n"
                                     "keep:1.0.0.0-1.0.0.255\n"
                                     "added:2.0.0.0-2.0.0.15\n"
                                     "wider:9.0.0.0-9.0.0.19\n");
    const ListDifference d = diffLists(before, after);
    const std::vector<std::string> expected = {
        "+ added:2.0.0.0-2.0.0.15", "- renamed:5.0.0.0-5.0.0.0", "+ new name:5.0.0.0-5.0.0.0",
        "- gone:9.0.0.0-9.0.0.9",   "+ wider:9.0.0.0-9.0.0.19",
    };
    EXPECT_EQ(lines(d), expected);
    EXPECT_EQ(d.addressesBlocked, 16u + 10u);
    EXPECT_EQ(d.addressesFreed, 0u);

    const ListDifference reverse = diffLists(after, before);
    EXPECT_EQ(reverse.addressesBlocked, 0u);
    EXPECT_EQ(reverse.addressesFreed, 26u);
}

TEST(DiffLists, SameEntriesInAnotherOrderAreNoChange) {
    testing::ScratchDir dir;
    const ScannedList a = scanOf(dir, "a.txt", "x:1.1.1.1-1.1.1.1\ny:2.2.2.2-2.2.2.2\n");
    const ScannedList b = scanOf(dir, "b.txt", "y:2.2.2.2-2.2.2.2\n# comment\nx:1.1.1.1-1.1.1.1\n");
    const ListDifference d = diffLists(a, b);
    EXPECT_TRUE(d.changes.empty());
    EXPECT_EQ(d.addressesBlocked, 0u);
    EXPECT_EQ(d.addressesFreed, 0u);
}

}  // namespace
}  // namespace quillmere
