#include "common/InputSource.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/Narrow.h"

namespace quillmere {
namespace {

// Enough for every magic number below: bzip2's is the longest.
constexpr std::size_t kSniffLength = 10;
constexpr std::size_t kStageBufferSize = 64 * 1024;

// A read that a signal interrupts (EINTR) is resumed, unless `control` (may be null) asks to stop:
// then it fails, so that a pipe that sends nothing does not hold the stop up.
ssize_t readFd(int fd, char* out, std::size_t size, const RunControl* control) {
    for (;;) {
        const ssize_t n = ::read(fd, out, size);
        if (n >= 0 || errno != EINTR || stopRequested(control)) {
            return n < 0 ? -1 : n;
        }
    }
}

// Up to `size` bytes, fewer only at the end; -1 on a read error.
ssize_t readUpTo(ByteStage& stage, char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = stage.read(out + done, size - done);
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

class FailedStage final : public ByteStage {
public:
    ssize_t read(char*, std::size_t) override { return -1; }
};

class FdStage final : public ByteStage {
public:
    FdStage(int fd, const RunControl* control) : m_fd(fd), m_control(control) {}
    ssize_t read(char* out, std::size_t size) override {
        return readFd(m_fd, out, size, m_control);
    }

private:
    int m_fd;
    const RunControl* m_control;
};

class MemoryStage final : public ByteStage {
public:
    explicit MemoryStage(std::string_view bytes) : m_rest(bytes) {}
    ssize_t read(char* out, std::size_t size) override {
        const std::size_t n = size < m_rest.size() ? size : m_rest.size();
        std::memcpy(out, m_rest.data(), n);
        m_rest.remove_prefix(n);
        return static_cast<ssize_t>(n);
    }

private:
    std::string_view m_rest;
};

// Bytes already taken from `lower` while looking at them, then the rest of `lower`.
class PrefixStage final : public ByteStage {
public:
    PrefixStage(std::string prefix, std::unique_ptr<ByteStage> lower)
        : m_prefix(std::move(prefix)), m_lower(std::move(lower)) {}
    ssize_t read(char* out, std::size_t size) override {
        if (m_used < m_prefix.size()) {
            const std::size_t left = m_prefix.size() - m_used;
            const std::size_t n = size < left ? size : left;
            std::memcpy(out, m_prefix.data() + m_used, n);
            m_used += n;
            return static_cast<ssize_t>(n);
        }
        return m_lower->read(out, size);
    }

private:
    std::string m_prefix;
    std::size_t m_used = 0;
    std::unique_ptr<ByteStage> m_lower;
};

// A stage that decodes the stage below it into a buffer of its own, which `read` hands out;
// `fill` decodes the next bytes into m_output[m_begin, m_end), or sets m_done or m_failed.
class DecodingStage : public ByteStage {
public:
    ssize_t read(char* out, std::size_t size) final {
        while (m_begin == m_end) {
            if (m_failed) {
                return -1;
            }
            if (m_done) {
                return 0;
            }
            fill();
        }
        const std::size_t n = size < m_end - m_begin ? size : m_end - m_begin;
        std::memcpy(out, m_output.get() + m_begin, n);
        m_begin += n;
        return static_cast<ssize_t>(n);
    }

protected:
    explicit DecodingStage(std::size_t capacity)
        : m_output(std::make_unique_for_overwrite<char[]>(capacity)) {}
    virtual void fill() = 0;

    std::unique_ptr<char[]> m_output;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_failed = false;
    bool m_done = false;
};

// A compressed stream or a zip archive, decoded by libarchive. Single streams are read with the
// "raw" format behind the one filter that the magic number named; a zip with the zip format, its
// regular-file entries one after another.
class ArchiveStage final : public DecodingStage {
public:
    // `seekFd` >= 0: `lower` reads that descriptor from offset 0 and libarchive may seek it
    // (a zip's central directory then gives the entries); -1: a stream read front to back.
    ArchiveStage(std::unique_ptr<ByteStage> lower, InputContent content, int seekFd)
        : DecodingStage(kStageBufferSize + 1),
          m_lower(std::move(lower)),
          m_seekFd(seekFd),
          m_input(std::make_unique_for_overwrite<char[]>(kStageBufferSize)),
          m_archive(archive_read_new()) {
        if (m_archive == nullptr) {
            throw std::bad_alloc();
        }
        m_zip = content == InputContent::Zip;
        if (m_zip) {
            archive_read_support_format_zip(m_archive);
        } else {
            archive_read_support_format_raw(m_archive);
            switch (content) {
                case InputContent::Gzip:
                    archive_read_support_filter_gzip(m_archive);
                    break;
                case InputContent::Bzip2:
                    archive_read_support_filter_bzip2(m_archive);
                    break;
                case InputContent::Xz:
                    archive_read_support_filter_xz(m_archive);
                    break;
                case InputContent::Zstd:
                    archive_read_support_filter_zstd(m_archive);
                    break;
                case InputContent::Plain:
                case InputContent::Zip:
                    break;
            }
        }
        archive_read_set_callback_data(m_archive, this);
        archive_read_set_read_callback(m_archive, &ArchiveStage::readCallback);
        if (m_seekFd >= 0) {
            archive_read_set_seek_callback(m_archive, &ArchiveStage::seekCallback);
        }
        m_failed = archive_read_open1(m_archive) != ARCHIVE_OK;
        // Without its filter the raw format would pass the compressed bytes on as text: a stream
        // whose magic number promised a filter that then refused it is damaged.
        if (!m_failed && !m_zip && archive_filter_count(m_archive) < 2) {
            m_failed = true;
        }
    }
    ArchiveStage(const ArchiveStage&) = delete;
    ArchiveStage& operator=(const ArchiveStage&) = delete;
    ~ArchiveStage() override { archive_read_free(m_archive); }

private:
    // Decodes the next bytes into m_output, or sets m_done or m_failed.
    void fill() override {
        m_begin = 0;
        m_end = 0;
        if (!m_inEntry) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(m_archive, &entry);
            if (status == ARCHIVE_EOF) {
                m_done = true;
                return;
            }
            if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
                m_failed = true;
                return;
            }
            // A zip's folders and links hold no text.
            if (m_zip && archive_entry_filetype(entry) != AE_IFREG) {
                return;
            }
            m_inEntry = true;
            m_entryHasBytes = false;
            return;
        }
        // One byte kept free in front for the line feed between two entries.
        const la_ssize_t n = archive_read_data(m_archive, m_output.get() + 1, kStageBufferSize);
        if (n < 0) {
            m_failed = true;
            return;
        }
        if (n == 0) {
            m_inEntry = false;
            // An empty entry leaves the break owed by the one before it.
            if (m_entryHasBytes) {
                m_breakPending = m_lastByte != '\n';
            }
            return;
        }
        m_begin = 1;
        m_end = 1 + static_cast<std::size_t>(n);
        if (m_breakPending && !m_entryHasBytes) {
            m_output[0] = '\n';
            m_begin = 0;
            m_breakPending = false;
        }
        m_entryHasBytes = true;
        m_lastByte = m_output[m_end - 1];
    }

    static la_ssize_t readCallback(archive* a, void* client, const void** buffer) {
        auto* self = static_cast<ArchiveStage*>(client);
        const ssize_t n = self->m_lower->read(self->m_input.get(), kStageBufferSize);
        if (n < 0) {
            archive_set_error(a, EIO, "read error");
            return ARCHIVE_FATAL;
        }
        *buffer = self->m_input.get();
        return n;
    }

    static la_int64_t seekCallback(archive*, void* client, la_int64_t offset, int whence) {
        auto* self = static_cast<ArchiveStage*>(client);
        const off_t position = ::lseek(self->m_seekFd, static_cast<off_t>(offset), whence);
        return position < 0 ? ARCHIVE_FATAL : static_cast<la_int64_t>(position);
    }

    std::unique_ptr<ByteStage> m_lower;
    int m_seekFd;
    std::unique_ptr<char[]> m_input;
    archive* m_archive;
    bool m_zip = false;
    bool m_inEntry = false;
    bool m_entryHasBytes = false;
    bool m_breakPending = false;
    char m_lastByte = '\n';
};

// UTF-16 code units (after their byte-order mark) to UTF-8.
class Utf16Stage final : public DecodingStage {
public:
    Utf16Stage(std::unique_ptr<ByteStage> lower, bool bigEndian)
        // Each two input bytes give at most three output bytes (a pair of four bytes, four).
        : DecodingStage(kStageBufferSize / 2 * 3 + 8),
          m_lower(std::move(lower)),
          m_bigEndian(bigEndian),
          m_input(std::make_unique_for_overwrite<unsigned char[]>(kStageBufferSize)) {}

private:
    static constexpr char32_t kReplacement = 0xFFFD;

    void put(char32_t c) {
        char* out = m_output.get() + m_end;
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *out++ = static_cast<char>(0xF0 | (c >> 18));
            *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
        m_end = static_cast<std::size_t>(out - m_output.get());
    }

    void unit(char16_t u) {
        if (m_highSurrogate != 0) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                put(0x10000 + ((char32_t{m_highSurrogate} - 0xD800) << 10) + (u - 0xDC00u));
                m_highSurrogate = 0;
                return;
            }
            put(kReplacement);
            m_highSurrogate = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            m_highSurrogate = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            put(kReplacement);
        } else {
            put(u);
        }
    }

    void fill() override {
        m_begin = 0;
        m_end = 0;
        // A byte left over from the last read goes in front of this one's.
        std::size_t have = m_oddByte ? 1 : 0;
        if (m_oddByte) {
            m_input[0] = m_oddValue;
        }
        const ssize_t n =
            m_lower->read(reinterpret_cast<char*>(m_input.get()) + have, kStageBufferSize - have);
        if (n < 0) {
            m_failed = true;
            return;
        }
        if (n == 0) {
            if (m_highSurrogate != 0 || m_oddByte) {
                put(kReplacement);
            }
            m_highSurrogate = 0;
            m_oddByte = false;
            m_done = true;
            return;
        }
        have += static_cast<std::size_t>(n);
        const std::size_t whole = have & ~std::size_t{1};
        for (std::size_t i = 0; i < whole; i += 2) {
            const unsigned hi = m_bigEndian ? m_input[i] : m_input[i + 1];
            const unsigned lo = m_bigEndian ? m_input[i + 1] : m_input[i];
            unit(static_cast<char16_t>((hi << 8) | lo));
        }
        m_oddByte = whole != have;
        if (m_oddByte) {
            m_oddValue = m_input[whole];
        }
    }

    std::unique_ptr<ByteStage> m_lower;
    bool m_bigEndian;
    std::unique_ptr<unsigned char[]> m_input;
    char16_t m_highSurrogate = 0;
    bool m_oddByte = false;
    unsigned char m_oddValue = 0;
};

bool startsWith(std::string_view bytes, std::string_view magic) {
    return bytes.substr(0, magic.size()) == magic;
}

using namespace std::string_view_literals;

InputContent detectContent(std::string_view head) {
    if (startsWith(head, "\x1F\x8B"sv)) {
        return InputContent::Gzip;
    }
    // "BZh", a block size digit, then the magic of the first block or of the end of an empty
    // stream: "BZh" alone could start a caption.
    if (head.size() >= 10 && startsWith(head, "BZh"sv) && head[3] >= '1' && head[3] <= '9' &&
        (head.substr(4, 6) == "\x31\x41\x59\x26\x53\x59"sv ||
         head.substr(4, 6) == "\x17\x72\x45\x38\x50\x90"sv)) {
        return InputContent::Bzip2;
    }
    if (startsWith(head, "\xFD" "7zXZ\x00"sv)) {
        return InputContent::Xz;
    }
    if (startsWith(head, "\x28\xB5\x2F\xFD"sv)) {
        return InputContent::Zstd;
    }
    // A local file header, or the end record of an empty archive.
    if (startsWith(head, "PK\x03\x04"sv) || startsWith(head, "PK\x05\x06"sv)) {
        return InputContent::Zip;
    }
    return InputContent::Plain;
}

enum class TextMark { None, Utf8, Utf16Le, Utf16Be };

TextMark detectMark(std::string_view head) {
    if (startsWith(head, "\xEF\xBB\xBF"sv)) {
        return TextMark::Utf8;
    }
    if (startsWith(head, "\xFF\xFE"sv)) {
        return TextMark::Utf16Le;
    }
    if (startsWith(head, "\xFE\xFF"sv)) {
        return TextMark::Utf16Be;
    }
    return TextMark::None;
}

// The text stage of a byte stream whose first bytes `head` were already taken from `rest`.
std::unique_ptr<ByteStage> textStage(std::string head, std::unique_ptr<ByteStage> rest) {
    const TextMark mark = detectMark(head);
    switch (mark) {
        case TextMark::Utf8:
            return std::make_unique<PrefixStage>(head.substr(3), std::move(rest));
        case TextMark::Utf16Le:
        case TextMark::Utf16Be:
            return std::make_unique<Utf16Stage>(
                std::make_unique<PrefixStage>(head.substr(2), std::move(rest)),
                mark == TextMark::Utf16Be);
        case TextMark::None:
            break;
    }
    return std::make_unique<PrefixStage>(std::move(head), std::move(rest));
}

}  // namespace

StandardInput readStandardInput(int fd, const RunControl* control) {
    StandardInput input;
    std::size_t size = 0;
    input.bytes.resize(kStageBufferSize);
    for (;;) {
        if (input.bytes.size() - size < kStageBufferSize / 2) {
            input.bytes.resize(input.bytes.size() * 2);
        }
        const ssize_t n =
            readFd(fd, input.bytes.data() + size, input.bytes.size() - size, control);
        if (n <= 0) {
            input.failed = n < 0;
            break;
        }
        size += static_cast<std::size_t>(n);
    }
    input.bytes.resize(size);
    return input;
}

InputSource::~InputSource() = default;

InputSource InputSource::open(const char* path, const StandardInput* standardInput,
                              const RunControl* control) {
    InputSource source;
    source.m_control = control;
    std::unique_ptr<ByteStage> lower;
    bool fromFd = false;
    if (standardInput != nullptr && path != nullptr && std::string_view(path) == "-") {
        if (standardInput->failed) {
            source.m_open = true;
            source.m_stage = std::make_unique<FailedStage>();
            return source;
        }
        lower = std::make_unique<MemoryStage>(standardInput->bytes);
    } else {
        source.m_file = InputFile::open(path, control);
        if (!source.m_file.isOpen()) {
            return source;
        }
        lower = std::make_unique<FdStage>(source.m_file.fd(), control);
        fromFd = true;
    }
    source.m_open = true;

    // A regular file is looked at with pread, which leaves its offset at 0; a pipe or a device
    // with read, whose bytes then go in front of the rest.
    std::string head(kSniffLength, '\0');
    ssize_t got = -1;
    bool taken = true;
    if (fromFd) {
        do {
            got = ::pread(source.m_file.fd(), head.data(), head.size(), 0);
        } while (got < 0 && errno == EINTR);
        taken = got < 0 && errno == ESPIPE;
    }
    if (taken) {
        got = readUpTo(*lower, head.data(), head.size());
    }
    if (got < 0) {
        source.m_stage = std::make_unique<FailedStage>();
        return source;
    }
    head.resize(static_cast<std::size_t>(got));
    source.m_content = detectContent(head);

    if (source.m_content != InputContent::Plain) {
        std::unique_ptr<ByteStage> archive;
        if (!taken) {
            archive = std::make_unique<ArchiveStage>(std::move(lower), source.m_content,
                                                     source.m_file.fd());
        } else {
            archive = std::make_unique<ArchiveStage>(
                std::make_unique<PrefixStage>(std::move(head), std::move(lower)),
                source.m_content, -1);
        }
        std::string text(3, '\0');
        const ssize_t textGot = readUpTo(*archive, text.data(), text.size());
        if (textGot < 0) {
            source.m_stage = std::make_unique<FailedStage>();
            return source;
        }
        text.resize(static_cast<std::size_t>(textGot));
        source.m_stage = textStage(std::move(text), std::move(archive));
        return source;
    }

    const TextMark mark = detectMark(head);
    if (!taken && (mark == TextMark::None || mark == TextMark::Utf8)) {
        // The fast path: the reader reads the descriptor itself, past a UTF-8 mark.
        const off_t start = mark == TextMark::Utf8 ? 3 : 0;
        if (::lseek(source.m_file.fd(), start, SEEK_SET) == start) {
            return source;
        }
        source.m_stage = std::make_unique<FailedStage>();
        return source;
    }
    if (!taken) {
        // pread left the offset at 0: take the bytes looked at, to go in front of the rest.
        head.resize(kSniffLength);
        got = readUpTo(*lower, head.data(), head.size());
        if (got < 0) {
            source.m_stage = std::make_unique<FailedStage>();
            return source;
        }
        head.resize(static_cast<std::size_t>(got));
    }
    source.m_stage = textStage(std::move(head), std::move(lower));
    return source;
}

ssize_t InputSource::read(char* out, std::size_t size) {
    if (m_stage) {
        return m_stage->read(out, size);
    }
    if (!m_open) {
        return -1;
    }
    return readFd(m_file.fd(), out, size, m_control);
}

std::optional<std::vector<std::string>> regularFilePaths(std::span<const std::u16string> paths) {
    std::vector<std::string> narrow;
    for (const std::u16string& path : paths) {
        std::optional<std::string> one = toNarrowString(path);
        struct stat status {};
        if (!one || *one == "-" || ::stat(one->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            return std::nullopt;
        }
        narrow.push_back(std::move(*one));
    }
    return narrow;
}

}  // namespace quillmere
