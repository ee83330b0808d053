// What the caller of a running job can ask of it, and what the job tells it back, without a call
// across threads: a request to stop, and the input bytes done out of a total.
//
// The caller owns one RunControl per run and hands the job a pointer to it (a null pointer means
// "never stopped, nobody watches"). Any thread may set `stopRequested`, also a signal handler:
// std::atomic<bool> is lock-free here, which a static_assert checks. The job reads it at least
// once per input block and, once it is set, ends at that point: a stopped export leaves the output
// exactly as it was, a stopped verify reports what it found so far. The job adds to `bytesDone`
// as it reads, after setting `bytesTotal` (0 while unknown, such as for a pipe); a watcher polls
// both, for example from a timer, and shows done / total. Neither counter is exact to the byte
// at any moment; both only grow during one run.
#pragma once

#include <atomic>
#include <cstdint>

namespace quillmere {

struct RunControl {
    std::atomic<bool> stopRequested{false};
    std::atomic<std::uint64_t> bytesTotal{0};
    std::atomic<std::uint64_t> bytesDone{0};
};

static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets stopRequested");
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "progress is read while written");

// True when `control` asks the run to stop.
[[nodiscard]] inline bool stopRequested(const RunControl* control) {
    return control != nullptr && control->stopRequested.load(std::memory_order_relaxed);
}

}  // namespace quillmere
