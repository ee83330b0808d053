#include "common/Threads.h"

#include <oneapi/tbb/info.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <vector>

namespace quillmere {
namespace {

// Address space that each thread beyond the first may take: a worker's stack (4 MiB in oneTBB)
// with its guard, thread-local data and a malloc arena's first mapping, with room to spare.
constexpr unsigned long long kAddressSpacePerThread = 16ull << 20;

// The threads that fit under an address-space limit (ulimit -v), or `threads` when there is none.
// oneTBB ends the process when it cannot start a worker, so a run near such a limit takes fewer
// threads rather than have a worker's stack fail where running out of memory would otherwise be
// reported.
unsigned threadsWithinAddressLimit(unsigned threads) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return threads;
    }
    unsigned long long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu", &pages) != 1) {
            pages = 0;
        }
        std::fclose(statm);
    }
    const unsigned long long used =
        pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
    const unsigned long long room = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
    // Half the room for the threads at most, the rest for the run's data.
    const unsigned long long fit = 1 + room / 2 / kAddressSpacePerThread;
    return static_cast<unsigned>(std::min<unsigned long long>(threads, fit));
}

// The core that the last RunThreads was made on (-1: none), and the turn of the next worker.
std::atomic<int> mainCore{-1};
std::atomic<unsigned> nextWorker{0};

}  // namespace

void placeWorkerThread() {
    thread_local bool placed = false;
    if (placed) {
        return;
    }
    placed = true;
    const int skipped = mainCore.load(std::memory_order_relaxed);
    if (skipped < 0 || oneapi::tbb::this_task_arena::current_thread_index() <= 0) {
        return;
    }
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return;
    }
    std::vector<int> cores;
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (core != skipped && CPU_ISSET(core, &allowed)) {
            cores.push_back(core);
        }
    }
    if (cores.empty()) {
        return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cores[nextWorker.fetch_add(1, std::memory_order_relaxed) % cores.size()], &one);
    // A failure leaves the worker where it is, which is only slower.
    if (::sched_setaffinity(0, sizeof one, &one) == 0) {
        static_cast<void>(::sched_setaffinity(0, sizeof allowed, &allowed));
    }
}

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
    : m_threads(threadsWithinAddressLimit(std::clamp(threads, 1u, kMaxThreads))),
      m_workerLimit(m_threads > availableCores()
                        ? std::make_optional<oneapi::tbb::global_control>(
                              oneapi::tbb::global_control::max_allowed_parallelism, m_threads)
                        : std::nullopt),
      m_arena(static_cast<int>(m_threads), 1) {
    mainCore.store(::sched_getcpu(), std::memory_order_relaxed);
}

}  // namespace quillmere
