#include "core/output/ListWriter.h"

#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/DottedAddress.h"
#include "common/LineReader.h"
#include "core/output/OutputFile.h"

namespace quillmere {
namespace {

// Large enough that write(2) costs nothing per line.
constexpr std::size_t kBufferSize = 256 * 1024;

// How many records ahead of the one written its caption is requested; with the order hint, the
// record itself twice as far ahead.
constexpr std::size_t kPrefetchAhead = 16;
constexpr std::size_t kHintAhead = 32;

std::size_t captionLengthOf(const RangeRecord& record) {
    const std::size_t stored = storedCaptionLength(record.caption);
    return stored != kUnknownCaptionLength ? stored : std::strlen(record.caption);
}

// Requests records and captions ahead of the writer's walk. In sorted order every record and
// caption lies somewhere else. With the sort's order hint the records and then their captions are
// requested ahead, all at once; without it a second walk runs ahead for the captions, and only
// its own steps wait for memory. Either way the writer's walk itself follows `next`: a stale hint
// costs time, never bytes.
class ReadAhead {
public:
    ReadAhead(const RangeRecord* first, std::span<RangeRecord* const> orderHint)
        : m_hint(orderHint.data()),
          m_hintCount(orderHint.size()),
          m_ahead(!orderHint.empty() ? nullptr : first) {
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
        const std::size_t captionLength = captionLengthOf(record);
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

char* formatListLine(char* out, const char* caption, std::size_t captionLength, PackedRange range) {
    std::memcpy(out, caption, captionLength);
    out += captionLength;
    *out++ = ':';
    out = writeDottedAddress(out, rangeFirst(range));
    *out++ = '-';
    out = writeDottedAddress(out, rangeLast(range));
    // The file is the same on every platform: CR LF, as a text stream on Windows writes it.
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

bool writeListFile(const RangeStore& store, const char* path, bool append, RunControl* control,
                   std::span<RangeRecord* const> orderHint, std::int64_t* linesWritten) {
    OutputFile file =
        OutputFile::open(path, append ? OutputFile::Mode::Append : OutputFile::Mode::Replace,
                         randomTempSalt, control);
    if (!file.isOpen()) {
        return false;
    }
    return writeListTo(store, file, control, orderHint, linesWritten);
}

namespace {

// Writes the list from `record` on along `next`; the caller commits. `hint`: the list order from
// `record` on, or empty. Adds the lines written to `lines`; false when a write fails or a stop is
// seen.
bool writeWalk(const RangeRecord* record, OutputFile& file, RunControl* control,
               std::span<RangeRecord* const> hint, std::int64_t& lines) {
    // Allocated before anything is written; running out of memory leaves the output to the
    // file's undo.
    LineBuffer buffer;
    ReadAhead readAhead(record, hint);
    std::size_t walked = 0;
    for (; record != nullptr; record = record->next) {
        readAhead.step();
        if (++walked == kWriterBlockRecords) {
            addPhaseDone(control, walked);
            walked = 0;
        }
        if (record->range == 0) {
            continue;
        }
        ++lines;
        if (!buffer.put(*record, file, control)) {
            return false;
        }
    }
    return buffer.flush(file, control);
}

// The lines of the records hint[first..last) of one block, and whether those records follow
// each other in the list as the hint has them (the first one also being the list's first when
// the block starts the hint, and the hint's last one ending the list).
struct FormattedBlock {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::size_t first = 0;
    std::int64_t lines = 0;
    bool followsList = true;
};

// Buffers that formatted blocks hand back once written, so that a run touches fresh memory for
// only as many blocks as are in flight.
class BufferPool {
public:
    void take(FormattedBlock& block) {
        const std::lock_guard guard(m_lock);
        if (!m_free.empty()) {
            block.bytes = std::move(m_free.back().first);
            block.capacity = m_free.back().second;
            m_free.pop_back();
        }
    }
    void give(FormattedBlock& block) {
        const std::lock_guard guard(m_lock);
        m_free.emplace_back(std::move(block.bytes), block.capacity);
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<std::unique_ptr<char[]>, std::size_t>> m_free;
};

void formatBlock(const RangeRecord* listFirst, std::span<RangeRecord* const> hint,
                 std::size_t first, std::size_t last, FormattedBlock& block) {
    block.first = first;
    block.size = 0;
    block.lines = 0;
    block.followsList = first != 0 || hint[0] == listFirst;
    for (std::size_t k = first; k < last && block.followsList; ++k) {
        if (k + 2 * kHintAhead < last) {
            __builtin_prefetch(hint[k + 2 * kHintAhead]);
        }
        if (k + kHintAhead < last) {
            __builtin_prefetch(hint[k + kHintAhead]->caption);
        }
        const RangeRecord* record = hint[k];
        if (record->next != (k + 1 < hint.size() ? hint[k + 1] : nullptr)) {
            block.followsList = false;
            break;
        }
        if (record->range == 0) {
            continue;
        }
        const std::size_t captionLength = captionLengthOf(*record);
        const std::size_t room = captionLength + kLineTailRoom;
        if (room > block.capacity - block.size) {
            const std::size_t capacity = std::max(2 * block.capacity, block.size + room);
            auto grown = std::make_unique_for_overwrite<char[]>(capacity);
            if (block.size > 0) {
                std::memcpy(grown.get(), block.bytes.get(), block.size);
            }
            block.bytes = std::move(grown);
            block.capacity = capacity;
        }
        char* const out = block.bytes.get() + block.size;
        block.size = static_cast<std::size_t>(
            formatListLine(out, record->caption, captionLength, record->range) - block.bytes.get());
        ++block.lines;
    }
}

}  // namespace

bool writeListTo(const RangeStore& store, OutputFile& file, RunControl* control,
                 std::span<RangeRecord* const> orderHint, std::int64_t* linesWritten) {
    return writeListToInBlocks(store, file, control, orderHint, linesWritten, kWriterBlockRecords);
}

WrittenLines writeListOutput(const RangeStore& store, const OutputSettings& /*settings*/,
                             OutputFile& file, RunControl* control,
                             std::span<RangeRecord* const> orderHint) {
    std::int64_t lines = 0;
    if (!writeListTo(store, file, control, orderHint, &lines)) {
        return std::nullopt;
    }
    return lines;
}

bool writeListToInBlocks(const RangeStore& store, OutputFile& file, RunControl* control,
                         std::span<RangeRecord* const> orderHint, std::int64_t* linesWritten,
                         std::size_t blockRecords) {
    blockRecords = std::max<std::size_t>(blockRecords, 1);
    std::int64_t lines = 0;
    const RangeRecord* resumeAt = store.first();
    std::span<RangeRecord* const> walkHint = orderHint;
    const auto threads = oneapi::tbb::this_task_arena::max_concurrency();
    // Blocks of the hint are formatted at once on every thread and written in order; the first
    // block whose records do not follow each other in the list as the hint says stops that, and
    // the walk along `next` writes the rest. So the bytes are the list's whatever the hint.
    if (threads > 1 && orderHint.size() == static_cast<std::size_t>(store.recordCount()) &&
        orderHint.size() > blockRecords) {
        // The first buffers are allocated before anything is written (std::bad_alloc passes
        // with the output as it was); a block of long captions may still grow its own.
        const auto tokens = static_cast<std::size_t>(2 * threads);
        // A run of many threads may take one more that waits for the disk while it writes.
        file.flushWhileWriting();
        const std::size_t initialCapacity = blockRecords * 64 + kLineTailRoom + kMaxLineLength;
        BufferPool pool;
        for (std::size_t k = 0; k < tokens; ++k) {
            FormattedBlock block;
            block.bytes = std::make_unique_for_overwrite<char[]>(initialCapacity);
            block.capacity = initialCapacity;
            pool.give(block);
        }
        const std::size_t count = orderHint.size();
        std::size_t next = 0;
        std::atomic<bool> done{false};
        bool failed = false;
        std::size_t brokenAt = count;
        const auto cut = oneapi::tbb::make_filter<void, std::size_t>(
            oneapi::tbb::filter_mode::serial_in_order, [&](oneapi::tbb::flow_control& flow) {
                if (next >= count || done.load(std::memory_order_relaxed)) {
                    flow.stop();
                    return std::size_t{0};
                }
                const std::size_t first = next;
                next = std::min(count, next + blockRecords);
                return first;
            });
        const auto format = oneapi::tbb::make_filter<std::size_t, std::shared_ptr<FormattedBlock>>(
            oneapi::tbb::filter_mode::parallel, [&](std::size_t first) {
                auto block = std::make_shared<FormattedBlock>();
                pool.take(*block);
                formatBlock(store.first(), orderHint, first, std::min(count, first + blockRecords),
                            *block);
                return block;
            });
        const auto write = oneapi::tbb::make_filter<std::shared_ptr<FormattedBlock>, void>(
            oneapi::tbb::filter_mode::serial_in_order, [&](std::shared_ptr<FormattedBlock> block) {
                if (!done.load(std::memory_order_relaxed)) {
                    if (!block->followsList) {
                        brokenAt = block->first;
                        done.store(true, std::memory_order_relaxed);
                    } else if (stopRequested(control) ||
                               !file.write(block->bytes.get(), block->size)) {
                        failed = true;
                        done.store(true, std::memory_order_relaxed);
                    } else {
                        lines += block->lines;
                        addPhaseDone(control, blockRecords);
                    }
                }
                pool.give(*block);
            });
        oneapi::tbb::parallel_pipeline(tokens, cut & format & write);
        if (failed) {
            return false;
        }
        if (brokenAt == count) {
            resumeAt = nullptr;
        } else {
            // Every block before this one followed the list, its last record's successor included.
            resumeAt = brokenAt == 0 ? store.first() : orderHint[brokenAt - 1]->next;
        }
        walkHint = {};
    }
    if (resumeAt != nullptr && !writeWalk(resumeAt, file, control, walkHint, lines)) {
        return false;
    }
    // A stop is asked once more after the last block: the last moment at which it still leaves
    // the output as it was.
    if (stopRequested(control) || !file.commit()) {
        return false;
    }
    if (linesWritten != nullptr) {
        *linesWritten = lines;
    }
    return true;
}

}  // namespace quillmere
