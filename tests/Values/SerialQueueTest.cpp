#include "Values/SerialQueue.h"

#include "Async.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <semaphore>
#include <vector>

namespace {

TEST(SerialQueue, RunsJobsInOrderOffTheCallingThread)
{
    SerialQueue queue("local-store");
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<bool> offThread = true;
    for (int i = 0; i < 50; ++i) {
        queue.async([&, i] {
            offThread = offThread && QThread::currentThread() != QCoreApplication::instance()->thread() &&
                        queue.isCurrent();
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
    }
    EXPECT_EQ(queue.sync([&] {
        std::lock_guard lock(mutex);
        return order.size();
    }),
              50u);
    EXPECT_TRUE(offThread);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(queue.sync([&] { return queue.sync([] { return 7; }); }), 7) << "sync from the queue itself";
}

// Destroying the queue must not wait for the job in progress, and what was posted still runs.
TEST(SerialQueue, DestructionDoesNotWaitAndLetsPostedJobsRun)
{
    std::binary_semaphore release(0);
    std::atomic<int> ran = 0;
    {
        SerialQueue queue("local-store");
        queue.async([&] {
            release.acquire();
            ++ran;
        });
        queue.async([&] { ++ran; });
    } // would hang here if the destructor joined the thread
    EXPECT_EQ(ran, 0);
    release.release();
    EXPECT_TRUE(TestSupport::spinUntil([&] { return ran == 2; }));
}

// Ticks that fall due while a job is running are merged into one, not queued up.
TEST(SerialQueue, TimerTicksOnTheQueueAndMergesMissedTicks)
{
    SerialQueue queue("local-store");
    std::atomic<int> ticks = 0;
    QTimer* timer = nullptr;
    queue.sync([&] {
        timer = new QTimer(queue.context());
        QObject::connect(timer, &QTimer::timeout, timer, [&] { ++ticks; });
        timer->start(10);
    });
    EXPECT_TRUE(TestSupport::spinUntil([&] { return ticks >= 1; }));
    int before = 0;
    queue.async([&] {
        before = ticks;
        QThread::msleep(200); // twenty periods of blocking work
    });
    const int during = queue.sync([&] {
        timer->stop();
        return ticks - before;
    });
    EXPECT_LE(during, 1);
}

} // namespace
