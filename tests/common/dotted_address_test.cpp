/*
 * Checks the writing, reading and finding of dotted IPv4 addresses. Writing is compared with what
 * the C library's snprintf gives, plain and padded to three digits. Reading is checked by two
 * functions on the same texts: parseDottedAddress needs the whole text to be an address, while
 * readDottedAddress takes one from the front and tells its length and whether its octets are
 * legal. A last table looks for an address anywhere in a line.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "common/Address.h"
#include "common/DottedAddress.h"

namespace quillmere {
namespace {

// The bytes that "%u.%u.%u.%u" gives, by the C library, and those of "%03u.%03u.%03u.%03u".
std::string printed(Address a, bool padded = false) {
    // The longest text has 15 characters and a NUL, so snprintf cuts nothing and `length` is the
    // length of what was written.
    char text[32];
    const int length = padded ? std::snprintf(text, sizeof text, "%03u.%03u.%03u.%03u", a >> 24,
                                              (a >> 16) & 0xFFu, (a >> 8) & 0xFFu, a & 0xFFu)
                              : std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24,
                                              (a >> 16) & 0xFFu, (a >> 8) & 0xFFu, a & 0xFFu);
    return std::string(text, static_cast<std::size_t>(length));
}

TEST(DottedAddress, WritesWhatPrintfWritesForEveryOctetInEveryPlace) {
    // Each octet value is tried in each of the four places, beside octets of one, two and three
    // digits, and in all places at once.
    for (unsigned octet = 0; octet < 256; ++octet) {
        for (const Address address :
             {makeAddress(octet, 0, 0, 0), makeAddress(1, octet, 255, 9),
              makeAddress(255, 10, octet, 100), makeAddress(7, 77, 200, octet),
              makeAddress(octet, octet, octet, octet)}) {
            SCOPED_TRACE(address);
            EXPECT_EQ(dottedAddress(address), printed(address));
            EXPECT_EQ(dottedAddress(address).size(), printed(address).size());
            char padded[kDottedAddressLength];
            // The padded writer returns the end of what it wrote, and the string is built from
            // that range without needing a NUL. Three digits per octet and three dots make 15
            // bytes for every address.
            EXPECT_EQ(std::string(padded, writePaddedDottedAddress(padded, address)),
                      printed(address, true));
        }
    }
}

TEST(DottedAddress, WritesWithinItsRoomAndAppends) {
    // The widest text fills the room but its last byte, which the writer may use as scratch.
    char room[kDottedAddressRoom + 1];
    // A guard byte behind the room: it changes if the writer goes past the space it is promised.
    room[kDottedAddressRoom] = 'x';
    char* end = writeDottedAddress(room, makeAddress(255, 255, 255, 255));
    EXPECT_EQ(std::string(room, end), "255.255.255.255");
    EXPECT_EQ(room[kDottedAddressRoom], 'x');
    std::string text = "a:";
    appendDottedAddress(text, makeAddress(10, 0, 0, 1));
    EXPECT_EQ(text, "a:10.0.0.1");
}

// What the two readers give for one text. `legal` and `length` count only where `atFront` is true.
struct ReadCase {
    const char* text;
    std::optional<Address> whole;  // parseDottedAddress
    bool atFront;                  // readDottedAddress gives an address, `legal`, of `length`
    bool legal;
    std::size_t length;
};

TEST(DottedAddress, ReadsFourRunsOfOneToThreeDigits) {
    const Address a1234 = makeAddress(1, 2, 3, 4);
    const ReadCase cases[] = {
        {"1.2.3.4", a1234, true, true, 7},
        {"01.002.3.004", a1234, true, true, 12},
        {"0.0.0.0", makeAddress(0, 0, 0, 0), true, true, 7},
        {"255.255.255.255", makeAddress(255, 255, 255, 255), true, true, 15},
        {"256.1.1.1", std::nullopt, true, false, 9},
        {"1.2.3.999", std::nullopt, true, false, 9},
        {"0001.2.3.4", std::nullopt, false, false, 0},
        {"1.2.3.4567", std::nullopt, false, false, 0},
        {"1..2.3", std::nullopt, false, false, 0},
        {".1.2.3", std::nullopt, false, false, 0},
        {"1.2.3", std::nullopt, false, false, 0},
        {"1.2.3.", std::nullopt, false, false, 0},
        {"1,2,3,4", std::nullopt, false, false, 0},
        {"1.2.3.4.5", std::nullopt, false, false, 0},  // a longer run is not this address
        {"1.2.3.4. x", std::nullopt, true, true, 7},
        {"1.2.3.4-5.6.7.8", std::nullopt, true, true, 7},
        {"1.2.3.4 ", std::nullopt, true, true, 7},
        {" 1.2.3.4", std::nullopt, false, false, 0},
        {"", std::nullopt, false, false, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDottedAddress(c.text), c.whole);
        const std::optional<DottedRead> read = readDottedAddress(c.text);
        ASSERT_EQ(read.has_value(), c.atFront);
        if (read) {
            EXPECT_EQ(read->legal, c.legal);
            EXPECT_EQ(read->length, c.length);
            // The value is compared only where the whole text is an address, since the other rows
            // name none.
            if (c.whole) {
                EXPECT_EQ(read->address, *c.whole);
            }
        }
    }
    // An octet above 255 is kept modulo 256, flagged illegal.
    EXPECT_EQ(readDottedAddress("1.2.3.300")->address, makeAddress(1, 2, 3, 300 - 256));
}

struct HoldsCase {
    const char* text;
    bool holds;
};

TEST(DottedAddress, HoldsFourOctetsJoinedBySingleDots) {
    const HoldsCase cases[] = {
        {"1.2.3.4", true},
        {"# blocked 10.0.0.1 by hand", true},
        {"x:255.255.255.255", true},
        {"x:256.1.1.1", false},
        {"1.2.3", false},
        {"1..2.3.4", false},
        {"1.2.3.4.5", false},
        {"1.2.3.4.", false},
        {"01.002.3.4", true},
        {"1234.1.1.1", false},
        {"1.1.1.1234", false},
        {"9.1.2.3.4", false},
        {"v1.2.3.4", true},
        {"1,2,3,4", false},
        {"", false},
        {"version 2.0.1 and 7.7.7.7", true},
    };
    for (const HoldsCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(holdsDottedAddress(c.text), c.holds);
    }
}

}  // namespace
}  // namespace quillmere
