#include "verify/FileChecker.h"

#include <boost/pool/pool.hpp>
#include <new>
#include <string_view>

#include "common/LineReader.h"

namespace quillmere {
namespace {

// First block of 32 chunks; Boost.Pool doubles the block size each time it grows.
constexpr std::size_t kFirstBlockChunks = 32;

}  // namespace

struct LineErrorList::Pool {
    boost::pool<> pool{sizeof(LineError), kFirstBlockChunks};
};

LineErrorList::LineErrorList() : m_pool(std::make_unique<Pool>()) {}

LineErrorList::~LineErrorList() = default;

std::size_t LineErrorList::nextBlockSize() const { return m_pool->pool.get_next_size(); }

void appendLineError(LineErrorList& list, std::int64_t line, LineErrorKind kind) {
    void* chunk = list.m_pool->pool.malloc();
    if (chunk == nullptr) {
        throw std::bad_alloc();
    }
    auto* error = new (chunk) LineError{line, kind, nullptr};
    list.m_tail->next = error;
    list.m_tail = error;
    ++list.m_count;
}

void resetLineErrorList(LineErrorList& list) {
    // LineError is trivially destructible: releasing the blocks is all the cleanup there is.
    list.m_pool->pool.purge_memory();
    list.m_head.next = nullptr;
    list.m_tail = &list.m_head;
    list.m_count = 0;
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
