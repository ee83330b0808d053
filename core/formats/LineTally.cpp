/*
 * Sorts out lines that may go unread without a word, and turns the resulting counts into a
 * warning. LineTally::noEntry asks isBlankOrComment before it counts a piece as skipped.
 * skippedLinesNotice does not test the threshold itself, so deservesNotice has to be asked first.
 */
#include "core/formats/LineTally.h"

#include "core/formats/FormatScan.h"

namespace quillmere {

bool isBlankOrComment(std::string_view line) {
    const std::string_view text = scan::trimFront(line);
    // The empty test comes first because front() on an empty view is undefined.
    return text.empty() || text.front() == '#' || text.front() == ';' || text.starts_with("//");
}

bool deservesNotice(const LineTally& tally) {
    // Without the first test an empty tally would pass as 0 >= 0. Multiplying avoids a rounded
    // quotient: 1 of 10 passes, 1 of 11 does not.
    return tally.skipped > 0 && tally.skipped * 10 >= tally.lines;
}

std::u16string skippedLinesNotice(std::u16string_view path, const LineTally& tally,
                                  InputFormat format, std::u16string_view choice) {
    std::u16string text(path);
    const std::string count = std::to_string(tally.skipped);
    const std::string first = std::to_string(tally.firstSkipped);
    std::string sentence = ": " + count;
    if (tally.skipped == 1) {
        sentence += " line is no entry of ";
    } else {
        sentence += " lines are no entries of ";
    }
    // What the automatic format reads besides the one that was used.
    std::string_view others;
    switch (format) {
        case InputFormat::List:
            sentence += "the list format";
            others = "CIDR, DAT and single addresses";
            break;
        case InputFormat::Dat:
            sentence += "the DAT format";
            others = "list, CIDR and single addresses";
            break;
        case InputFormat::Cidr:
            sentence += "the CIDR format";
            others = "list, DAT and single addresses";
            break;
        // Leaves `others` empty, which drops the closing hint below.
        case InputFormat::Auto:
            sentence += "any format that auto reads";
            break;
    }
    sentence += tally.skipped == 1 ? " (line " + first + ")" : " (first at line " + first + ")";
    // Widening char by char holds because the sentence is pure ASCII; the path is already UTF-16.
    for (const char c : sentence) {
        text.push_back(static_cast<char16_t>(c));
    }
    if (!others.empty() && !choice.empty()) {
        text += u"; ";
        text += choice;
        text += u" reads ";
        for (const char c : others) {
            text.push_back(static_cast<char16_t>(c));
        }
    }
    return text;
}

}  // namespace quillmere
