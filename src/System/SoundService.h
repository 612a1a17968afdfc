#pragma once

// What the model needs of sound: the short sound that announces an arriving code. `Sound` is the
// real one (libcanberra); tests use a recording fake (tests/support/lib/RecordingSound.h).
class SoundService {
public:
    virtual ~SoundService() = default;

    // Starts the sound and returns at once. Nothing is heard, and nothing is reported, when the sound
    // or a sound device is missing.
    virtual void play() = 0;
};
