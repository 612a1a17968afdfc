#pragma once

// The sign for a check that something queued did not happen: every event posted to this thread
// before the call has been delivered, because a zero timer queued behind them has run (Qt posts a
// zero single-shot with a function as an event).

#include "Async.h"

#include <QTimer>

#include <chrono>

namespace TestSupport {

inline bool postedEventsDelivered(std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    bool delivered = false;
    QTimer::singleShot(0, [&delivered] { delivered = true; });
    return spinUntil([&] { return delivered; }, deadline);
}

// The same, and also every zero timer started before the call has fired (a coroutine's
// sleepFor(0), a deferred start): a zero timer started now falls due after them, and timers due
// together fire in the order they were started.
inline bool zeroTimersAndPostedEventsRun(std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    bool fired = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&fired] { fired = true; });
    timer.start(0);
    return spinUntil([&] { return fired; }, deadline) && postedEventsDelivered(deadline);
}

} // namespace TestSupport
