// How many threads a run uses, and the one place that sets it: a RunThreads owns a oneTBB
// task_arena of that many slots, and every parallel step of a job that runs inside it (through
// `run`) shares those threads. A job called outside any RunThreads uses oneTBB's default arena,
// that is every core the process may run on (the window's case). One thread means a
// single-threaded run: the arena has no worker slot, so everything runs on the calling thread.
// Under an address-space limit (ulimit -v) a RunThreads takes only as many threads as have room
// for their stacks in half of what is left (oneTBB ends the process when a worker cannot start).
//
// The results of the jobs never depend on the number of threads: every parallel step splits its
// work at fixed places and puts the parts together in input order.
//
// A freshly started worker tends to stay on the core of the thread that woke it, and two threads
// on one core take as long as one: the chunk reader calls `placeWorkerThread` in every task, which
// moves each worker once, on its first call, to another core than the one the last RunThreads was
// made on. A count above the cores gives that many threads, sharing the cores, with no word from
// oneTBB on stderr. Tested by
// tests/common/threads_test.cpp.
#pragma once

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <optional>
#include <string_view>

namespace quillmere {

// The most threads that --threads or QUILLMERE_THREADS may ask for.
inline constexpr unsigned kMaxThreads = 1024;

// The name of the environment variable that sets the thread count when no option does.
inline constexpr const char* kThreadsVariable = "QUILLMERE_THREADS";

// The cores this process may run on (its CPU affinity, as `taskset` sets it), at least 1.
[[nodiscard]] unsigned availableCores();

// A thread count written in decimal: 1 to kMaxThreads, nothing else (no sign, blank or suffix).
[[nodiscard]] std::optional<unsigned> parseThreadCount(std::string_view text);

// On a oneTBB worker's first call: moves it to the next of the cores that the process may use,
// skipping the core that the last RunThreads was made on, and gives it all of them back (the move
// stays, the binding does not). Otherwise nothing.
void placeWorkerThread();

class RunThreads {
public:
    explicit RunThreads(unsigned threads);
    RunThreads(const RunThreads&) = delete;
    RunThreads& operator=(const RunThreads&) = delete;

    [[nodiscard]] unsigned threads() const { return m_threads; }

    // Calls `work` on this thread, with every parallel step inside it limited to the run's
    // threads; returns what `work` returns and lets its exceptions pass.
    template <typename Work>
    decltype(auto) run(Work&& work) {
        return m_arena.execute(std::forward<Work>(work));
    }

private:
    unsigned m_threads;
    // More threads than the process has cores: oneTBB's limit on workers, which it otherwise
    // keeps at the cores less one (and warns on stderr when an arena asks for more), is raised to
    // the run's count while the run lives.
    std::optional<oneapi::tbb::global_control> m_workerLimit;
    oneapi::tbb::task_arena m_arena;
};

}  // namespace quillmere
