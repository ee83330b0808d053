// What the caller of a running job can ask of it, and what the job tells it back, without a call
// across threads: a request to stop, and the input bytes done out of a total.
//
// The caller owns one RunControl per run and hands the job a pointer to it (a null pointer means
// "never stopped, nobody watches"). Any thread may set `stopRequested`, also a signal handler:
// std::atomic<bool> is lock-free here, which a static_assert checks. The job reads it at least
// once per input block and, once it is set, ends at that point: a stopped export leaves the output
// exactly as it was, a stopped verify reports what it found so far. The job adds to `bytesDone`
// as it reads, after adding the sizes of its inputs to `bytesTotal` (a pipe or a device adds 0:
// its size is unknown); a watcher polls both, for example from a timer, and shows done / total.
// Neither counter is exact to the byte at any moment; both only grow during one run. A run of
// two jobs (verify, then export) adds its inputs twice, once per job.
//
// A job that ended early because of a stop request sets `stopped` before it returns, so that its
// caller can tell "stopped" from "finished" (a request that comes after the job's last check
// leaves a finished job and `stopped` false). After reading, a job names its phase (sorting,
// removing duplicates, writing, drawing) with its own counters, and checks the stop request
// between blocks of every phase, so that a stop ends any phase within a fraction of a second.
// Tested by tests/common/run_control_test.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

namespace quillmere {

// The step a job is in. Reading counts in bytesDone / bytesTotal; every later step counts its own
// units (entries sorted, records written) in phaseDone / phaseTotal, a total of 0 meaning "no
// share to show".
enum class RunPhase : std::uint8_t {
    Reading,
    Sorting,
    RemovingDuplicates,
    Writing,
    Drawing,
};

struct RunControl {
    std::atomic<bool> stopRequested{false};
    std::atomic<std::uint64_t> bytesTotal{0};
    std::atomic<std::uint64_t> bytesDone{0};
    std::atomic<bool> stopped{false};
    std::atomic<RunPhase> phase{RunPhase::Reading};
    std::atomic<std::uint64_t> phaseTotal{0};
    std::atomic<std::uint64_t> phaseDone{0};
};

static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets stopRequested");
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "progress is read while written");

// True when `control` asks the run to stop.
[[nodiscard]] inline bool stopRequested(const RunControl* control) {
    return control != nullptr && control->stopRequested.load(std::memory_order_relaxed);
}

// Adds `bytes` read from an input to the progress of `control` (nothing when it is null).
inline void addBytesDone(RunControl* control, std::uint64_t bytes) {
    if (control != nullptr) {
        control->bytesDone.fetch_add(bytes, std::memory_order_relaxed);
    }
}

// Enters `phase` with `total` units to do (0: unknown), none done yet (nothing when `control` is
// null). A watcher may see the new phase a moment before its counters.
inline void beginPhase(RunControl* control, RunPhase phase, std::uint64_t total) {
    if (control != nullptr) {
        control->phaseDone.store(0, std::memory_order_relaxed);
        control->phaseTotal.store(total, std::memory_order_relaxed);
        control->phase.store(phase, std::memory_order_relaxed);
    }
}

// Adds `units` done in the current phase (nothing when `control` is null).
inline void addPhaseDone(RunControl* control, std::uint64_t units) {
    if (control != nullptr) {
        control->phaseDone.fetch_add(units, std::memory_order_relaxed);
    }
}

// The phase's share done, 0 to 100, or -1 when its total is unknown. For Reading, the bytes'.
[[nodiscard]] int phasePercent(const RunControl& control, std::uint64_t bytesTotal);

// The phase's name as the progress shows it: "reading", "sorting", "removing duplicates",
// "writing", "drawing".
[[nodiscard]] const char* phaseName(RunPhase phase);

// Marks the run of `control` as ended early at a stop request (nothing when it is null).
inline void markStopped(RunControl* control) {
    if (control != nullptr) {
        control->stopped.store(true, std::memory_order_relaxed);
    }
}

// The sum of the sizes of the regular files among `paths` (UTF-16, converted as the jobs open
// them); a path that cannot be converted or examined, and one that is not a regular file, adds 0.
[[nodiscard]] std::uint64_t inputSizeTotal(std::span<const std::u16string> paths);

// Adds `inputSizeTotal(paths)` to the total of `control` (nothing, and no file examined, when it
// is null). Each job calls it once at its start.
void addInputSizes(RunControl* control, std::span<const std::u16string> paths);

}  // namespace quillmere
