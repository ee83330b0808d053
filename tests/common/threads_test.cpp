#include "common/Threads.h"

#include <gtest/gtest.h>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <atomic>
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

}  // namespace
}  // namespace quillmere
