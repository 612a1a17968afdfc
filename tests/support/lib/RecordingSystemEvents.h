#pragma once

// The system's sleep, wake and lock notices for tests of their users: keeps the handlers, and the
// test sends a notice by calling sleep(), wake() or lock(); `readies` counts the observer's calls of
// the `ready` that came with a sleep notice. Link the test with VarnoletSystem.

#include "System/SystemEventService.h"

class RecordingSystemEvents : public SystemEventService {
public:
    int observed = 0; // how often observe() was called
    int readies = 0;  // how often the observer said it was ready to sleep
    Handlers handlers;

    void observe(Handlers given) override
    {
        ++observed;
        handlers = std::move(given);
    }

    void sleep()
    {
        if (handlers.willSleep) {
            handlers.willSleep([this] { ++readies; });
        }
    }
    void wake() { run(handlers.didWake); }
    void lock() { run(handlers.screenLocked); }

private:
    static void run(const std::function<void()>& handler)
    {
        if (handler) {
            handler();
        }
    }
};
