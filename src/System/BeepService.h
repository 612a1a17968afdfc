#pragma once

// What the model needs of the system beep: the "nothing to do" signal of a key press that found
// nothing (Copy Latest Code without a code). `Beep` is the real one; tests use a recording fake
// (tests/support/lib/RecordingSound.h).
class BeepService {
public:
    virtual ~BeepService() = default;

    virtual void beep() = 0;
};
