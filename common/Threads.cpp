#include "common/Threads.h"

#include <oneapi/tbb/info.h>

#include <algorithm>
#include <charconv>

namespace quillmere {

unsigned availableCores() {
    // oneTBB reads the process's affinity mask, so `taskset -c 0,1` gives 2.
    return static_cast<unsigned>(std::max(1, oneapi::tbb::info::default_concurrency()));
}

std::optional<unsigned> parseThreadCount(std::string_view text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end || value < 1 || value > kMaxThreads) {
        return std::nullopt;
    }
    return value;
}

// One slot is the calling thread's own, so a run of one thread starts no worker.
RunThreads::RunThreads(unsigned threads)
    : m_threads(std::clamp(threads, 1u, kMaxThreads)),
      m_arena(static_cast<int>(m_threads), 1) {}

}  // namespace quillmere
