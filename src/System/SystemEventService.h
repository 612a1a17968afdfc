#pragma once

#include <functional>

// What the model needs of the system's own notices: the machine is about to sleep, it woke up, the
// screen is being locked. `SystemEvents` is the real one (logind and the screen savers over D-Bus);
// tests use a recording fake (tests/support/lib/RecordingSystemEvents.h).
class SystemEventService {
public:
    // Called by the observer once the work that must be done before the machine sleeps has run.
    using Ready = std::function<void()>;

    struct Handlers {
        // The machine is about to sleep. It waits (for a few seconds at most: logind's own limit)
        // until `ready` is called, so that the observer can lock and clear before the lid closes;
        // the observer may call it from later work on the main thread. Calling it again does nothing.
        std::function<void(Ready ready)> willSleep;
        std::function<void()> didWake;
        std::function<void()> screenLocked;
    };

    virtual ~SystemEventService() = default;

    // Starts delivering the notices to the handlers, on the main thread, one call per notice. Called
    // once; an empty handler ignores its notice (an empty `willSleep` lets the machine sleep at once).
    virtual void observe(Handlers handlers) = 0;
};
