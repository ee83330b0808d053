// The IPv6 forms of the list, cidr, dat and auto line grammars, case by case: where a caption
// ends, host bits, levels, comments, and the refused forms.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "core/formats/LineGrammar6.h"

namespace quillmere {
namespace {

// One row of a grammar table. The kind decides how much of the row counts: the caption is compared
// for Record rows, first and last for Record and Allow rows, so Comment, Illegal and None rows can
// stop after the kind.
struct Case6 {
    const char* name;
    std::string_view line;
    LineKind kind;
    std::string_view caption = {};
    // A Record or Allow row that left out its addresses would expect the range :: to ::, because
    // the defaults are compared like written values.
    const char* first = "::";
    const char* last = "::";
};

// Parses an address a table row expects. A typo in a row is reported with its text as a non-fatal
// failure, and the zero fallback lets the remaining rows run instead of reading an empty optional.
Address6 at(const char* text) {
    const auto address = parseAddress6(text);
    EXPECT_TRUE(address.has_value()) << text;
    return address.value_or(0);
}

// Runs one grammar over a table. The second argument of the grammar is the caption for lines that
// bring none: cidr rows without a comment expect "file", while list and dat rows with nothing in
// the caption's place expect an empty one.
void check(LineGrammar6 grammar, std::span<const Case6> cases) {
    for (const Case6& c : cases) {
        // Failures in the loop come from the same few source lines, so the trace is what tells
        // which row broke.
        SCOPED_TRACE(c.name);
        const ParsedLine6 got = grammar(c.line, "file");
        EXPECT_EQ(got.kind, c.kind);
        if (c.kind == LineKind::Record || c.kind == LineKind::Allow) {
            // Both sides pass through address6Text, so a row may spell its address in another
            // valid way, and a mismatch prints as addresses rather than as raw numbers.
            EXPECT_EQ(address6Text(got.first), address6Text(at(c.first)));
            EXPECT_EQ(address6Text(got.last), address6Text(at(c.last)));
        }
        // Allow rows are left out here, so whatever caption a grammar leaves on an allowed range
        // is not pinned by these tables.
        if (c.kind == LineKind::Record) {
            EXPECT_EQ(got.caption, c.caption);
        }
    }
}

// The caption ends at the first colon behind which the whole rest reads as an address part. For
// "x:1::2::3-1::" the rest after "x:" has two "::" and fails, the rest after "x:1:" starts with a
// lone colon and fails, and "2::3-1::" reads, which leaves "x:1:" as the caption.
TEST(ListGrammar6, TheCaptionEndsBeforeTheLongestAddressPart) {
    // Moving the caption's end to the right shortens just the first address, so a bad last address
    // (a zone id, a second "::") makes the line None whatever the split. Prefixes keep the address
    // as written: 2001:db8::5/64 runs from ::5, not from the network's start, to the end of the
    // /64. A first address above the last is passed on unchanged.
    const Case6 kCases[] = {
        {"range", "Net:2001:db8::-2001:db8::ffff\n", LineKind::Record, "Net",
         "2001:db8::", "2001:db8::ffff"},
        {"prefix keeps its first address", "Net:2001:db8::5/64\n", LineKind::Record, "Net",
         "2001:db8::5", "2001:db8::ffff:ffff:ffff:ffff"},
        {"the longest suffix: a:b::1-::2", "a:b::1-::2\n", LineKind::Record, "a", "b::1", "::2"},
        {"a caption ending in a hex word", "Bad cafe:2001:db8::1-2001:db8::2\n", LineKind::Record,
         "Bad cafe", "2001:db8::1", "2001:db8::2"},
        {"a hex word before the address joins it", "Net:face:2001:db8::1-2001:db8::2\n",
         LineKind::Record, "Net", "face:2001:db8::1", "2001:db8::2"},
        {"a bare prefix: its first group is the caption", "2001:db8::/32\n", LineKind::Record,
         "2001", "db8::", "db8:0:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"empty caption", ":2001:db8::/32\n", LineKind::Record, "",
         "2001:db8::", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"::", "All:::/0\n", LineKind::Record, "All",
         "::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {":: to ::1", "x:::-::1", LineKind::Record, "x", "::", "::1"},
        {"colons in the caption", "a:b:c:::1-::2\n", LineKind::Record, "a:b:c", "::1", "::2"},
        {"IPv4-mapped", "Mapped:::ffff:1.2.3.4-::ffff:1.2.3.9\n", LineKind::Record, "Mapped",
         "::ffff:1.2.3.4", "::ffff:1.2.3.9"},
        {"blanks around the address part and the dash", "Net: 1::1 - 1::2 \r\n", LineKind::Record,
         "Net", "1::1", "1::2"},
        {"a reversed range is kept", "x:1::9-1::1\n", LineKind::Record, "x", "1::9", "1::1"},
        {"/128", "x:1::1/128\n", LineKind::Record, "x", "1::1", "1::1"},
        {"upper case and leading zeros", "x:2001:0DB8::0001-2001:0db8::00FF\n", LineKind::Record,
         "x", "2001:db8::1", "2001:db8::ff"},
        {"length above 128", "x:1::/129\n", LineKind::Illegal},
        {"zone id refused", "x:fe80::1%eth0-fe80::2\n", LineKind::None},
        {"zone id on the last refused", "x:fe80::1-fe80::2%1\n", LineKind::None},
        {"a single address is no list entry", "x:2001:db8::1\n", LineKind::None},
        {"no suffix after a colon reads", "1::1-1::2\n", LineKind::None},
        {"a bare range: its first group is the caption", "2001:db8::1-2001:db8::2\n",
         LineKind::Record, "2001", "db8::1", "2001:db8::2"},
        {"five hex digits", "x:12345::-1::\n", LineKind::None},
        {"two :: : the suffix after the second reads", "x:1::2::3-1::\n", LineKind::Record,
         "x:1:", "2::3", "1::"},
        {"two :: in the address part", "x:1::2::3-1::1::\n", LineKind::None},
        {"blanks inside a prefix", "x:1:: /64\n", LineKind::None},
        {"trailing words", "x:1::-1::1 trailing\n", LineKind::None},
        {"text after a line break is not read", "x:1::-1::1\nmore", LineKind::Record, "x",
         "1::", "1::1"},
        {"an IPv4 range is no IPv6 entry", "x:1.2.3.4-1.2.3.5\n", LineKind::None},
        {"empty", "", LineKind::None},
    };
    check(&parseListLine6, kCases);
}

// Unlike the list form, a prefix here starts at its network address: 1::3/127 clears the lowest
// bit and gives 1::2 to 1::3. A caption can come from text behind "#", trimmed of blanks; if that
// text is empty, the file's caption stays.
TEST(CidrGrammar6, AddressesPrefixesAndRanges) {
    const Case6 kCases[] = {
        {"prefix, host bits cleared", "2001:db8::5/32\n", LineKind::Record, "file",
         "2001:db8::", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"single address", "2001:db8::1\n", LineKind::Record, "file", "2001:db8::1", "2001:db8::1"},
        {"range with blanks", "  1::1 - 1::5  \n", LineKind::Record, "file", "1::1", "1::5"},
        {"comment caption", "1::/16 # Some net \n", LineKind::Record, "Some net",
         "1::", "1:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"empty comment keeps the file caption", "1::/16 #\n", LineKind::Record, "file",
         "1::", "1:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"::/0", "::/0\n", LineKind::Record, "file",
         "::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"::", "::\n", LineKind::Record, "file", "::", "::"},
        {"last address", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff/128\n", LineKind::Record, "file",
         "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"/127 clears one bit", "1::3/127\n", LineKind::Record, "file", "1::2", "1::3"},
        {"IPv4-mapped", "::ffff:1.2.3.4\n", LineKind::Record, "file", "::ffff:1.2.3.4",
         "::ffff:1.2.3.4"},
        {"IPv4-mapped prefix", "::ffff:1.2.3.0/120\n", LineKind::Record, "file", "::ffff:1.2.3.0",
         "::ffff:1.2.3.255"},
        {"comment line", "# 1::/16\n", LineKind::Comment},
        {"semicolon comment", "; 1::/16\n", LineKind::Comment},
        {"length above 128", "1::/200\n", LineKind::Illegal},
        {"length of four digits", "1::/0064\n", LineKind::None},
        {"zone id", "fe80::1%eth0\n", LineKind::None},
        {"caption in front", "x:1::/16\n", LineKind::None},
        {"IPv4", "1.2.3.4/24\n", LineKind::None},
    };
    check(&parseCidrLine6, kCases);
}

// The field after the addresses is a level if it is a number, otherwise the caption starts there.
// That keeps "Org, Inc." whole, comma included. Level 000 gives a Record and 200 an Allow; without
// a level the line is a Record.
TEST(DatGrammar6, LinesWithIpv6Addresses) {
    // Text straight after the last address needs a comma in front of it: "1::1 - 1::2 x" is None,
    // yet the same line with nothing after the addresses is a Record with an empty caption.
    const Case6 kCases[] = {
        {"dat line", "2001:db8:: - 2001:db8::ffff , 000 , Some org\r\n", LineKind::Record,
         "Some org", "2001:db8::", "2001:db8::ffff"},
        {"comma form", "1::1,1::2,Org, Inc.\n", LineKind::Record, "Org, Inc.", "1::1", "1::2"},
        {"no level", "1::1 - 1::2 , Acme\n", LineKind::Record, "Acme", "1::1", "1::2"},
        {"nothing after", "1::1 - 1::2\n", LineKind::Record, "", "1::1", "1::2"},
        {"allow level", "1::1 - 1::2 , 200 , ok\n", LineKind::Allow, "", "1::1", "1::2"},
        {"comment", "// 1::1 - 1::2\n", LineKind::Comment},
        {"hash comment", "  # 1::1 - 1::2\n", LineKind::Comment},
        {"zone id", "fe80::1%eth0 - fe80::2 , 0 , x\n", LineKind::None},
        {"garbage after", "1::1 - 1::2 x\n", LineKind::None},
        {"IPv4", "1.2.3.4 - 1.2.3.5 , 0 , x\n", LineKind::None},
    };
    check(&parseDatLine6, kCases);
}

// The order matters because lines can fit two grammars. "a:b::1-::2" read as a list line has the
// caption "a" and starts at b::1, as the list table shows; with cidr tried first, the whole a:b::1
// is the first address and the caption is "file".
TEST(AutoGrammar6, TriesCidrThenListThenDatThenOneCaptionedAddress) {
    // "Host:2001:db8::1" reaches the last step: cidr takes no caption in front, and a list entry
    // needs a range or a prefix. For "1::/129" the Illegal verdict must come through, not end as
    // None because the later grammars cannot read the line.
    const Case6 kCases[] = {
        {"bare prefix is a cidr line", "2001:db8::5/32\n", LineKind::Record, "file",
         "2001:db8::", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"bare range is a cidr line", "a:b::1-::2\n", LineKind::Record, "file", "a:b::1", "::2"},
        {"list line", "Net:2001:db8::-2001:db8::ffff\n", LineKind::Record, "Net",
         "2001:db8::", "2001:db8::ffff"},
        {"list prefix keeps its first address", "Net:2001:db8::5/64\n", LineKind::Record, "Net",
         "2001:db8::5", "2001:db8::ffff:ffff:ffff:ffff"},
        {"dat line", "1::1 - 1::2 , 0 , Org\n", LineKind::Record, "Org", "1::1", "1::2"},
        {"dat allow", "1::1 - 1::2 , 128 , Org\n", LineKind::Allow, "", "1::1", "1::2"},
        {"captioned single address", "Host:2001:db8::1\n", LineKind::Record, "Host", "2001:db8::1",
         "2001:db8::1"},
        {"comments", "# 1::1\n", LineKind::Comment},
        {"slash comments", "//1::1\n", LineKind::Comment},
        {"illegal length", "1::/129\n", LineKind::Illegal},
        {"zone id", "fe80::1%eth0\n", LineKind::None},
        {"not an address", "hello world\n", LineKind::None},
    };
    check(&parseAutoLine6, kCases);
}

// The tables above call the parsers directly, so they would still pass if two formats were swapped
// in the lookup. Comparing the function pointers catches that.
TEST(LineGrammar6, EachFormatHasItsGrammar) {
    EXPECT_EQ(lineGrammar6(InputFormat::List), &parseListLine6);
    EXPECT_EQ(lineGrammar6(InputFormat::Dat), &parseDatLine6);
    EXPECT_EQ(lineGrammar6(InputFormat::Cidr), &parseCidrLine6);
    EXPECT_EQ(lineGrammar6(InputFormat::Auto), &parseAutoLine6);
}

}  // namespace
}  // namespace quillmere
