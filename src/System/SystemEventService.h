#pragma once

#include <functional>

// What the model needs of the system's own notices: the machine is about to sleep, it woke up, the
// screen is being locked. `SystemEvents` is the real one (logind and the screen saver over D-Bus);
// tests use a recording fake (tests/support/lib/RecordingSystemEvents.h).
class SystemEventService {
public:
    struct Handlers {
        std::function<void()> willSleep;
        std::function<void()> didWake;
        std::function<void()> screenLocked;
    };

    virtual ~SystemEventService() = default;

    // Starts delivering the notices to the handlers, on the main thread, one call per notice. Called
    // once; an empty handler ignores its notice.
    virtual void observe(Handlers handlers) = 0;
};
