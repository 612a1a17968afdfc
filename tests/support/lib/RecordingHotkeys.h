#pragma once

// Global hot keys for tests of their users: counts the syncs. What a press does is given to the real
// Hotkeys as callbacks, so tests call those directly. Link the test with VarnoletSystem.

#include "System/HotkeyService.h"

class RecordingHotkeys : public HotkeyService {
public:
    int syncs = 0;

    void sync() override { ++syncs; }
};
