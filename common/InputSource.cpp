#include "common/InputSource.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <string_view>
#include <utility>

#include "common/Narrow.h"
#include "common/StreamDecoders.h"

namespace quillmere {
namespace {

// Enough for every magic number below: bzip2's is the longest.
constexpr std::size_t kSniffLength = 10;
constexpr std::size_t kStageBufferSize = 64 * 1024;
// The bytes after a UTF-16 mark that decide whether the text is UTF-16: 512 code units.
constexpr std::size_t kMarkWindow = 1024;
// Compressed data inside compressed data (or in a zip entry) is decoded up to this many levels.
constexpr int kMaxDepth = 8;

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
    explicit FailedStage(const ReadError& error) { m_error = error; }
    ssize_t read(char*, std::size_t) override { return -1; }
};

std::unique_ptr<ByteStage> failedStage(const ReadError& error) {
    return std::make_unique<FailedStage>(error);
}

// A descriptor read front to back; counts the bytes it takes in `consumed`.
class FdStage final : public ByteStage {
public:
    FdStage(int fd, const RunControl* control, std::uint64_t* consumed)
        : m_fd(fd), m_control(control), m_consumed(consumed) {}
    ssize_t read(char* out, std::size_t size) override {
        const ssize_t n = readFd(m_fd, out, size, m_control);
        if (n < 0) {
            m_error = systemReadError(errno);
        } else {
            *m_consumed += static_cast<std::uint64_t>(n);
        }
        return n;
    }

private:
    int m_fd;
    const RunControl* m_control;
    std::uint64_t* m_consumed;
};

// One reader of the run's standard input.
class StandardInputStage final : public ByteStage {
public:
    StandardInputStage(StandardInput& input, std::uint64_t* consumed)
        : m_input(input), m_consumed(consumed) {}
    ssize_t read(char* out, std::size_t size) override {
        const ssize_t n = m_input.readAt(*m_consumed, out, size, m_error);
        if (n > 0) {
            *m_consumed += static_cast<std::uint64_t>(n);
        }
        return n;
    }

private:
    StandardInput& m_input;
    std::uint64_t* m_consumed;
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
        const ssize_t n = m_lower->read(out, size);
        if (n < 0) {
            m_error = m_lower->error();
        }
        return n;
    }

private:
    std::string m_prefix;
    std::size_t m_used = 0;
    std::unique_ptr<ByteStage> m_lower;
};

// A stage that decodes the stage below it into a buffer of its own, which `read` hands out;
// `fill` decodes the next bytes into m_output[m_begin, m_end), or sets m_done or m_failed (and
// then m_error).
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
    void fail(const ReadError& error) {
        m_error = error;
        m_failed = true;
    }

    std::unique_ptr<char[]> m_output;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_failed = false;
    bool m_done = false;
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
            fail(m_lower->error());
            return;
        }
        if (n == 0) {
            // A text judged UTF-16 before its end was known that ends in half a code unit is
            // neither UTF-16 nor a text the bytes rule was chosen for.
            if (m_oddByte) {
                fail(ReadError{ReadFault::OddUtf16, {}, 0});
                return;
            }
            if (m_highSurrogate != 0) {
                put(kReplacement);
            }
            m_highSurrogate = 0;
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

// Whether `bytes` (two or more) are a proper front of `magic`.
bool frontOf(std::string_view bytes, std::string_view magic) {
    return bytes.size() >= 2 && bytes.size() < magic.size() && startsWith(magic, bytes);
}

// The bzip2 magic: "BZh", a block size digit, then the magic of the first block or of the end of
// an empty stream ("BZh" alone could start a caption).
constexpr std::string_view kBzip2Block = "\x31\x41\x59\x26\x53\x59"sv;
constexpr std::string_view kBzip2End = "\x17\x72\x45\x38\x50\x90"sv;
constexpr std::string_view kXzMagic = "\xFD" "7zXZ\x00"sv;
constexpr std::string_view kZstdMagic = "\x28\xB5\x2F\xFD"sv;
// A local file header, or the end record of an empty archive.
constexpr std::string_view kZipEntry = "PK\x03\x04"sv;
constexpr std::string_view kZipEnd = "PK\x05\x06"sv;

bool bzip2Digit(char c) {
    return c >= '1' && c <= '9';
}

InputContent detectContent(std::string_view head) {
    if (startsWith(head, "\x1F\x8B"sv)) {
        return InputContent::Gzip;
    }
    if (head.size() >= 10 && startsWith(head, "BZh"sv) && bzip2Digit(head[3]) &&
        (head.substr(4, 6) == kBzip2Block || head.substr(4, 6) == kBzip2End)) {
        return InputContent::Bzip2;
    }
    if (startsWith(head, kXzMagic)) {
        return InputContent::Xz;
    }
    if (startsWith(head, kZstdMagic)) {
        return InputContent::Zstd;
    }
    if (startsWith(head, kZipEntry) || startsWith(head, kZipEnd)) {
        return InputContent::Zip;
    }
    return InputContent::Plain;
}

// The format whose magic number a whole input of fewer bytes than that magic starts, or Plain.
// Such an input holds no list entry (every entry is longer), so it is taken for a stream cut
// inside its magic number, not for text.
InputContent cutMagic(std::string_view whole) {
    if (frontOf(whole, kXzMagic)) {
        return InputContent::Xz;
    }
    if (frontOf(whole, kZstdMagic)) {
        return InputContent::Zstd;
    }
    if (frontOf(whole, kZipEntry) || frontOf(whole, kZipEnd)) {
        return InputContent::Zip;
    }
    if (whole.size() >= 2 && whole.size() < 10 && startsWith("BZh"sv, whole.substr(0, 3)) &&
        (whole.size() <= 3 ||
         (bzip2Digit(whole[3]) && (startsWith(kBzip2Block, whole.substr(4)) ||
                                   startsWith(kBzip2End, whole.substr(4)))))) {
        return InputContent::Bzip2;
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

// Whether a text behind a UTF-16 mark is UTF-16 by content: its length after the mark is even
// (when known), and at least half of its first 512 code units are U+0001 to U+007F. Block lists
// are mostly ASCII digits and punctuation; an 8-bit text whose first caption starts with "ÿþ"
// gives code units of two printable bytes, far above U+007F.
bool utf16ByContent(std::string_view afterMark, bool bigEndian,
                    std::optional<std::uint64_t> lengthAfterMark) {
    if (lengthAfterMark && *lengthAfterMark % 2 != 0) {
        return false;
    }
    const std::size_t units = std::min(afterMark.size(), kMarkWindow) / 2;
    std::size_t ascii = 0;
    for (std::size_t i = 0; i < units; ++i) {
        const auto a = static_cast<unsigned char>(afterMark[2 * i]);
        const auto b = static_cast<unsigned char>(afterMark[2 * i + 1]);
        const unsigned value = bigEndian ? (a << 8) | b : (b << 8) | a;
        ascii += value >= 0x01 && value <= 0x7F ? 1 : 0;
    }
    return 2 * ascii >= units;
}

// Reads from `lower` behind `head` until `head` holds `size` bytes or `lower` ends; false on a
// read error.
bool readMore(ByteStage& lower, std::string& head, std::size_t size) {
    const std::size_t have = head.size();
    if (have >= size) {
        return true;
    }
    head.resize(size);
    const ssize_t got = readUpTo(lower, head.data() + have, size - have);
    if (got < 0) {
        return false;
    }
    head.resize(have + static_cast<std::size_t>(got));
    return true;
}

// The text of a plain byte stream whose first bytes `head` were already taken from `rest`: a
// UTF-8 mark dropped, UTF-16 by content converted, anything else as it is.
std::unique_ptr<ByteStage> textStage(std::string head, std::unique_ptr<ByteStage> rest) {
    const TextMark mark = detectMark(head);
    switch (mark) {
        case TextMark::Utf8:
            return std::make_unique<PrefixStage>(head.substr(3), std::move(rest));
        case TextMark::Utf16Le:
        case TextMark::Utf16Be: {
            // The stream's length is known only when it ends within the bytes looked at; a longer
            // one is judged by its first code units, and fails if it ends in half a unit.
            if (!readMore(*rest, head, 2 + kMarkWindow)) {
                return failedStage(rest->error());
            }
            const bool bigEndian = mark == TextMark::Utf16Be;
            std::optional<std::uint64_t> length;
            if (head.size() < 2 + kMarkWindow) {
                length = head.size() - 2;
            }
            if (utf16ByContent(std::string_view(head).substr(2), bigEndian, length)) {
                return std::make_unique<Utf16Stage>(
                    std::make_unique<PrefixStage>(head.substr(2), std::move(rest)), bigEndian);
            }
            break;
        }
        case TextMark::None:
            break;
    }
    return std::make_unique<PrefixStage>(std::move(head), std::move(rest));
}

std::unique_ptr<ByteStage> decodedText(std::unique_ptr<ByteStage> lower, int depth);

// The reason libarchive gave for refusing a zip archive.
ReadError zipError(archive* a) {
    const char* message = archive_error_string(a);
    const std::string_view text = message != nullptr ? message : "";
    ReadFault fault = ReadFault::Damaged;
    if (text.find("CRC") != std::string_view::npos) {
        fault = ReadFault::ChecksumMismatch;
    } else if (text.find("runcated") != std::string_view::npos ||
               text.find("premature") != std::string_view::npos) {
        fault = ReadFault::Truncated;
    }
    return ReadError{fault, "zip", 0};
}

// The end record of a zip archive is its last 22 bytes and a comment of up to 65,535.
constexpr std::size_t kZipEndRecord = 22;
constexpr std::size_t kZipTail = kZipEndRecord + 65535;

// Whether the last bytes of a zip archive, `tail` (all of them when the archive is shorter than
// kZipTail), end with its end record: a cut archive, or bytes behind the record, are faults that
// libarchive does not see when the central directory it finds is whole.
ReadFault zipEndFault(std::string_view tail) {
    bool seen = false;
    for (std::size_t p = tail.size() >= kZipEndRecord ? tail.size() - kZipEndRecord + 1 : 0;
         p-- > 0;) {
        if (tail.substr(p, 4) != kZipEnd) {
            continue;
        }
        const std::size_t comment = static_cast<unsigned char>(tail[p + 20]) |
                                    static_cast<std::size_t>(static_cast<unsigned char>(tail[p + 21]))
                                        << 8;
        if (p + kZipEndRecord + comment == tail.size()) {
            return ReadFault::None;
        }
        seen = seen || p + kZipEndRecord + comment < tail.size();
    }
    return seen ? ReadFault::TrailingBytes : ReadFault::Truncated;
}

// The bytes of a zip archive's current entry, as libarchive decodes them (and checks their CRC).
class EntryStage final : public ByteStage {
public:
    EntryStage(archive* a, const ReadError* lowerError) : m_archive(a), m_lowerError(lowerError) {}
    ssize_t read(char* out, std::size_t size) override {
        const la_ssize_t n = archive_read_data(m_archive, out, size);
        if (n < 0) {
            m_error = m_lowerError->fault != ReadFault::None ? *m_lowerError : zipError(m_archive);
            return -1;
        }
        return static_cast<ssize_t>(n);
    }

private:
    archive* m_archive;
    const ReadError* m_lowerError;
};

// A zip archive, read by libarchive: its regular-file entries in archive order, each decoded on
// its own as a file is (compressed data, marks, UTF-16), joined with a line feed where an entry's
// text does not end with one, so that line numbers run on across entries.
class ZipStage final : public DecodingStage {
public:
    // `seekFd` >= 0: `lower` reads that descriptor from offset 0 and libarchive may seek it (the
    // central directory then gives the entries); -1: an archive read front to back.
    ZipStage(std::unique_ptr<ByteStage> lower, int seekFd, int depth)
        : DecodingStage(kStageBufferSize + 1),
          m_lower(std::move(lower)),
          m_seekFd(seekFd),
          m_depth(depth),
          m_input(std::make_unique_for_overwrite<char[]>(kStageBufferSize)),
          m_archive(archive_read_new()) {
        if (m_archive == nullptr) {
            throw std::bad_alloc();
        }
        archive_read_support_format_zip(m_archive);
        archive_read_set_callback_data(m_archive, this);
        archive_read_set_read_callback(m_archive, &ZipStage::readCallback);
        if (m_seekFd >= 0) {
            archive_read_set_seek_callback(m_archive, &ZipStage::seekCallback);
        }
        if (m_seekFd >= 0) {
            checkEndAt();
        }
        if (!m_failed && archive_read_open1(m_archive) != ARCHIVE_OK) {
            fail(failure());
        }
    }
    ZipStage(const ZipStage&) = delete;
    ZipStage& operator=(const ZipStage&) = delete;
    ~ZipStage() override {
        m_entry.reset();
        archive_read_free(m_archive);
    }

private:
    ReadError failure() const {
        return m_lowerError.fault != ReadFault::None ? m_lowerError : zipError(m_archive);
    }

    // A file: its end record is looked at where it lies.
    void checkEndAt() {
        struct stat info {};
        if (::fstat(m_seekFd, &info) != 0) {
            fail(systemReadError(errno));
            return;
        }
        const auto size = static_cast<std::uint64_t>(info.st_size);
        const std::size_t length = size < kZipTail ? static_cast<std::size_t>(size) : kZipTail;
        std::string tail(length, '\0');
        ssize_t got;
        do {
            got = ::pread(m_seekFd, tail.data(), length, static_cast<off_t>(size - length));
        } while (got < 0 && errno == EINTR);
        if (got != static_cast<ssize_t>(length)) {
            fail(systemReadError(got < 0 ? errno : EIO));
            return;
        }
        if (const ReadFault fault = zipEndFault(tail); fault != ReadFault::None) {
            fail(ReadError{fault, "zip", 0});
        }
    }

    // A stream: the archive's last bytes are kept as they pass, and once libarchive is done
    // with the entries the rest is read, so that the end record is known to end the stream.
    void keepTail(const char* bytes, std::size_t size) {
        m_tail.append(bytes, size);
        if (m_tail.size() > 2 * kZipTail) {
            m_tail.erase(0, m_tail.size() - kZipTail);
        }
    }
    void checkStreamEnd() {
        for (;;) {
            const ssize_t n = m_lower->read(m_input.get(), kStageBufferSize);
            if (n < 0) {
                fail(m_lower->error());
                return;
            }
            if (n == 0) {
                break;
            }
            keepTail(m_input.get(), static_cast<std::size_t>(n));
        }
        const std::string_view tail = m_tail;
        const ReadFault fault =
            zipEndFault(tail.size() > kZipTail ? tail.substr(tail.size() - kZipTail) : tail);
        if (fault != ReadFault::None) {
            fail(ReadError{fault, "zip", 0});
            return;
        }
        m_done = true;
    }

    void fill() override {
        m_begin = 0;
        m_end = 0;
        if (!m_entry) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(m_archive, &entry);
            if (status == ARCHIVE_EOF) {
                if (m_seekFd >= 0) {
                    m_done = true;
                } else {
                    checkStreamEnd();
                }
                return;
            }
            if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
                fail(failure());
                return;
            }
            // Folders and links hold no text.
            if (archive_entry_filetype(entry) != AE_IFREG) {
                return;
            }
            m_entry = decodedText(std::make_unique<EntryStage>(m_archive, &m_lowerError),
                                  m_depth + 1);
            m_entryHasBytes = false;
            return;
        }
        // One byte kept free in front for the line feed between two entries.
        const ssize_t n = m_entry->read(m_output.get() + 1, kStageBufferSize);
        if (n < 0) {
            fail(m_entry->error());
            return;
        }
        if (n == 0) {
            m_entry.reset();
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
        auto* self = static_cast<ZipStage*>(client);
        const ssize_t n = self->m_lower->read(self->m_input.get(), kStageBufferSize);
        if (n < 0) {
            self->m_lowerError = self->m_lower->error();
            archive_set_error(a, EIO, "read error");
            return ARCHIVE_FATAL;
        }
        if (self->m_seekFd < 0) {
            self->keepTail(self->m_input.get(), static_cast<std::size_t>(n));
        }
        *buffer = self->m_input.get();
        return n;
    }

    static la_int64_t seekCallback(archive*, void* client, la_int64_t offset, int whence) {
        auto* self = static_cast<ZipStage*>(client);
        const off_t position = ::lseek(self->m_seekFd, static_cast<off_t>(offset), whence);
        return position < 0 ? ARCHIVE_FATAL : static_cast<la_int64_t>(position);
    }

    std::unique_ptr<ByteStage> m_lower;
    int m_seekFd;
    int m_depth;
    std::unique_ptr<char[]> m_input;
    archive* m_archive;
    ReadError m_lowerError;  // why `m_lower` failed, when it did
    std::unique_ptr<ByteStage> m_entry;  // the current entry's text, or null between entries
    std::string m_tail;                  // a stream: its last bytes so far
    bool m_entryHasBytes = false;
    bool m_breakPending = false;
    char m_lastByte = '\n';
};

// The text of the byte stream `lower`, which is `depth` levels of compression deep: compressed
// data is decoded (also inside other compressed data or a zip entry, in any order), a zip's
// entries are read, and a plain text goes through textStage.
std::unique_ptr<ByteStage> decodedText(std::unique_ptr<ByteStage> lower, int depth) {
    std::string head;
    if (!readMore(*lower, head, kSniffLength)) {
        return failedStage(lower->error());
    }
    InputContent content = detectContent(head);
    if (content == InputContent::Plain && head.size() < kSniffLength) {
        const InputContent cut = cutMagic(head);
        if (cut != InputContent::Plain) {
            return failedStage(ReadError{ReadFault::Truncated, contentName(cut), 0});
        }
    }
    if (content == InputContent::Plain) {
        return textStage(std::move(head), std::move(lower));
    }
    if (depth >= kMaxDepth) {
        return failedStage(ReadError{ReadFault::NestedTooDeep, {}, 0});
    }
    auto stream = std::make_unique<PrefixStage>(std::move(head), std::move(lower));
    if (content == InputContent::Zip) {
        return std::make_unique<ZipStage>(std::move(stream), -1, depth);
    }
    return decodedText(makeStreamDecoder(content, std::move(stream)), depth + 1);
}

// A temporary file that no name reaches: O_TMPFILE where the file system has it, else a named
// one removed at once. -1 when neither can be made.
int anonymousFile() {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0') {
        folder = "/tmp";
    }
    const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    std::string name = std::string(folder) + "/quillmere-stdin.XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) {
        ::unlink(name.c_str());
    }
    return named;
}

}  // namespace

StandardInput::StandardInput(int fd, bool keep, const RunControl* control)
    : m_fd(fd), m_keep(keep), m_control(control) {}

StandardInput::StandardInput(std::istream& in, bool keep) : m_stream(&in), m_keep(keep) {}

StandardInput::~StandardInput() {
    if (m_spool >= 0) {
        ::close(m_spool);
    }
}

ssize_t StandardInput::readFresh(char* out, std::size_t size) {
    if (m_stream != nullptr) {
        m_stream->read(out, static_cast<std::streamsize>(size));
        if (m_stream->bad()) {
            m_error = systemReadError(EIO);
            return -1;
        }
        return static_cast<ssize_t>(m_stream->gcount());
    }
    const ssize_t n = readFd(m_fd, out, size, m_control);
    if (n < 0) {
        m_error = systemReadError(errno);
    }
    return n;
}

ssize_t StandardInput::readAt(std::uint64_t offset, char* out, std::size_t size,
                              ReadError& error) {
    const std::lock_guard<std::mutex> lock(m_lock);
    if (offset < m_read) {
        // A later reader: the bytes the first one took, kept in the spool.
        if (m_spool < 0) {
            error = systemReadError(ESPIPE);
            return -1;
        }
        const std::uint64_t left = m_read - offset;
        const std::size_t n = left < size ? static_cast<std::size_t>(left) : size;
        ssize_t got;
        do {
            got = ::pread(m_spool, out, n, static_cast<off_t>(offset));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            error = systemReadError(got < 0 ? errno : EIO);
            return -1;
        }
        return got;
    }
    if (m_error.fault != ReadFault::None) {
        error = m_error;
        return -1;
    }
    if (m_ended) {
        return 0;
    }
    const ssize_t n = readFresh(out, size);
    if (n < 0) {
        error = m_error;
        return -1;
    }
    if (n == 0) {
        m_ended = true;
        return 0;
    }
    if (m_keep) {
        if (m_spool < 0) {
            m_spool = anonymousFile();
        }
        std::size_t written = 0;
        while (m_spool >= 0 && written < static_cast<std::size_t>(n)) {
            const ssize_t w = ::pwrite(m_spool, out + written, static_cast<std::size_t>(n) - written,
                                       static_cast<off_t>(m_read + written));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                break;
            }
            written += static_cast<std::size_t>(w);
        }
        if (m_spool < 0 || written < static_cast<std::size_t>(n)) {
            // The later readers could not see these bytes: nobody reads on.
            m_error = systemReadError(m_spool < 0 ? errno : ENOSPC);
            error = m_error;
            return -1;
        }
    }
    m_read += static_cast<std::uint64_t>(n);
    return n;
}

InputSource::~InputSource() = default;

InputSource InputSource::open(const char* path, StandardInput* standardInput,
                              const RunControl* control) {
    InputSource source;
    source.m_control = control;
    source.m_consumed = std::make_unique<std::uint64_t>(0);
    if (standardInput != nullptr && path != nullptr && std::string_view(path) == "-") {
        source.m_open = true;
        source.m_stage = decodedText(
            std::make_unique<StandardInputStage>(*standardInput, source.m_consumed.get()), 0);
        return source;
    }
    source.m_file = InputFile::open(path, control);
    if (!source.m_file.isOpen()) {
        source.m_error = systemReadError(source.m_file.openError());
        return source;
    }
    source.m_open = true;
    const int fd = source.m_file.fd();
    auto lower = std::make_unique<FdStage>(fd, control, source.m_consumed.get());

    // A regular file is looked at with pread, which leaves its offset at 0, and its size is
    // known; a pipe or a device is read as a stream.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        source.m_stage = decodedText(std::move(lower), 0);
        return source;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    std::string head(2 + kMarkWindow, '\0');
    ssize_t got;
    do {
        got = ::pread(fd, head.data(), head.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        source.m_stage = failedStage(systemReadError(errno));
        return source;
    }
    head.resize(static_cast<std::size_t>(got));
    const std::string_view sniff = std::string_view(head).substr(0, kSniffLength);
    source.m_content = detectContent(sniff);
    if (source.m_content == InputContent::Zip) {
        source.m_stage = std::make_unique<ZipStage>(std::move(lower), fd, 0);
        return source;
    }
    if (source.m_content == InputContent::Plain && size < kSniffLength) {
        source.m_content = cutMagic(sniff);
    }
    if (source.m_content != InputContent::Plain) {
        source.m_stage = decodedText(std::move(lower), 0);
        return source;
    }
    const TextMark mark = detectMark(head);
    off_t start = mark == TextMark::Utf8 ? 3 : 0;
    if ((mark == TextMark::Utf16Le || mark == TextMark::Utf16Be) &&
        utf16ByContent(std::string_view(head).substr(2), mark == TextMark::Utf16Be, size - 2)) {
        start = 2;
        source.m_stage = std::make_unique<Utf16Stage>(std::move(lower), mark == TextMark::Utf16Be);
    }
    // Otherwise the fast path: the reader reads the descriptor itself, past a UTF-8 mark.
    if (::lseek(fd, start, SEEK_SET) != start) {
        source.m_stage = failedStage(systemReadError(errno));
    }
    return source;
}

ssize_t InputSource::read(char* out, std::size_t size) {
    if (m_stage) {
        return m_stage->read(out, size);
    }
    if (!m_open) {
        return -1;
    }
    const ssize_t n = readFd(m_file.fd(), out, size, m_control);
    if (n < 0) {
        m_error = systemReadError(errno);
    }
    return n;
}

ReadError InputSource::error() const {
    return m_stage ? m_stage->error() : m_error;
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

std::string readErrorText(const ReadError& error) {
    const std::string format(error.format);
    switch (error.fault) {
        case ReadFault::None:
            return {};
        case ReadFault::System:
            return std::strerror(error.code);
        case ReadFault::Damaged:
            return "damaged " + format + " data";
        case ReadFault::ChecksumMismatch:
            return "damaged " + format + " data: " +
                   (format == "gzip" || format == "zip" || format == "bzip2" ? "CRC" : "checksum") +
                   " mismatch";
        case ReadFault::LengthMismatch:
            return "damaged " + format + " data: length mismatch";
        case ReadFault::Truncated:
            return "truncated " + format + (format == "zip" ? " archive" : " stream");
        case ReadFault::TrailingBytes:
            return "trailing bytes after the " + format + " data";
        case ReadFault::NestedTooDeep:
            return "compressed data nested more than 8 levels deep";
        case ReadFault::OddUtf16:
            return "UTF-16 text of odd length";
    }
    return {};
}

}  // namespace quillmere
