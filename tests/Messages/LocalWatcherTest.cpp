#include "Messages/LocalWatcher.h"
#include "Messages/SQLiteReader.h"

#include "Async.h"
#include "CaseNames.h"
#include "ManualClock.h"
#include "ScriptedStore.h"
#include "SourceRecorder.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <semaphore>

namespace {

using TestSupport::PrintTo;

using namespace std::chrono_literals;
using TestSupport::spinUntil;

IncomingMessage message(const QString& id, const QDateTime& date)
{
    return IncomingMessage{"code 1234", std::nullopt, "", "+1555", "test", "Test", date, false, {}, id};
}

class LocalWatcherTest : public testing::Test {
protected:
    static constexpr double lookback = 7 * 86400.0;

    std::unique_ptr<LocalWatcher> makeWatcher()
    {
        return std::make_unique<LocalWatcher>(std::make_unique<ScriptedStore>(script), clock.function(),
                                              10ms);
    }

    QStringList calls() const
    {
        std::lock_guard lock(script->mutex);
        return script->calls;
    }

    // Lets `count` periods of a timer on the thread the store was last called on pass there. A timer
    // of the same period that was already running on that thread falls due before this one each
    // time, so it would have fired meanwhile.
    bool periodsPassOnTheQueue(std::chrono::milliseconds period, int count)
    {
        QThread* thread = nullptr;
        {
            std::lock_guard lock(script->mutex);
            thread = script->calledOn;
        }
        if (!thread) {
            return false;
        }
        std::atomic<int> ticks = 0;
        auto* context = new QObject;
        context->moveToThread(thread);
        QTimer* timer = nullptr;
        QMetaObject::invokeMethod(
            context,
            [&] {
                timer = new QTimer(context);
                timer->setTimerType(Qt::PreciseTimer);
                QObject::connect(timer, &QTimer::timeout, timer, [&ticks] { ++ticks; });
                timer->start(period);
            },
            Qt::BlockingQueuedConnection);
        const bool passed = spinUntil([&] { return ticks >= count; });
        QMetaObject::invokeMethod(
            context,
            [context, timer] {
                timer->stop();
                context->deleteLater(); // with its timer, on its own thread
            },
            Qt::BlockingQueuedConnection);
        return passed;
    }

    // Lets the watcher tick a few more times (each tick reads the clock at least once).
    void letTicksPass(int ticks = 5)
    {
        const int until = clock.reads() + ticks;
        ASSERT_TRUE(spinUntil([&] { return clock.reads() >= until; }));
    }

    std::shared_ptr<ScriptedStore::Script> script = std::make_shared<ScriptedStore::Script>();
    ManualClock clock;
    SourceRecorder recorder;
};

using Report = SourceRecorder::Report;
using Delivered = SourceRecorder::Delivered;

TEST_F(LocalWatcherTest, OpenProblemIsAttentionRetriedEveryFiveSecondsAndReportedOnce)
{
    script->opens = {{QString("Can't open the database")}};
    const QDateTime start = clock.now();
    auto watcher = makeWatcher();
    watcher->start(lookback, recorder.callbacks());

    ASSERT_TRUE(spinUntil([&] { return recorder.reports.size() >= 2; }));
    EXPECT_EQ(recorder.reports, (std::vector<Report>{SourceEvent::retry(start.addSecs(5)),
                                                     SourceStatus::attention("Can't open the database")}));
    EXPECT_EQ(script->since, start.addSecs(-7 * 86400));

    // Ticks before the retry time do nothing at all.
    letTicksPass();
    EXPECT_EQ(calls(), (QStringList{"open", "close"}));
    EXPECT_EQ(recorder.reports.size(), 2u);

    // The next attempt fails the same way: a new retry time, no new status.
    clock.advance(5000);
    ASSERT_TRUE(spinUntil([&] { return recorder.reports.size() >= 3; }));
    letTicksPass();
    EXPECT_EQ(recorder.reports.size(), 3u);
    EXPECT_EQ(recorder.reports.back(), Report(SourceEvent::retry(start.addSecs(10))));

    // Access granted: the next attempt opens, reads the window and goes live.
    {
        std::lock_guard lock(script->mutex);
        script->opens = {{}};
        script->reads = {{{message("1", start.addSecs(-60)), message("2", start.addSecs(-30))}}, {}};
    }
    clock.advance(5000);
    const QDateTime opened = clock.now();
    ASSERT_TRUE(spinUntil([&] { return recorder.reports.size() >= 9; }));
    const std::vector<Report> reopened(recorder.reports.begin() + 3, recorder.reports.begin() + 9);
    EXPECT_EQ(reopened,
              (std::vector<Report>{SourceEvent::retry(std::nullopt), SourceStatus::live(),
                                   SourceEvent::checked(opened), SourceEvent::message(start.addSecs(-30)),
                                   Delivered{"1"}, Delivered{"2"}}));
    EXPECT_FALSE(recorder.offMainThread);
}

TEST_F(LocalWatcherTest, EveryReadReportsCheckedButLiveOnlyOnce)
{
    auto watcher = makeWatcher();
    watcher->start(lookback, recorder.callbacks());
    ASSERT_TRUE(spinUntil([&] { return recorder.count(SourceEvent::Case::checked) >= 4; }));
    EXPECT_EQ(recorder.statuses(), std::vector<SourceStatus>{SourceStatus::live()});
    EXPECT_EQ(recorder.count(SourceEvent::Case::retry), 1u);
    EXPECT_EQ(recorder.count(SourceEvent::Case::message), 0u) << "no message event without messages";
    EXPECT_EQ(calls().count("open"), 1);
}

struct FailureCase {
    const char* name;
    std::deque<ScriptedStore::Open> opens;
    std::deque<ScriptedStore::Read> reads;
    QStringList calls; // up to the reopen
};

class LocalWatcherFailure : public LocalWatcherTest, public testing::WithParamInterface<FailureCase> {};

// A failed read, and a database found busy or locked while opening, are read failures: status failed
// with the store's name, the store closed and opened again five seconds later.
TEST_P(LocalWatcherFailure, IsReportedAsCantReadAndRetried)
{
    script->opens = GetParam().opens;
    script->reads = GetParam().reads;
    const QDateTime start = clock.now();
    auto watcher = makeWatcher();
    watcher->start(lookback, recorder.callbacks());

    ASSERT_TRUE(spinUntil([&] { return !recorder.statuses().empty(); }));
    EXPECT_EQ(recorder.statuses().back(), SourceStatus::failed("Can't read Apple Mail"));
    EXPECT_EQ(recorder.events().back(), SourceEvent::retry(start.addSecs(5)));
    letTicksPass();
    EXPECT_EQ(calls(), GetParam().calls);

    clock.advance(5000);
    ASSERT_TRUE(spinUntil([&] { return recorder.statuses().back() == SourceStatus::live(); }));
    const QStringList expected = GetParam().calls + QStringList{"open", "read"};
    EXPECT_EQ(calls().mid(0, expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalWatcherFailure,
    testing::Values(FailureCase{"ReadFails", {{}}, {{{}, true}, {}}, {"open", "read", "close"}},
                    FailureCase{"BusyWhileOpening", {{std::nullopt, true}, {}}, {{}}, {"open", "close"}}),
    TestSupport::CaseName());

TEST_F(LocalWatcherTest, StopLetsThePollInProgressFinishThenClosesTheStore)
{
    std::binary_semaphore gate(0);
    script->readGate = &gate;
    script->reads = {{{message("9", clock.now())}}};
    auto watcher = makeWatcher();
    watcher->start(lookback, recorder.callbacks());
    ASSERT_TRUE(spinUntil([&] { return calls() == QStringList{"open"}; }));

    watcher->stop(); // the read is still waiting on the gate
    {
        std::lock_guard lock(script->mutex);
        script->readGate = nullptr;
    }
    gate.release();
    ASSERT_TRUE(spinUntil([&] { return calls().size() == 3; }));
    ASSERT_TRUE(spinUntil([&] { return !recorder.messages.empty(); }));
    const int reads = clock.reads();
    ASSERT_TRUE(periodsPassOnTheQueue(10ms, 10)); // a poll timer left running would have polled again
    EXPECT_EQ(calls(), (QStringList{"open", "read", "close"}));
    EXPECT_EQ(clock.reads(), reads);
    EXPECT_EQ(recorder.messageIDs(), QStringList{"9"}) << "what the last poll posted still arrives";
}

// The queue posts to the main thread and goes on; a busy main thread does not hold up the polls.
TEST_F(LocalWatcherTest, NeverWaitsForTheMainThread)
{
    auto watcher = makeWatcher();
    watcher->start(lookback, recorder.callbacks());
    const int before = clock.reads();
    // Three polls while the main thread does not run its event loop.
    const QDeadlineTimer deadline(10'000);
    while (clock.reads() - before < 3 && !deadline.hasExpired()) {
        QThread::msleep(1);
    }
    EXPECT_GE(clock.reads() - before, 3);
    EXPECT_TRUE(recorder.reports.empty());
    ASSERT_TRUE(spinUntil([&] { return recorder.count(SourceEvent::Case::checked) >= 3; }));
}

TEST_F(LocalWatcherTest, ReleasesTheStoreOnItsQueueAndReadsThePositionThere)
{
    script->reads = {{{message("1", clock.now()), message("2", clock.now())}}, {}};
    auto watcher = makeWatcher();
    watcher->start(lookback, recorder.callbacks());
    ASSERT_TRUE(spinUntil([&] { return recorder.messages.size() == 2; }));
    EXPECT_EQ(watcher->position(), 2);

    watcher.reset();
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard lock(script->mutex);
        return script->destroyedOn != nullptr;
    }));
    EXPECT_NE(script->destroyedOn, QThread::currentThread());
    EXPECT_EQ(calls().back(), "close");
}

TEST_F(LocalWatcherTest, EventCallbackMayBeLeftOut)
{
    script->reads = {{{message("5", clock.now())}}, {}};
    auto watcher = makeWatcher();
    SourceCallbacks callbacks = recorder.callbacks();
    callbacks.event = nullptr;
    watcher->start(lookback, callbacks);
    ASSERT_TRUE(spinUntil([&] { return recorder.messages.size() == 1; }));
    EXPECT_EQ(recorder.reports, (std::vector<Report>{SourceStatus::live(), Delivered{"5"}}));
}

} // namespace
