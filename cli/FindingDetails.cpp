/*
 * Builds the detail text for the findings of one file by reading that file again. findingDetails
 * counts the findings by kind, then walks the file and the findings side by side by line number;
 * shownLineText escapes each text that it quotes. The counts come from the findings alone, so they
 * are printed even if the file cannot be opened.
 */
#include "cli/FindingDetails.h"

#include "common/InputSource.h"
#include "common/LineReader.h"
#include "core/ListScan.h"

namespace quillmere {

std::string shownLineText(std::string_view text) {
    // Line ends go first, so they are neither escaped nor counted in the length below.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // The limit counts input bytes: 160 unprintable ones become 640 characters.
    for (std::size_t i = 0; i < text.size() && i < kShownBytes; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Doubled, so that a backslash in the file cannot be mistaken for the start of an \xNN
        // escape.
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    if (text.size() > kShownBytes) {
        out += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

std::string findingDetails(const std::string& path, InputFormat format,
                           const std::vector<ReportedFinding>& findings) {
    std::string out;
    std::int64_t counts[3] = {0, 0, 0};
    for (const ReportedFinding& f : findings) {
        // The kind's numeric value is the index, so it must stay within 0 to 2 and in the order of
        // the totals line.
        ++counts[static_cast<int>(f.kind)];
    }
    if (!findings.empty() && path != "-") {
        InputSource source = InputSource::open(path.c_str());
        if (source.isOpen()) {
            LineReader reader(source);
            const LineGrammar grammar = inputFormatRow(format).grammar;
            const std::string_view fileCaption = fileCaptionOf(path);
            std::string_view text;
            std::int64_t line = 0;
            std::size_t next = 0;  // the findings come in line order
            while (next < findings.size() && reader.next(text) == LineReader::Status::Piece) {
                ++line;
                // One line may have several findings. They must ascend by line: one that lies
                // behind the current line would never match and would hold up the rest.
                for (; next < findings.size() && findings[next].line == line; ++next) {
                    out += "  line " + std::to_string(line) + ": " + shownLineText(text) + "\n";
                    if (findings[next].kind != FindingKind::Repairable) {
                        continue;
                    }
                    const ParsedLine parsed =
                        reader.lastPieceCut() ? ParsedLine{} : grammar(text, fileCaption);
                    out += parsed.kind == LineKind::Record
                               ? "    export writes: " +
                                     shownLineText(entryText(parsed.caption, parsed.range)) + "\n"
                               : "    export skips it\n";
                }
            }
        }
    }
    out += "  " + path + ": " + std::to_string(counts[0]) + " syntax errors, " +
           std::to_string(counts[1]) + " illegal IP addresses, " + std::to_string(counts[2]) +
           " repairable\n\n";
    return out;
}

}  // namespace quillmere
