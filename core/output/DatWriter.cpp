#include "core/output/DatWriter.h"

#include <cstring>

#include "core/output/TextOut.h"

namespace quillmere {
namespace {

// The caption with CR, LF, FF and VT replaced by a space: CR, LF and FF end the line of a DAT
// reader (ours reads a line up to its first one), and VT is white space that readers may take
// as a break, so that the line read back is the whole line written, every other byte kept.
void putCaption(TextOut& out, std::string_view caption) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        const char c = caption[i];
        if (c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            out.put(caption.substr(start, i - start));
            out.put(' ');
            start = i + 1;
        }
    }
    out.put(caption.substr(start));
}

}  // namespace

WrittenLines writeDatFile(const RangeStore& store, const OutputSettings& /*settings*/,
                          OutputFile& file, RunControl* control,
                          std::span<RangeRecord* const> /*orderHint*/) {
    TextOut out(file, control);
    std::int64_t lines = 0;
    for (const RangeRecord* record = store.first(); record != nullptr && !out.failed();
         record = record->next) {
        if (record->range == 0) {
            continue;
        }
        std::size_t captionLength = storedCaptionLength(record->caption);
        if (captionLength == kUnknownCaptionLength) {
            captionLength = std::strlen(record->caption);
        }
        out.reserve(15 + 3 + 15 + 9 + captionLength + 2);
        out.putPaddedAddress(rangeFirst(record->range));
        out.put(" - ");
        out.putPaddedAddress(rangeLast(record->range));
        out.put(" , 000 , ");
        putCaption(out, std::string_view(record->caption, captionLength));
        out.put("\r\n");
        ++lines;
    }
    return out.finish() ? WrittenLines(lines) : std::nullopt;
}

}  // namespace quillmere
