// The system's user-visible texts, one table for the jobs, the command line and the window.
// Each text keeps its IDS_ number; `%d` placeholders are filled by `formatText`.
// Constant data, safe on any thread. Tested by tests/common/common_test.cpp.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quillmere {

enum TextId : std::uint16_t {
    IDS_SELECT_INPUT = 40000,
    IDS_SELECT_OUTPUT = 40001,
    IDS_READ_FAILED = 40002,
    IDS_WRITE_FAILED = 40003,
    IDS_COLUMN_PATH = 40004,
    IDS_COLUMN_NAME = 40005,
    IDS_FILE_FILTER = 40006,
    IDS_EXPORT_SUMMARY = 40007,
    IDS_RUNNING = 40008,
    IDS_ERRORS_FOUND = 40009,
    IDS_NO_ERROR = 40010,
    IDS_LINE_SYNTAX_ERROR = 40012,
    IDS_LINE_ILLEGAL_ADDRESS = 40013,
    IDS_LINE_REPAIRABLE = 40014,
    // Summary lines of the range arithmetic options, shown only when they are on.
    IDS_SUMMARY_MERGED = 40130,
    IDS_SUMMARY_ALLOWED = 40131,
};

// The text of `id`; an id outside the table gives the empty text.
[[nodiscard]] std::u16string_view text(TextId id);

// `pattern` with each "%d" replaced, in order, by the next of `values` in signed decimal.
// Placeholders beyond the values are left as they stand; values beyond them are ignored.
[[nodiscard]] std::u16string formatText(std::u16string_view pattern,
                                        std::initializer_list<std::int64_t> values);

// Text "out of memory", reported when a run cannot get the memory it needs.
inline constexpr std::u16string_view kOutOfMemoryText = u"out of memory";

// The line that ends the report of a verification stopped before its end (RunControl): what
// stands above it is every finding up to the point where it stopped.
inline constexpr std::u16string_view kVerifyStoppedText =
    u"[Stopped] the report above is incomplete";

// The whole text of an export stopped before its output was made: the output is as it was.
inline constexpr std::u16string_view kExportStoppedText =
    u"[Stopped] the output file was not changed";

// After the output's path: an nftables or ipset output that would hold no element, which is not
// written (loading it would empty the live set), so the output is as it was.
inline constexpr std::u16string_view kEmptySetRefusedText =
    u" : the set would hold no element; the output file was not changed";

}  // namespace quillmere
