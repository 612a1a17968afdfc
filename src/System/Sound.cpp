#include "Sound.h"

#include <canberra.h> // its types and constants; the library itself is loaded on the first play

#include <VarnoletCore/OptionalLibrary.h>

namespace {

// libcanberra and what it loads (its sound back-ends and their codecs) cost memory for the whole
// run, while the sound is off unless the user turns it on: the library is opened at the first play
// and stays for the rest of the process. Null without it.
struct Canberra {
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_destroy) destroy = nullptr;
    decltype(&ca_context_change_props) changeProps = nullptr;
    decltype(&ca_context_play) play = nullptr;
};

const Canberra* canberra()
{
    static Canberra functions;
    static const VarnoletCore::OptionalLibrary library("libcanberra.so.0",
                                                       {{"ca_context_create", functions.create},
                                                        {"ca_context_destroy", functions.destroy},
                                                        {"ca_context_change_props", functions.changeProps},
                                                        {"ca_context_play", functions.play}},
                                                       "the arrival sound is silent");
    return library.isLoaded() ? &functions : nullptr;
}

} // namespace

Sound::Sound(QString eventId) : m_eventId(eventId.toUtf8()) {}

Sound::~Sound()
{
    if (m_context) {
        canberra()->destroy(m_context);
    }
}

void Sound::play()
{
    if (!m_opened) {
        m_opened = true;
        const Canberra* library = canberra();
        if (!library || library->create(&m_context) != CA_SUCCESS) {
            m_context = nullptr;
        } else {
            library->changeProps(m_context, CA_PROP_APPLICATION_NAME, "Varnolet", CA_PROP_APPLICATION_ID,
                                 "com.tolvane.varnolet", nullptr);
        }
    }
    if (!m_context) {
        m_lastResult = CA_ERROR_NODRIVER;
        return;
    }
    m_lastResult = canberra()->play(m_context, 0, CA_PROP_EVENT_ID, m_eventId.constData(),
                                    CA_PROP_EVENT_DESCRIPTION, "Verification code arrived", nullptr);
}
