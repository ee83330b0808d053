#include "core/ListWriter.h"

#include <array>
#include <cstring>
#include <memory>

#include "core/OutputFile.h"

namespace quillmere {
namespace {

// Large enough that write(2) costs nothing per line.
constexpr std::size_t kBufferSize = 256 * 1024;

// How many records ahead of the one written its caption is requested; with the order hint, the
// record itself twice as far ahead.
constexpr std::size_t kPrefetchAhead = 16;
constexpr std::size_t kHintAhead = 32;

// The decimal text of every octet value, padded to four bytes so that one fixed-size copy
// stores it; `length` says how many of the bytes count.
struct OctetText {
    std::array<char, 4> digits;
    unsigned char length;
};

constexpr std::array<OctetText, 256> makeOctetTexts() {
    std::array<OctetText, 256> texts{};
    for (unsigned value = 0; value < 256; ++value) {
        OctetText& t = texts[value];
        if (value >= 100) {
            t.digits = {static_cast<char>('0' + value / 100),
                        static_cast<char>('0' + value / 10 % 10),
                        static_cast<char>('0' + value % 10), '\0'};
            t.length = 3;
        } else if (value >= 10) {
            t.digits = {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10),
                        '\0', '\0'};
            t.length = 2;
        } else {
            t.digits = {static_cast<char>('0' + value), '\0', '\0', '\0'};
            t.length = 1;
        }
    }
    return texts;
}

constexpr std::array<OctetText, 256> kOctetTexts = makeOctetTexts();

char* putOctet(char* out, unsigned value) {
    const OctetText& t = kOctetTexts[value & 0xFFu];
    std::memcpy(out, t.digits.data(), 4);
    return out + t.length;
}

// "a.b.c.d"; may store up to three scratch bytes past the returned end.
char* putAddress(char* out, Address address) {
    out = putOctet(out, address >> 24);
    *out++ = '.';
    out = putOctet(out, address >> 16);
    *out++ = '.';
    out = putOctet(out, address >> 8);
    *out++ = '.';
    return putOctet(out, address);
}

// Requests records and captions ahead of the writer's walk. In sorted order every record and
// caption lies somewhere else. With the sort's order hint the records and then their captions are
// requested ahead, all at once; without it a second walk runs ahead for the captions, and only
// its own steps wait for memory. Either way the writer's walk itself follows `next`: a stale hint
// costs time, never bytes.
class ReadAhead {
public:
    ReadAhead(const RangeStore& store, std::span<RangeRecord* const> orderHint)
        : m_hint(orderHint.data()),
          m_hintCount(orderHint.size()),
          m_ahead(!orderHint.empty() ? nullptr : store.first()) {
        for (std::size_t k = 0; k < kPrefetchAhead && m_ahead != nullptr; ++k) {
            m_ahead = m_ahead->next;
        }
    }

    // Called once for every record the walk reaches, dropped ones included.
    void step() {
        if (m_position + 2 * kHintAhead < m_hintCount) {
            __builtin_prefetch(m_hint[m_position + 2 * kHintAhead]);
        }
        if (m_position + kHintAhead < m_hintCount) {
            __builtin_prefetch(m_hint[m_position + kHintAhead]->caption);
        }
        ++m_position;
        if (m_ahead != nullptr) {
            __builtin_prefetch(m_ahead->caption);
            m_ahead = m_ahead->next;
        }
    }

private:
    RangeRecord* const* m_hint;
    std::size_t m_hintCount;
    std::size_t m_position = 0;
    const RangeRecord* m_ahead;
};

// The lines not yet written, in one block that goes to the file when the next line would not fit.
class LineBuffer {
public:
    LineBuffer()
        : m_buffer(std::make_unique_for_overwrite<char[]>(kBufferSize)), m_out(m_buffer.get()) {}

    // Adds the record's line. False when a block could not be written or a stop was asked
    // before one; uncommitted, the file then goes back to what it was when it is closed.
    bool put(const RangeRecord& record, OutputFile& file, const RunControl* control) {
        std::size_t captionLength = storedCaptionLength(record.caption);
        if (captionLength == kUnknownCaptionLength) {
            captionLength = std::strlen(record.caption);
        }
        if (captionLength + kLineTailRoom > room()) {
            if (!flush(file, control)) {
                return false;
            }
            // A caption longer than the buffer (none that the loader makes) goes out by itself.
            if (captionLength + kLineTailRoom > kBufferSize) {
                if (!file.write(record.caption, captionLength)) {
                    return false;
                }
                m_out = formatListLine(m_out, "", 0, record.range);
                return true;
            }
        }
        m_out = formatListLine(m_out, record.caption, captionLength, record.range);
        return true;
    }

    // Writes the block and empties it, unless a stop was asked first.
    bool flush(OutputFile& file, const RunControl* control) {
        char* const begin = m_buffer.get();
        if (stopRequested(control) || !file.write(begin, static_cast<std::size_t>(m_out - begin))) {
            return false;
        }
        m_out = begin;
        return true;
    }

private:
    std::size_t room() const {
        return static_cast<std::size_t>(m_buffer.get() + kBufferSize - m_out);
    }

    std::unique_ptr<char[]> m_buffer;
    char* m_out;
};

}  // namespace

char* formatListLine(char* out, const char* caption, std::size_t captionLength, Range range) {
    std::memcpy(out, caption, captionLength);
    out += captionLength;
    *out++ = ':';
    out = putAddress(out, rangeFirst(range));
    *out++ = '-';
    out = putAddress(out, rangeLast(range));
    // The file is the same on every platform: CR LF, as a text stream on Windows writes it.
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

bool writeListFile(const RangeStore& store, const char* path, bool append, RunControl* control,
                   std::span<RangeRecord* const> orderHint, std::int64_t* linesWritten) {
    OutputFile file = OutputFile::open(
        path, append ? OutputFile::Mode::Append : OutputFile::Mode::Replace, randomTempSalt,
        control);
    if (!file.isOpen()) {
        return false;
    }
    return writeListTo(store, file, control, orderHint, linesWritten);
}

bool writeListTo(const RangeStore& store, OutputFile& file, RunControl* control,
                 std::span<RangeRecord* const> orderHint, std::int64_t* linesWritten) {
    // Allocated before anything is written; running out of memory leaves the output to the
    // file's undo.
    LineBuffer buffer;
    ReadAhead readAhead(store, orderHint);
    std::int64_t lines = 0;
    for (const RangeRecord* record = store.first(); record != nullptr; record = record->next) {
        readAhead.step();
        if (record->range == 0) {
            continue;
        }
        ++lines;
        if (!buffer.put(*record, file, control)) {
            return false;
        }
    }
    // After the last block, a stop is asked once more: the last moment at which it still leaves
    // the output as it was.
    if (!buffer.flush(file, control) || stopRequested(control) || !file.commit()) {
        return false;
    }
    if (linesWritten != nullptr) {
        *linesWritten = lines;
    }
    return true;
}

}  // namespace quillmere
