#include "Sound.h"

#include <canberra.h>

Sound::Sound(QString eventId) : m_eventId(eventId.toUtf8()) {}

Sound::~Sound()
{
    if (m_context) {
        ca_context_destroy(m_context);
    }
}

void Sound::play()
{
    if (!m_opened) {
        m_opened = true;
        if (ca_context_create(&m_context) != CA_SUCCESS) {
            m_context = nullptr;
        } else {
            ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Varnolet", CA_PROP_APPLICATION_ID,
                                    "com.tolvane.varnolet", nullptr);
        }
    }
    if (!m_context) {
        m_lastResult = CA_ERROR_NODRIVER;
        return;
    }
    m_lastResult = ca_context_play(m_context, 0, CA_PROP_EVENT_ID, m_eventId.constData(),
                                   CA_PROP_EVENT_DESCRIPTION, "Verification code arrived", nullptr);
}
