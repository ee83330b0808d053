#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Address.h"
#include "core/ListScan.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

struct AddressCase {
    const char* text;
    bool holds;
};

TEST(HoldsDottedAddress, FourOctetsJoinedBySingleDots) {
    const AddressCase cases[] = {
        {"1.2.3.4", true},
        {"# blocked 10.0.0.1 by hand", true},
        {"x:255.255.255.255", true},
        {"x:256.1.1.1", false},
        {"1.2.3", false},
        {"1..2.3.4", false},
        {"1.2.3.4.5", false},
        {"01.002.3.4", true},
        {"1234.1.1.1", false},
        {"1.1.1.1234", false},
        {"9.1.2.3.4", false},
        {"v1.2.3.4", true},
        {"1,2,3,4", false},
        {"", false},
        {"version 2.0.1 and 7.7.7.7", true},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(holdsDottedAddress(c.text), c.holds);
    }
}

TEST(ScanListFile, EntriesWithLineNumbersAndCaptions) {
    testing::ScratchDir dir;
    const std::string path = dir.write(
        "list.txt",
        "a:1.2.3.4-1.2.3.9\n# 8.8.8.8\n\nno entry\nb c:10.0.0.0/8\r\nz:0.0.0.0-0.0.0.0\n" +
            std::string(1100, 'x') + "\nr:9.9.9.9-1.1.1.1");
    ListScan scan;
    ASSERT_TRUE(scanListFile(path.c_str(), scan));
    EXPECT_EQ(scan.lines, 9);  // the 1,100-byte line is two pieces
    EXPECT_EQ(scan.addressLinesWithoutEntry, 1);
    ASSERT_EQ(scan.entries.size(), 4u);
    EXPECT_EQ(scan.entries[0].line, 1);
    EXPECT_EQ(scan.caption(scan.entries[0]), "a");
    EXPECT_EQ(scan.entries[0].range, makeRange(makeAddress(1, 2, 3, 4), makeAddress(1, 2, 3, 9)));
    EXPECT_EQ(scan.entries[1].line, 5);
    EXPECT_EQ(scan.caption(scan.entries[1]), "b c");
    EXPECT_EQ(scan.entries[2].range, 0u);
    EXPECT_EQ(scan.entries[3].line, 9);
    EXPECT_EQ(entryText(scan.caption(scan.entries[3]), scan.entries[3].range), "r:9.9.9.9-1.1.1.1");

    ListScan missing;
    EXPECT_FALSE(scanListFile(dir.file("missing.txt").c_str(), missing));
}

}  // namespace
}  // namespace quillmere
