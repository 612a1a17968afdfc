#pragma once

#include "SoundService.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct ca_context;

// The arrival sound: the freedesktop sound theme's event "message-new-instant", played through
// libcanberra, which honours the desktop's sound theme and its "event sounds off" setting. The
// library is loaded and the context opened on the first play (sound is off by default). Without
// the library (said once on standard error), the theme's sound, a sound device or a sound server
// the play fails quietly. Main thread.
class Sound : public SoundService {
public:
    static constexpr const char* arrivalEvent = "message-new-instant";

    // `eventId` names the theme sound to play (tests name one that does not exist).
    explicit Sound(QString eventId = QString::fromLatin1(arrivalEvent));
    ~Sound() override;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    void play() override;

    // libcanberra's answer to the last play: 0 when the sound started, else one of its negative
    // error codes; nothing before the first play.
    std::optional<int> lastResult() const { return m_lastResult; }

private:
    QByteArray m_eventId;
    ca_context* m_context = nullptr;
    bool m_opened = false;
    std::optional<int> m_lastResult;
};
