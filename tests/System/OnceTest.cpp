#include "System/Once.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Completions racing on several threads, the way a connection's ready, failed and cancelled states
// or a listener and its time-out race for one wait: the continuation must be resumed exactly once.
TEST(Once, RacingCompletionsResumeExactlyOnce)
{
    constexpr int kRounds = 200;
    constexpr int kThreads = 8;
    for (int round = 0; round < kRounds; ++round) {
        Once once;
        std::atomic<int> resumed{0};
        std::atomic<int> winners{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                while (!go.load()) {
                }
                if (once.settle([&] { resumed.fetch_add(1); })) {
                    winners.fetch_add(1);
                }
            });
        }
        go = true;
        for (std::thread& thread : threads) {
            thread.join();
        }
        ASSERT_EQ(resumed.load(), 1) << "round " << round;
        ASSERT_EQ(winners.load(), 1) << "round " << round;
        EXPECT_TRUE(once.isDone());
    }
}

// A resumed continuation runs on and may reach another completion path of the same wait (the
// cancel that follows a failure): that must find the flag taken, not dead-lock on the lock.
TEST(Once, CompletionInsideTheResumeIsRefusedWithoutDeadlock)
{
    Once once;
    int resumed = 0;
    bool innerRan = true;
    EXPECT_TRUE(once.settle([&] {
        ++resumed;
        innerRan = once.settle([&] { ++resumed; });
    }));
    EXPECT_FALSE(innerRan);
    EXPECT_EQ(resumed, 1);
    EXPECT_FALSE(once.claim());
}

} // namespace
