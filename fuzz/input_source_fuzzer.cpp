// Fuzz target for the decoders behind InputSource (common/InputSource.h, StreamDecoders.h):
// the input is a file's bytes, opened as a regular file (an in-memory file, read through its
// /proc path) and as standard input read as a stream. Each way of reading must end without a
// crash or a hang, in text or in a read error with a reason (a fault, and words for it), and
// every read after a failure fails too. Reading twice, in large blocks and in 7-byte reads,
// gives the same text and the same outcome; the stream gives the file's text when both read to
// the end, except for a zip archive: a file's entries come from its central directory, a
// stream's from its local headers, and a damaged archive can make the two disagree (the seed
// zip_directory_disagrees: its directory gives the second entry no file type, and the first
// entry's offset; its local headers hold a second file, which only the stream reads). A
// plain text that is not compressed and starts with no byte-order mark reads back as its bytes
// (behind a UTF-8 mark, as the bytes after it).
// Texts are read up to 4 MiB (a few kilobytes of zstd or xz can say gigabytes); a read stopped
// there is compared up to where it stopped.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "common/InputSource.h"
#include "common/ReadError.h"

namespace {

using namespace quillmere;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "input source invariant broken: %s\n", what);
    std::abort();
}

void require(bool condition, const char* what) {
    if (!condition) {
        fail(what);
    }
}

constexpr std::size_t kMostText = 4 << 20;

struct Outcome {
    bool failed = false;
    bool stopped = false;  // kMostText reached before the end
    ReadError error;
    std::string text;
};

bool sameError(const ReadError& a, const ReadError& b) {
    return a.fault == b.fault && a.format == b.format && a.code == b.code;
}

Outcome readAll(InputSource& source, std::size_t step, std::size_t most) {
    require(source.isOpen(), "the source opens");
    Outcome outcome;
    std::string block(step, '\0');
    while (outcome.text.size() < most) {
        const std::size_t want = std::min(step, most - outcome.text.size());
        const ssize_t got = source.read(block.data(), want);
        if (got < 0) {
            outcome.failed = true;
            outcome.error = source.error();
            require(outcome.error.fault != ReadFault::None, "a failed read has a fault");
            require(!readErrorText(outcome.error).empty(), "a failed read has a reason");
            require(source.read(block.data(), step) < 0, "a read after a failure fails");
            return outcome;
        }
        require(static_cast<std::size_t>(got) <= want, "no more bytes than asked for");
        if (got == 0) {
            return outcome;
        }
        outcome.text.append(block.data(), static_cast<std::size_t>(got));
    }
    outcome.stopped = true;
    return outcome;
}

// Whether `shorter`, a read that may have stopped early, agrees with `whole` up to its end.
void requireAgree(const Outcome& shorter, const Outcome& whole, const char* what) {
    if (shorter.stopped || whole.stopped) {
        const std::size_t common = std::min(shorter.text.size(), whole.text.size());
        require(shorter.text.compare(0, common, whole.text, 0, common) == 0, what);
        return;
    }
    require(shorter.failed == whole.failed && sameError(shorter.error, whole.error) &&
                shorter.text == whole.text,
            what);
}

// An in-memory regular file holding some bytes; closed on destruction.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view bytes) : m_fd(::memfd_create("input", MFD_CLOEXEC)) {
        require(m_fd >= 0, "memfd_create");
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            require(n > 0, "write to the memory file");
            done += static_cast<std::size_t>(n);
        }
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() { ::close(m_fd); }
    [[nodiscard]] const char* path() const { return m_path.c_str(); }

private:
    int m_fd;
    std::string m_path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Archives and streams of a few kilobytes reach every decoder's paths; longer inputs only
    // slow the run down.
    if (size > 256 * 1024) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const MemoryFile file(bytes);

    InputSource first = InputSource::open(file.path());
    const InputContent content = first.content();
    const Outcome whole = readAll(first, 64 * 1024, kMostText);

    InputSource second = InputSource::open(file.path());
    require(second.content() == content, "the same content twice");
    requireAgree(readAll(second, 7, 64 * 1024), whole, "7-byte reads give the same text");

    std::istringstream stream{std::string(bytes)};
    StandardInput standardInput(stream, false);
    InputSource piped = InputSource::open("-", &standardInput);
    const Outcome streamed = readAll(piped, 64 * 1024, kMostText);
    if (!streamed.failed && !whole.failed && content != InputContent::Zip) {
        requireAgree(streamed, whole, "the stream gives the file's text");
    }

    const bool marked = bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
                        bytes.starts_with("\xFE\xFF");
    if (content == InputContent::Plain && !marked && !whole.failed) {
        require(whole.text == bytes, "a plain text reads back as its bytes");
    }
    if (content == InputContent::Plain && bytes.starts_with("\xEF\xBB\xBF")) {
        require(!whole.failed && whole.text == bytes.substr(3),
                "a text behind a UTF-8 mark reads back as the bytes after it");
    }
    if (content == InputContent::Plain && whole.failed) {
        require(whole.error.fault == ReadFault::Truncated && size < 10,
                "a plain file fails only when it is the front of a magic number");
    }
    return 0;
}
