// A large buffer in front of an OutputFile, for the writers of the output formats: texts and
// dotted addresses are put into it and written in large blocks. Failures stick: once a write
// failed, or a stop was requested before a block, nothing more is written and `finish` fails;
// a writer's loop may end early then (`failed`).
// One per writer call, on its thread.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/Address.h"
#include "common/DottedAddress.h"
#include "common/RunControl.h"
#include "core/output/OutputFile.h"

namespace quillmere {

class TextOut {
public:
    // Allocates the buffer (std::bad_alloc passes before anything is written).
    TextOut(OutputFile& file, RunControl* control)
        : m_file(file),
          m_control(control),
          m_buffer(std::make_unique_for_overwrite<char[]>(kSize)) {}

    // Room for one line of up to `size` bytes.
    void reserve(std::size_t size) {
        if (m_used + size > kSize) {
            flush();
        }
    }
    void put(std::string_view text) {
        if (text.size() > kSize - m_used) {
            flush();
            if (text.size() > kSize) {
                m_ok = m_ok && !stopRequested(m_control) && m_file.write(text.data(), text.size());
                return;
            }
        }
        std::memcpy(m_buffer.get() + m_used, text.data(), text.size());
        m_used += text.size();
    }
    void put(char c) {
        reserve(1);
        m_buffer[m_used++] = c;
    }
    void putDecimal(unsigned value) {
        char digits[10];
        std::size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        reserve(n);
        while (n > 0) {
            m_buffer[m_used++] = digits[--n];
        }
    }
    void putAddress(Address address) {
        reserve(kDottedAddressRoom);
        char* start = m_buffer.get() + m_used;
        m_used += static_cast<std::size_t>(writeDottedAddress(start, address) - start);
    }
    // "aaa.bbb.ccc.ddd", every octet as three digits.
    void putPaddedAddress(Address address) {
        reserve(kDottedAddressLength);
        char* start = m_buffer.get() + m_used;
        m_used += static_cast<std::size_t>(writePaddedDottedAddress(start, address) - start);
    }
    void flush() {
        if (m_used > 0) {
            m_ok = m_ok && !stopRequested(m_control) && m_file.write(m_buffer.get(), m_used);
            m_used = 0;
        }
    }
    // Writes what is left and commits the file.
    // True once a write failed or a stop was seen: nothing more will be written.
    [[nodiscard]] bool failed() const { return !m_ok; }

    [[nodiscard]] bool finish() {
        flush();
        // The last moment at which a stop still leaves the output as it was.
        return m_ok && !stopRequested(m_control) && m_file.commit();
    }

private:
    static constexpr std::size_t kSize = 256 * 1024;
    OutputFile& m_file;
    RunControl* m_control;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;
    bool m_ok = true;
};

}  // namespace quillmere
