/*
 * Turns compressed bytes pulled from a lower stage into plain bytes, handed out through `read`.
 * The loop in `MemberStage` owns both buffers, finds where members start and tells the end of the
 * data, an error and a need for more input apart. A subclass per format supplies the magic test,
 * the reset and one decoding call, whose library status it reduces to a `Step`. Each member passes
 * through `startsMember`, `resetMember`, then `decode` until its end. Failed allocations leave as
 * std::bad_alloc, bad data as -1 from `read`.
 */
#include "common/StreamDecoders.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>
#include <new>
#include <string_view>

namespace quillmere {
namespace {

// Both sizes must fit the 32-bit counters of zlib and libbz2, to which `decode` casts them, and
// the input must hold at least the longest magic, 6 bytes.
constexpr std::size_t kInputSize = 64 * 1024;
constexpr std::size_t kOutputSize = 128 * 1024;

using namespace std::string_view_literals;

// One call of a library's decoding step.
struct Step {
    // Counts for this call alone, not running totals; both may be 0 when the decoder needs more
    // input.
    std::size_t consumed = 0;
    std::size_t produced = 0;
    bool memberEnd = false;  // the member's last byte was taken and its data all given out
    ReadFault fault = ReadFault::None;
};

// Members of one format one after another, decoded by `decode` into a buffer that `read` hands
// out. Between two members the next bytes must start another member (`startsMember`).
class MemberStage : public ByteStage {
public:
    // Returns at most what one `fill` decoded, so a short count is normal and does not mean the
    // end. Failure and end are both remembered: later calls give -1 or 0 again without touching
    // the lower stage.
    ssize_t read(char* out, std::size_t size) final {
        while (m_outBegin == m_outEnd) {
            if (m_failed) {
                return -1;
            }
            if (m_done) {
                return 0;
            }
            // `fill` comes back with output, `m_failed` or `m_done` set, so the loop needs no more
            // than one refill per call. Members without data are passed over inside `fill`, so
            // they cannot look like the end.
            fill();
        }
        const std::size_t n = size < m_outEnd - m_outBegin ? size : m_outEnd - m_outBegin;
        std::memcpy(out, m_output.get() + m_outBegin, n);
        m_outBegin += n;
        return static_cast<ssize_t>(n);
    }

protected:
    // `magicLength` must equal the length of the heads that `startsMember` accepts, or every
    // member would be refused. `name` is kept as a view, so it must outlive the stage; the
    // subclasses pass literals. The buffers start uninitialised, and the begin and end indexes
    // bound what may be read.
    MemberStage(std::unique_ptr<ByteStage> lower, std::string_view name, std::size_t magicLength)
        : m_lower(std::move(lower)),
          m_name(name),
          m_magicLength(magicLength),
          m_input(std::make_unique_for_overwrite<unsigned char[]>(kInputSize)),
          m_output(std::make_unique_for_overwrite<char[]>(kOutputSize)) {}

    // Whether `head` (m_magicLength bytes, fewer only where the input ends) starts a member.
    [[nodiscard]] virtual bool startsMember(std::string_view head) const = 0;
    // Makes the decoder ready for a new member.
    virtual void resetMember() = 0;
    // Decodes from `in` into `out`. `inputEnded`: no bytes follow `in`.
    [[nodiscard]] virtual Step decode(const unsigned char* in, std::size_t inSize, char* out,
                                      std::size_t outSize, bool inputEnded) = 0;

private:
    void fail(ReadFault fault) {
        m_error = ReadError{fault, m_name, 0};
        m_failed = true;
    }

    // Moves the unread input to the front and reads more behind it; false on a read error.
    bool readMore() {
        // Makes room behind the unread bytes without losing them. With 10 bytes left at 65526,
        // they move to 0 and the next read may take 65526 more. The ranges can overlap, hence
        // memmove.
        if (m_inBegin != 0) {
            std::memmove(m_input.get(), m_input.get() + m_inBegin, m_inEnd - m_inBegin);
            m_inEnd -= m_inBegin;
            m_inBegin = 0;
        }
        const ssize_t n =
            m_lower->read(reinterpret_cast<char*>(m_input.get()) + m_inEnd, kInputSize - m_inEnd);
        if (n < 0) {
            // The lower stage's own error is passed on unchanged, so it is not reported under this
            // stage's format name.
            m_error = m_lower->error();
            m_failed = true;
            return false;
        }
        // A read of 0 bytes is the end of the input. The callers in `fill` test this flag first,
        // so the lower stage is not read again after its end.
        m_inputEnded = n == 0;
        m_inEnd += static_cast<std::size_t>(n);
        return true;
    }

    // Runs until there is output, an error or the end. It is called when the previous output is
    // all handed out, so `decode` may overwrite the buffer from its start.
    void fill() {
        m_outBegin = 0;
        m_outEnd = 0;
        for (;;) {
            if (!m_inMember) {
                // The lower stage may give fewer bytes than asked for, so a magic can arrive in
                // pieces and is collected before it is judged.
                while (!m_inputEnded && m_inEnd - m_inBegin < m_magicLength) {
                    if (!readMore()) {
                        return;
                    }
                }
                if (m_inBegin == m_inEnd) {
                    // The input ends after a whole member (or is empty: then it is cut before
                    // its first one).
                    if (m_members == 0) {
                        fail(ReadFault::Truncated);
                    } else {
                        m_done = true;
                    }
                    return;
                }
                const std::size_t have = m_inEnd - m_inBegin;
                // The head is shorter than the magic only at the end of the input. One stray byte
                // after a gzip member gives a head of 1, which cannot equal the 2-byte magic and
                // so counts as trailing bytes.
                const std::string_view head(reinterpret_cast<const char*>(m_input.get()) + m_inBegin,
                                            have < m_magicLength ? have : m_magicLength);
                if (!startsMember(head)) {
                    fail(m_members == 0 ? ReadFault::Damaged : ReadFault::TrailingBytes);
                    return;
                }
                // The magic is only looked at, not consumed, because the library expects to read
                // it as part of the member.
                resetMember();
                m_inMember = true;
                ++m_members;
            }
            // While `m_outputPending` is set the decoder is called even without input, so data it
            // already holds is given out before waiting on the lower stage.
            if (m_inBegin == m_inEnd && !m_inputEnded && !m_outputPending) {
                if (!readMore()) {
                    return;
                }
                // Goes round again because the read may have met the end; then `decode` runs with
                // no input and `inputEnded` true, letting the decoder finish or show that the
                // member is cut short.
                continue;
            }
            const Step step = decode(m_input.get() + m_inBegin, m_inEnd - m_inBegin,
                                     m_output.get(), kOutputSize, m_inputEnded);
            m_inBegin += step.consumed;
            // Tested before the output is published, so bytes produced by the failing call are
            // dropped. Data from earlier calls has already been handed out, so a caller can
            // receive part of a member before its error.
            if (step.fault != ReadFault::None) {
                fail(step.fault);
                return;
            }
            m_outputPending = step.produced == kOutputSize;
            if (step.memberEnd) {
                // Set before the return below, so a member whose last call gave data is closed too
                // and the next `fill` looks for a new magic.
                m_inMember = false;
            }
            if (step.produced > 0) {
                m_outEnd = step.produced;
                return;
            }
            // Progress without output is normal: a header was read, or the member was empty or a
            // skippable frame.
            if (step.memberEnd || step.consumed > 0) {
                continue;
            }
            // No progress: the decoder wants bytes that are not there.
            if (m_inputEnded) {
                fail(ReadFault::Truncated);
                return;
            }
            // Bytes may remain that the decoder cannot use yet; `readMore` keeps them and adds new
            // ones behind.
            if (!readMore()) {
                return;
            }
        }
    }

    std::unique_ptr<ByteStage> m_lower;
    std::string_view m_name;
    std::size_t m_magicLength;
    std::unique_ptr<unsigned char[]> m_input;
    // The unread input is [m_inBegin, m_inEnd) of `m_input`; the output not yet handed out is kept
    // the same way in `m_output`.
    std::size_t m_inBegin = 0;
    std::size_t m_inEnd = 0;
    bool m_inputEnded = false;
    std::unique_ptr<char[]> m_output;
    std::size_t m_outBegin = 0;
    std::size_t m_outEnd = 0;
    bool m_outputPending = false;  // the last step filled the output: more may be held inside
    bool m_inMember = false;
    // Counts members started, not finished. Zero tells an empty or foreign input from the end of
    // the data or trailing bytes after a good member.
    std::uint64_t m_members = 0;
    bool m_failed = false;
    bool m_done = false;
};

// gzip by zlib, which checks each member's CRC-32 and ISIZE when it reaches its trailer.
class GzipStage final : public MemberStage {
public:
    explicit GzipStage(std::unique_ptr<ByteStage> lower) : MemberStage(std::move(lower), "gzip", 2) {
        // 16 + 15: a gzip wrapper, the largest window.
        if (inflateInit2(&m_z, 16 + MAX_WBITS) != Z_OK) {
            throw std::bad_alloc();
        }
    }
    // zlib's internal state points back to `m_z`, so the stage must not change address. Deleting
    // the copies also rules out implicit moves.
    GzipStage(const GzipStage&) = delete;
    GzipStage& operator=(const GzipStage&) = delete;
    ~GzipStage() override { inflateEnd(&m_z); }

private:
    bool startsMember(std::string_view head) const override { return head == "\x1F\x8B"sv; }
    // Keeps the allocated state and the gzip setting from the constructor, so another member needs
    // no new initialisation.
    void resetMember() override { inflateReset(&m_z); }
    Step decode(const unsigned char* in, std::size_t inSize, char* out, std::size_t outSize,
                bool) override {
        m_z.next_in = const_cast<unsigned char*>(in);
        m_z.avail_in = static_cast<uInt>(inSize);
        m_z.next_out = reinterpret_cast<unsigned char*>(out);
        m_z.avail_out = static_cast<uInt>(outSize);
        const int status = inflate(&m_z, Z_NO_FLUSH);
        // The library counts down what is left, so the differences are what was used: 65536 bytes
        // offered with 1000 left means 64536 consumed.
        Step step{inSize - m_z.avail_in, outSize - m_z.avail_out, status == Z_STREAM_END,
                  ReadFault::None};
        if (status == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
        // Z_BUF_ERROR is deliberately not here: it means no progress was possible, and `fill` then
        // reads more or reports truncation.
        if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR) {
            // zlib returns Z_DATA_ERROR for every kind of bad data, so only its message tells the
            // trailer checks apart. The match is on exact text; any other wording counts as
            // Damaged.
            const std::string_view message = m_z.msg != nullptr ? m_z.msg : "";
            step.fault = message == "incorrect data check"     ? ReadFault::ChecksumMismatch
                         : message == "incorrect length check" ? ReadFault::LengthMismatch
                                                               : ReadFault::Damaged;
        }
        return step;
    }

    z_stream m_z{};
};

// bzip2 by libbz2, which checks every block's CRC and the stream's combined CRC.
class Bzip2Stage final : public MemberStage {
public:
    explicit Bzip2Stage(std::unique_ptr<ByteStage> lower)
        : MemberStage(std::move(lower), "bzip2", 4) {}
    Bzip2Stage(const Bzip2Stage&) = delete;
    Bzip2Stage& operator=(const Bzip2Stage&) = delete;
    ~Bzip2Stage() override { end(); }

private:
    // `m_started` makes this harmless before the first member, after a failed init and when called
    // twice.
    void end() {
        if (m_started) {
            BZ2_bzDecompressEnd(&m_bz);
            m_started = false;
        }
    }
    // "BZh" and the block size digit; the rest of a damaged stream's start is libbz2's to refuse.
    bool startsMember(std::string_view head) const override {
        // The size test comes first because `head[3]` needs four bytes. "BZh9" passes; "BZh0" does
        // not.
        return head.size() == 4 && head.substr(0, 3) == "BZh"sv && head[3] >= '1' && head[3] <= '9';
    }
    void resetMember() override {
        // libbz2 has no reset call, so the old state is released before `m_bz` is cleared;
        // clearing it first would leak that state.
        end();
        m_bz = bz_stream{};
        const int status = BZ2_bzDecompressInit(&m_bz, 0, 0);
        if (status != BZ_OK) {
            throw std::bad_alloc();
        }
        m_started = true;
    }
    Step decode(const unsigned char* in, std::size_t inSize, char* out, std::size_t outSize,
                bool) override {
        m_bz.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
        m_bz.avail_in = static_cast<unsigned>(inSize);
        m_bz.next_out = out;
        m_bz.avail_out = static_cast<unsigned>(outSize);
        const int status = BZ2_bzDecompress(&m_bz);
        Step step{inSize - m_bz.avail_in, outSize - m_bz.avail_out, status == BZ_STREAM_END,
                  ReadFault::None};
        if (status == BZ_MEM_ERROR) {
            throw std::bad_alloc();
        }
        // libbz2 gives the same BZ_DATA_ERROR for a failed CRC and for malformed data, so a bzip2
        // checksum failure appears as Damaged.
        if (status == BZ_DATA_ERROR || status == BZ_DATA_ERROR_MAGIC) {
            step.fault = ReadFault::Damaged;
        } else if (status != BZ_OK && status != BZ_STREAM_END) {
            step.fault = ReadFault::Damaged;
        }
        return step;
    }

    bz_stream m_bz{};
    bool m_started = false;
};

// xz by liblzma, which checks each block's integrity check and the index.
class XzStage final : public MemberStage {
public:
    explicit XzStage(std::unique_ptr<ByteStage> lower) : MemberStage(std::move(lower), "xz", 6) {}
    XzStage(const XzStage&) = delete;
    XzStage& operator=(const XzStage&) = delete;
    ~XzStage() override { lzma_end(&m_lzma); }

private:
    bool startsMember(std::string_view head) const override {
        // The literal is split because a hex escape takes every hex digit after it, and the 7
        // would join \xFD. The `sv` suffix keeps the closing zero byte, making the length 6.
        return head == "\xFD" "7zXZ\x00"sv;
    }
    void resetMember() override {
        lzma_end(&m_lzma);
        m_lzma = LZMA_STREAM_INIT;
        // UINT64_MAX sets no memory limit. Without the concatenated flag the decoder stops after
        // one stream, leaving the next one to `fill`.
        if (lzma_stream_decoder(&m_lzma, UINT64_MAX, 0) != LZMA_OK) {
            throw std::bad_alloc();
        }
    }
    Step decode(const unsigned char* in, std::size_t inSize, char* out, std::size_t outSize,
                bool inputEnded) override {
        m_lzma.next_in = in;
        m_lzma.avail_in = inSize;
        m_lzma.next_out = reinterpret_cast<unsigned char*>(out);
        m_lzma.avail_out = outSize;
        // Once LZMA_FINISH is used, liblzma requires it on later calls with the same remaining
        // input; this holds because `m_inputEnded` stays set and no bytes are added after it.
        const lzma_ret status = lzma_code(&m_lzma, inputEnded ? LZMA_FINISH : LZMA_RUN);
        Step step{inSize - m_lzma.avail_in, outSize - m_lzma.avail_out, status == LZMA_STREAM_END,
                  ReadFault::None};
        switch (status) {
            case LZMA_OK:
            case LZMA_STREAM_END:
                break;
            case LZMA_MEM_ERROR:
                throw std::bad_alloc();
            case LZMA_BUF_ERROR:
                // No progress: a truncated stream when the input has ended.
                if (inputEnded) {
                    step.fault = ReadFault::Truncated;
                }
                // Otherwise not an error: the step shows no progress, `fill` reads more and the
                // same decoder carries on.
                break;
            default:
                step.fault = ReadFault::Damaged;
                break;
        }
        return step;
    }

    lzma_stream m_lzma = LZMA_STREAM_INIT;
};

// zstd by libzstd, which checks a frame's content checksum when the frame carries one.
class ZstdStage final : public MemberStage {
public:
    explicit ZstdStage(std::unique_ptr<ByteStage> lower)
        : MemberStage(std::move(lower), "zstd", 4), m_zstd(ZSTD_createDStream()) {
        if (m_zstd == nullptr) {
            throw std::bad_alloc();
        }
    }
    ZstdStage(const ZstdStage&) = delete;
    ZstdStage& operator=(const ZstdStage&) = delete;
    ~ZstdStage() override { ZSTD_freeDStream(m_zstd); }

private:
    // A frame, or a skippable frame (magic 0x184D2A50 to 0x184D2A5F, little-endian).
    bool startsMember(std::string_view head) const override {
        // Skippable frames differ in the low four bits of their first byte: 0x184D2A53 is stored
        // as 53 2A 4D 18, and 0x53 & 0xF0 is 0x50. They count as members but give no data.
        return head == "\x28\xB5\x2F\xFD"sv ||
               (head.size() == 4 && (static_cast<unsigned char>(head[0]) & 0xF0) == 0x50 &&
                head.substr(1) == "\x2A\x4D\x18"sv);
    }
    void resetMember() override { ZSTD_DCtx_reset(m_zstd, ZSTD_reset_session_only); }
    Step decode(const unsigned char* in, std::size_t inSize, char* out, std::size_t outSize,
                bool) override {
        ZSTD_inBuffer input{in, inSize, 0};
        ZSTD_outBuffer output{out, outSize, 0};
        const std::size_t status = ZSTD_decompressStream(m_zstd, &output, &input);
        Step step{input.pos, output.pos, false, ReadFault::None};
        if (ZSTD_isError(status)) {
            const ZSTD_ErrorCode code = ZSTD_getErrorCode(status);
            if (code == ZSTD_error_memory_allocation) {
                throw std::bad_alloc();
            }
            step.fault = code == ZSTD_error_checksum_wrong ? ReadFault::ChecksumMismatch
                                                           : ReadFault::Damaged;
        } else {
            // 0: the frame is decoded and all its data given out.
            step.memberEnd = status == 0;
        }
        return step;
    }

    ZSTD_DStream* m_zstd;
};

}  // namespace

// Ownership of `lower` passes in whatever the result. For Plain and Zip the answer is null and
// `lower` is destroyed on return, so callers must test for null.
std::unique_ptr<ByteStage> makeStreamDecoder(InputContent content,
                                             std::unique_ptr<ByteStage> lower) {
    switch (content) {
        case InputContent::Gzip:
            return std::make_unique<GzipStage>(std::move(lower));
        case InputContent::Bzip2:
            return std::make_unique<Bzip2Stage>(std::move(lower));
        case InputContent::Xz:
            return std::make_unique<XzStage>(std::move(lower));
        case InputContent::Zstd:
            return std::make_unique<ZstdStage>(std::move(lower));
        case InputContent::Plain:
        case InputContent::Zip:
            break;
    }
    return nullptr;
}

// The names for the four stream formats must match those given to `MemberStage`, which appear in
// its errors. The views refer to literals and stay valid for the whole run.
std::string_view contentName(InputContent content) {
    switch (content) {
        case InputContent::Gzip:
            return "gzip";
        case InputContent::Bzip2:
            return "bzip2";
        case InputContent::Xz:
            return "xz";
        case InputContent::Zstd:
            return "zstd";
        case InputContent::Zip:
            return "zip";
        case InputContent::Plain:
            break;
    }
    return "";
}

}  // namespace quillmere
