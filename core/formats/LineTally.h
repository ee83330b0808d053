// The lines of one input that gave no entry, counted so that a front end can say when a file was
// read in a format it is not in: a file of `hN:a.b.c.d` lines, a DAT list read as a list, an HTML
// page read with `auto`, each reads as nothing without a word otherwise.
//
// A line here is a piece as every reader cuts it (common/LineReader.h). A piece is *skipped* when
// it is not cut by the length limit, is neither blank nor a comment (after leading blanks, '#',
// ';' or "//", whatever the format), and gives no entry in the run's format (an entry is a record,
// one the caption filter drops included, or a range that a DAT level allows). A tally is worth a
// notice when at least one piece in ten was skipped. Plain values and pure functions, safe on any
// thread. Tested by tests/core/input_format_test.cpp and, through the program, by
// tests/cli/formats_cli_test.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/formats/InputFormat.h"

namespace quillmere {

// After leading white space, nothing, or '#', ';' or "//".
[[nodiscard]] bool isBlankOrComment(std::string_view line);

struct LineTally {
    std::int64_t lines = 0;         // pieces read
    std::int64_t entries = 0;       // pieces that gave an entry
    std::int64_t skipped = 0;       // skipped pieces (see above)
    std::int64_t firstSkipped = 0;  // the piece number of the first skipped piece; 0: none

    // One more piece, which gave an entry.
    void entry() {
        ++lines;
        ++entries;
    }
    // One more piece, `line`, which gave none.
    void noEntry(std::string_view line) {
        ++lines;
        if (!isBlankOrComment(line)) {
            ++skipped;
            if (firstSkipped == 0) {
                firstSkipped = lines;
            }
        }
    }
    // A piece that the length limit cut: no whole line, never skipped.
    void cut() { ++lines; }

    // The tally of the pieces that follow this one's in the same file: their numbers go on.
    void append(const LineTally& next) {
        if (firstSkipped == 0 && next.firstSkipped != 0) {
            firstSkipped = lines + next.firstSkipped;
        }
        lines += next.lines;
        entries += next.entries;
        skipped += next.skipped;
    }
};

// Whether `tally` deserves the notice: a skipped piece, and at least one in ten.
[[nodiscard]] bool deservesNotice(const LineTally& tally);

// "PATH: N lines are no entries of the list format (first at line L); CHOICE reads CIDR, DAT and
// single addresses", where CHOICE is how the front end chooses the automatic format
// ("--input-format auto"). The format's name and the formats named after CHOICE follow `format`;
// for `auto`, or with an empty CHOICE (a command that reads only the list format), the text
// names no choice. One skipped line: "1 line is no entry ... (line L)".
[[nodiscard]] std::u16string skippedLinesNotice(std::u16string_view path, const LineTally& tally,
                                                InputFormat format, std::u16string_view choice);

}  // namespace quillmere
