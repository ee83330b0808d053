#include "core/ListLoader.h"

#include <cstring>

#include "common/InputSource.h"
#include "common/LineReader.h"
#include "common/Scanner.h"
#include "core/CaptionFilter.h"

namespace quillmere {
namespace {

// The address of four octet captures, or nothing when one is above 255 (an address of 8 bits per
// octet could only hold another address than the one written). Accumulated without branches on
// the values: the lengths of the runs already cost their mispredictions.
std::optional<Address> captureAddress(std::string_view line, const ListMatch& match,
                                      std::size_t firstCapture) {
    Address address = 0;
    unsigned tooLarge = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const unsigned octet = captureValue(line, match.captures[firstCapture + i]);
        tooLarge |= octet >> 8;
        address = (address << 8) | (octet & 0xFFu);
    }
    if (tooLarge != 0) {
        return std::nullopt;
    }
    return address;
}

}  // namespace

std::optional<Range> entryRange(std::string_view line, const ListMatch& match) {
    const std::optional<Address> first = captureAddress(line, match, 1);
    if (!first) {
        return std::nullopt;
    }
    const Capture& joint = match.captures[10];
    if (joint.matched() && joint.length() > 0 && line[joint.begin] == '-') {
        const std::optional<Address> last = captureAddress(line, match, 5);
        if (!last) {
            return std::nullopt;
        }
        return makeRange(*first, *last);
    }
    const unsigned prefixLength = captureValue(line, match.captures[11]);
    if (prefixLength > 32) {
        return std::nullopt;
    }
    // Shifting a 32-bit value by 32 is undefined: /32 is the one address by itself.
    const Address last = prefixLength == 32 ? *first : *first | (0xFFFFFFFFu >> prefixLength);
    return makeRange(*first, last);
}

RangeRecord* buildRecord(RangeStore& store, std::string_view line, const ListMatch& match) {
    const std::optional<Range> range = entryRange(line, match);
    if (!range) {
        return nullptr;
    }
    const std::size_t captionLength = match.captures[9].begin;
    // Both come from the store, which releases them whichever allocation fails.
    RangeRecord* record = allocateRecord(store);
    char* caption = allocateCaption(store, captionLength);
    std::memcpy(caption, line.data(), captionLength);
    caption[captionLength] = '\0';
    record->caption = caption;
    record->range = *range;
    record->next = nullptr;
    return record;
}

bool loadListFile(const char* path, RangeStore& store, RunControl* control) {
    InputSource source = InputSource::open(path, nullptr, control);
    if (!source.isOpen()) {
        return false;
    }
    return loadListSource(source, store, control);
}

bool loadListSource(InputSource& source, RangeStore& store, RunControl* control) {
    const bool filterActive = isFilterActive(store.filter());
    LineReader reader(source, control);
    ListMatch match;
    // The filter wants a NUL-terminated caption; the piece lies in the reader's buffer, which
    // stays untouched, so the caption is copied out (a piece has at most 1,023 bytes).
    char caption[kMaxLineLength + 1];
    std::string_view line;
    for (;;) {
        switch (reader.next(line)) {
            case LineReader::Status::Piece:
                break;
            case LineReader::Status::End:
                return true;
            case LineReader::Status::Error:
            case LineReader::Status::Stopped:
                return false;
        }
        // A cut piece's end is no line end: an address there may be only the front of the one
        // written (10.20.30.0/2 of 10.20.30.0/24), so it gives no record.
        if (reader.lastPieceCut() || matchListLine(line, match) == ListPattern::None) {
            continue;
        }
        if (filterActive) {
            const std::size_t captionLength = match.captures[9].begin;
            std::memcpy(caption, line.data(), captionLength);
            caption[captionLength] = '\0';
            if (!captionPasses(store.filter(), caption)) {
                continue;
            }
        }
        if (RangeRecord* record = buildRecord(store, line, match)) {
            appendRecord(store, record);
        }
    }
}

}  // namespace quillmere
