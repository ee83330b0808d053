// IPv6 text and prefixes against the forms of RFC 4291 section 2.2, the examples of RFC 5952, and
// Debian's python3-netaddr (text and cidr_merge) and Python's ipaddress (which texts are
// addresses) on random cases.
#include "common/Address6.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/Python.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

// Joins the two 64-bit halves of an address. The high half is widened to Address6 before the
// shift, since shifting a 64-bit value by 64 is undefined. For example, 0xff01000000000000 and
// 0x101 give ff01::101.
constexpr Address6 address6(std::uint64_t high, std::uint64_t low) {
    return (Address6{high} << 64) | low;
}

// One text for parseAddress6. An empty `value` means that the text has to be refused.
struct TextCase {
    const char* text;
    std::optional<Address6> value;
};

// A `::` stands for at least one group. It may therefore follow seven written groups, as in
// 1:2:3:4:5:6:7::, but with eight groups written nothing is left for it and the text is refused. A
// dotted ending takes the room of two groups, so six groups may stand before it and seven are too
// many.
TEST(Address6Test, ReadsTheFormsOfRfc4291AndRefusesTheRest) {
    const TextCase cases[] = {
        // The preferred form, with and without leading zeros, either case.
        {"2001:0db8:0000:0000:0008:0800:200C:417A",
         address6(0x20010db800000000, 0x00080800200c417a)},
        {"2001:db8:0:0:8:800:200c:417a", address6(0x20010db800000000, 0x00080800200c417a)},
        {"FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF", kLastAddress6},
        // One `::` anywhere.
        {"2001:db8::8:800:200c:417a", address6(0x20010db800000000, 0x00080800200c417a)},
        {"ff01::101", address6(0xff01000000000000, 0x101)},
        {"::1", 1},
        {"::", 0},
        {"1::", address6(0x0001000000000000, 0)},
        {"1::2", address6(0x0001000000000000, 2)},
        {"1:2:3:4:5:6:7::", address6(0x0001000200030004, 0x0005000600070000)},
        {"::2:3:4:5:6:7:8", address6(0x0000000200030004, 0x0005000600070008)},
        // A dotted IPv4 address for the last 32 bits.
        {"::ffff:1.2.3.4", address6(0, 0x0000ffff01020304)},
        {"::1.2.3.4", 0x01020304},
        {"0:0:0:0:0:0:13.1.68.3", 0x0d014403},
        {"1:2:3:4:5:6:255.255.255.255", address6(0x0001000200030004, 0x00050006ffffffff)},
        // Refused.
        {"", std::nullopt},
        {":", std::nullopt},
        {":::", std::nullopt},
        {"1:2:3:4:5:6:7:8:9", std::nullopt},
        {"1:2:3:4:5:6:7", std::nullopt},
        {"1:2:3:4:5:6:7:8::", std::nullopt},
        {"::1:2:3:4:5:6:7:8", std::nullopt},
        {"1::2::3", std::nullopt},
        {":1::2", std::nullopt},
        {"1::2:", std::nullopt},
        {"12345::", std::nullopt},
        {"g::", std::nullopt},
        {"fe80::1%eth0", std::nullopt},
        {"fe80::1%1", std::nullopt},
        {" ::1", std::nullopt},
        {"::1 ", std::nullopt},
        {"::1.2.3", std::nullopt},
        {"::1.2.3.256", std::nullopt},
        {"::01.2.3.4", std::nullopt},
        {"::1.2.3.4:5", std::nullopt},
        {"1.2.3.4::", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1:2:3:4:5:6:7:1.2.3.4", std::nullopt},
        {"::ffff:1.2.3.4.5", std::nullopt},
        {"1:2:3:4:5:6:7:8/64", std::nullopt},
    };
    // The optionals are compared whole, so one check covers a text wrongly accepted, a text
    // wrongly refused and a wrong value.
    for (const TextCase& c : cases) {
        EXPECT_EQ(parseAddress6(c.text), c.value) << c.text;
    }
}

// The longest run of zero groups is shortened, and the first one where two are equally long:
// 2001:0:0:1:0:0:0:1 shortens its run of three, 2001:db8:0:0:1:0:0:1 its first run of two. A
// single zero group stays written as 0.
TEST(Address6Test, WritesTheCanonicalFormOfRfc5952) {
    const std::pair<const char*, const char*> cases[] = {
        // RFC 5952's examples (sections 4.1 to 4.3).
        {"2001:0db8::0001", "2001:db8::1"},
        {"2001:db8:0:0:0:0:2:1", "2001:db8::2:1"},
        {"2001:db8::0:1", "2001:db8::1"},
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
        {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"2001:DB8::AAAA", "2001:db8::aaaa"},
        // The ends of the space and runs at either end.
        {"0:0:0:0:0:0:0:0", "::"},
        {"0:0:0:0:0:0:0:1", "::1"},
        {"1:0:0:0:0:0:0:0", "1::"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        // IPv4-mapped and -compatible addresses end dotted, others do not.
        {"0:0:0:0:0:ffff:102:304", "::ffff:1.2.3.4"},
        {"::ffff:0:0", "::ffff:0.0.0.0"},
        {"::102:304", "::1.2.3.4"},
        {"::102", "::102"},
        {"::1:ffff:102:304", "::1:ffff:102:304"},
        {"0:0:0:0:1:0:0:0", "::1:0:0:0"},
    };
    for (const auto& [input, canonical] : cases) {
        const auto address = parseAddress6(input);
        // Stops the test here on a refused input, because the next line dereferences the optional.
        ASSERT_TRUE(address.has_value()) << input;
        EXPECT_EQ(address6Text(*address), canonical) << input;
        // The canonical text has to read back as the same address, so writing loses nothing.
        EXPECT_EQ(parseAddress6(canonical), address) << canonical;
    }
}

TEST(Address6Test, PrefixesCoverTheRangeExactly) {
    // With length 0 no bit is fixed, so any address gives the whole space. This is the edge where
    // a shift by 128 - length would be as wide as the type.
    EXPECT_EQ(prefixFirst6(kLastAddress6, 0), Address6{0});
    EXPECT_EQ(prefixLast6(0, 0), kLastAddress6);
    // Everything behind the first 32 bits is cleared: the ffffffff in the high half and the 1 in
    // the low half both go.
    EXPECT_EQ(prefixFirst6(address6(0x20010db8ffffffff, 1), 32), address6(0x20010db800000000, 0));
    EXPECT_EQ(prefixLast6(address6(0x20010db800000000, 0), 32),
              address6(0x20010db8ffffffff, ~std::uint64_t{0}));
    // With length 128 every bit is fixed and the prefix is a single address.
    EXPECT_EQ(prefixLast6(7, 128), Address6{7});

    // The whole space holds 2^128 addresses, a count that does not fit in 128 bits, and the
    // address after its last one wraps to 0.
    const auto whole = prefixesOfRange6(0, kLastAddress6);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].length, 0u);

    // 1 .. 2^128-2 needs the most prefixes: 127 on each side.
    const auto widest = prefixesOfRange6(1, kLastAddress6 - 1);
    // From 1 upwards the largest aligned blocks have 1, 2, 4 and so on up to 2^126 addresses,
    // which are 127 blocks ending at 2^127-1. The upper half mirrors them, which makes 254.
    EXPECT_EQ(widest.size(), 254u);
    // The address at which the next prefix has to start. Following it through the list shows that
    // the prefixes are in order and leave no gap or overlap.
    Address6 next = 1;
    for (const Prefix6& p : widest) {
        EXPECT_EQ(p.base, next);
        // The base has to be the first address of its own prefix, with no bit set behind the
        // length.
        EXPECT_EQ(prefixFirst6(p.base, p.length), p.base);
        // This cannot wrap: the range ends one below the last address, so the final step gives
        // kLastAddress6 itself.
        next = prefixLast6(p.base, p.length) + 1;
    }
    EXPECT_EQ(next, kLastAddress6);
}

// Addresses with runs of zero groups in random places, as real ones have.
Address6 randomAddress(std::mt19937_64& random) {
    Address6 address = 0;
    for (int group = 0; group < 8; ++group) {
        const auto kind = random() % 4;
        // Two of the four kinds give a zero group, so runs of zeros are frequent. One kind gives
        // ffff and one gives 16 random bits.
        const std::uint64_t value = kind == 0 ? 0xffff : kind == 1 ? random() & 0xffff : 0;
        // The group drawn first ends up at the top, moved there by the seven shifts that follow.
        address = (address << 16) | value;
    }
    return address;
}

TEST(Address6Test, TextAndPrefixesEqualNetaddrOnRandomAddresses) {
    testing::ScratchDir dir;
    // A fixed seed gives the same addresses on every run, so a failure can be repeated.
    std::mt19937_64 random(6);
    std::string lines;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        const Address6 address = randomAddress(random);
        // The address in full, which netaddr reads as it is, and its canonical text.
        std::string full;
        for (int group = 0; group < 8; ++group) {
            char hex[8];
            // Group 0 is the highest and is shifted down by 112 bits, group 7 by none. The cast
            // keeps the low 32 bits and the mask the 16 of this group. Four hex digits and the NUL
            // fit in `hex`.
            std::snprintf(hex, sizeof hex, "%x",
                          static_cast<unsigned>(address >> (16 * (7 - group))) & 0xffffu);
            full += (group > 0 ? ":" : "") + std::string(hex);
        }
        lines += full + "\n";
        expected += address6Text(address) + "\n";
    }
    const auto got = testing::runPython(
        "import sys, netaddr\n"
        "for line in open(sys.argv[1]): print(netaddr.IPAddress(line.strip(), 6))",
        dir.write("addresses.txt", lines));
    // Without output from Python there is nothing to dereference below.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, expected);

    // Ranges between two random addresses: the prefixes netaddr's iprange_to_cidrs gives.
    std::string ranges;
    std::string prefixes;
    for (int i = 0; i < 300; ++i) {
        Address6 first = randomAddress(random);
        Address6 last = randomAddress(random);
        // The two addresses are drawn independently, so they are put in order before either side
        // is asked for the range.
        if (first > last) {
            std::swap(first, last);
        }
        ranges += address6Text(first) + " " + address6Text(last) + "\n";
        for (const Prefix6& p : prefixesOfRange6(first, last)) {
            // The space behind each prefix, the last one included, matches what the script prints,
            // since the outputs are compared byte for byte.
            prefixes += address6Text(p.base) + "/" + std::to_string(p.length) + " ";
        }
        prefixes += "\n";
    }
    const auto cidrs = testing::runPython(
        "import sys, netaddr\n"
        "for line in open(sys.argv[1]):\n"
        "  a, b = line.split()\n"
        "  print(\"\".join(str(c) + \" \" for c in netaddr.iprange_to_cidrs(a, b)))",
        dir.write("ranges.txt", ranges));
    ASSERT_TRUE(cidrs.has_value());
    EXPECT_EQ(*cidrs, prefixes);
}

TEST(Address6Test, AcceptsWhatPythonsIpaddressAccepts) {
    // Random texts of hex digits, colons and dots, most of them near-addresses.
    testing::ScratchDir dir;
    std::mt19937_64 random(4291);
    // Colons and dots are repeated so that they are drawn more often than a single digit.
    static constexpr char kAlphabet[] = "0123456789abcdefABCDEF::::....";
    std::string lines;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        std::string text;
        // About half of the texts are one edit away from a valid address and the rest are drawn
        // freely, 1 to 24 characters long.
        if (random() % 2 == 0) {
            text = address6Text(randomAddress(random));
            // One edit: a character replaced, inserted or removed.
            const std::size_t at = random() % (text.size() + 1);
            // The size less one leaves out the array's closing NUL.
            const char c = kAlphabet[random() % (sizeof kAlphabet - 1)];
            switch (random() % 3) {
                case 0:
                    // `at` may be one past the last character, a place that only an insertion can
                    // use. Replacing or removing there changes nothing, and the text stays a valid
                    // address.
                    if (at < text.size()) {
                        text[at] = c;
                    }
                    break;
                case 1:
                    text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
                    break;
                default:
                    if (at < text.size()) {
                        text.erase(at, 1);
                    }
                    break;
            }
        } else {
            const std::size_t length = 1 + random() % 24;
            for (std::size_t k = 0; k < length; ++k) {
                text += kAlphabet[random() % (sizeof kAlphabet - 1)];
            }
        }
        lines += text + "\n";
        const auto address = parseAddress6(text);
        // An accepted text is written out rather than just marked, so a wrongly read value shows
        // up as well as a wrong verdict.
        expected += address ? address6Text(*address) : "-";
        expected += "\n";
    }
    // The script prints one line per text, with "-" for a refusal as above. It writes addresses
    // with inet_ntop, so the canonical text is compared with the system library's form.
    const auto got = testing::runPython(
        "import sys, ipaddress, socket\n"
        "for line in open(sys.argv[1]):\n"
        "  t = line.rstrip(\"\\n\")\n"
        "  try: print(socket.inet_ntop(socket.AF_INET6, ipaddress.IPv6Address(t).packed))\n"
        "  except ValueError: print(\"-\")",
        dir.write("texts.txt", lines));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, expected);
}

}  // namespace
}  // namespace quillmere
