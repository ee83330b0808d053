#include "verify/FileChecker.h"

#include <new>
#include <string_view>

#include "common/LineReader.h"

namespace quillmere {
namespace {

// First block of 32 chunks; Boost.Pool doubles the block size each time it grows.
constexpr std::size_t kFirstBlockChunks = 32;

}  // namespace

LineErrorList::LineErrorList()
    : pool(sizeof(LineError), kFirstBlockChunks), tail(&head), cursor(&head) {}

void appendLineError(LineErrorList& list, std::int64_t line, LineErrorKind kind) {
    void* chunk = list.pool.malloc();
    if (chunk == nullptr) {
        throw std::bad_alloc();
    }
    auto* error = new (chunk) LineError{line, kind, nullptr};
    list.tail->next = error;
    list.tail = error;
    ++list.count;
}

void resetLineErrorList(LineErrorList& list) {
    // LineError is trivially destructible: releasing the blocks is all the cleanup there is.
    list.pool.purge_memory();
    list.head.next = nullptr;
    list.tail = &list.head;
    list.cursor = &list.head;
    list.count = 0;
}

CheckStatus checkListFile(const char* path, LineErrorList& list, RunControl* control) {
    const InputFile file = InputFile::open(path);
    if (!file.isOpen()) {
        return CheckStatus::OpenFailed;
    }
    LineReader reader(file, control);
    std::string_view text;
    std::int64_t line = 1;
    LineReader::Status status;
    while ((status = reader.next(text)) == LineReader::Status::Piece) {
        if (const auto kind = reader.lastPieceCut() ? classifyCutLine(text) : classifyLine(text)) {
            appendLineError(list, line, *kind);
        }
        ++line;
    }
    switch (status) {
        case LineReader::Status::End:
            return CheckStatus::Checked;
        case LineReader::Status::Stopped:
            return CheckStatus::Stopped;
        case LineReader::Status::Piece:
        case LineReader::Status::Error:
            break;
    }
    return CheckStatus::ReadFailed;
}

}  // namespace quillmere
