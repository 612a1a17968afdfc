#pragma once

// The sign for a check that something queued did not happen: every event posted to this thread
// before the call has been delivered, because a zero timer queued behind them has run.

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

} // namespace TestSupport
