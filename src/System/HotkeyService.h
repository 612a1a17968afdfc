#pragma once

// What the model and the settings need of the global hot keys: bring the registrations in line with
// the "hotkeys" preference. `Hotkeys` is the real one; tests use a recording fake
// (tests/support/lib/RecordingHotkeys.h).
class HotkeyService {
public:
    virtual ~HotkeyService() = default;

    // Releases every hot key, then, while "hotkeys" is on, registers them again. Main thread.
    virtual void sync() = 0;
};
