#include "common/Threads.h"

#include <gtest/gtest.h>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

namespace quillmere {
namespace {

TEST(ParseThreadCount, DecimalFromOneToTheLimit) {
    struct Case {
        const char* text;
        std::optional<unsigned> count;
    };
    const Case kCases[] = {
        {"1", 1u},           {"8", 8u},         {"1024", 1024u},     {"0", std::nullopt},
        {"1025", std::nullopt}, {"", std::nullopt}, {"-1", std::nullopt}, {"+2", std::nullopt},
        {" 2", std::nullopt}, {"2 ", std::nullopt}, {"2x", std::nullopt}, {"all", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseThreadCount(c.text), c.count);
    }
}

TEST(RunThreads, ArenaHasTheRunsThreadCount) {
    EXPECT_GE(availableCores(), 1u);
    for (const unsigned n : {1u, 2u, 3u, 8u}) {
        RunThreads threads(n);
        EXPECT_EQ(threads.threads(), n);
        EXPECT_EQ(threads.run([] { return oneapi::tbb::this_task_arena::max_concurrency(); }),
                  static_cast<int>(n));
    }
}

// One thread: every parallel step inside runs on the calling thread.
TEST(RunThreads, OneThreadRunsEverythingOnTheCaller) {
    RunThreads threads(1);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    threads.run([&] {
        oneapi::tbb::parallel_for(0, 10000, [&](int) {
            if (std::this_thread::get_id() != caller) {
                ++elsewhere;
            }
        });
    });
    EXPECT_EQ(elsewhere.load(), 0);
}

// A worker is moved to another core once, but keeps every core the process may use: the move
// binds no thread for good.
TEST(RunThreads, PlacedWorkersKeepTheProcessCores) {
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::atomic<int> narrowed{0};
    for (const unsigned n : {2u, 3u, availableCores() + 1}) {
        RunThreads threads(n);
        threads.run([&] {
            oneapi::tbb::parallel_for(0, 2000, [&](int) {
                placeWorkerThread();
                cpu_set_t mask;
                if (::sched_getaffinity(0, sizeof mask, &mask) != 0 ||
                    !CPU_EQUAL(&mask, &allowed)) {
                    ++narrowed;
                }
                std::this_thread::yield();
            });
        });
    }
    EXPECT_EQ(narrowed.load(), 0);
}

// Near an address-space limit a run takes only the threads whose stacks fit: a worker that
// oneTBB cannot start would end the process.
TEST(RunThreads, FewerThreadsUnderAnAddressSpaceLimit) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        unsigned long long pages = 0;
        const bool read = statm != nullptr && std::fscanf(statm, "%llu", &pages) == 1;
        if (statm != nullptr) {
            std::fclose(statm);
        }
        // 40 MiB of room: the stacks may take half, 16 MiB a thread beyond the first.
        const rlim_t room = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (40u << 20);
        const rlimit tight{room, limit.rlim_max};
        const bool limited = read && ::setrlimit(RLIMIT_AS, &tight) == 0;
        const RunThreads threads(64);
        ::_exit(limited && threads.threads() >= 1 && threads.threads() <= 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(RunThreads(8).threads(), 8u);
}

}  // namespace
}  // namespace quillmere
