#pragma once

// The arrival sound and the system beep for tests of their users: both count. Link the test with
// VarnoletSystem.

#include "System/BeepService.h"
#include "System/SoundService.h"

class RecordingSound : public SoundService {
public:
    int plays = 0;
    void play() override { ++plays; }
};

class RecordingBeep : public BeepService {
public:
    int beeps = 0;
    void beep() override { ++beeps; }
};
