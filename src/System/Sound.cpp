#include "Sound.h"

#include <canberra.h> // its types and constants; the library itself is loaded on the first play

#include <VarnoletCore/SharedLibrary.h>

namespace {

// libcanberra and what it loads (its sound back-ends and their codecs) cost memory for the whole
// run, while the sound is off unless the user turns it on: the library is opened at the first play
// and stays for the rest of the process.
struct Canberra {
    int (*create)(ca_context**) = nullptr;
    int (*destroy)(ca_context*) = nullptr;
    int (*changeProps)(ca_context*, ...) = nullptr;
    int (*play)(ca_context*, uint32_t, ...) = nullptr;

    bool loaded() const { return create && destroy && changeProps && play; }
};

const Canberra& canberra()
{
    static const Canberra functions = [] {
        Canberra found;
        static const VarnoletCore::SharedLibrary library("libcanberra.so.0");
        library.bind("ca_context_create", found.create);
        library.bind("ca_context_destroy", found.destroy);
        library.bind("ca_context_change_props", found.changeProps);
        library.bind("ca_context_play", found.play);
        return found;
    }();
    return functions;
}

} // namespace

Sound::Sound(QString eventId) : m_eventId(eventId.toUtf8()) {}

Sound::~Sound()
{
    if (m_context) {
        canberra().destroy(m_context);
    }
}

void Sound::play()
{
    if (!m_opened) {
        m_opened = true;
        const Canberra& library = canberra();
        if (!library.loaded() || library.create(&m_context) != CA_SUCCESS) {
            m_context = nullptr;
        } else {
            library.changeProps(m_context, CA_PROP_APPLICATION_NAME, "Varnolet", CA_PROP_APPLICATION_ID,
                                "com.tolvane.varnolet", nullptr);
        }
    }
    if (!m_context) {
        m_lastResult = CA_ERROR_NODRIVER;
        return;
    }
    m_lastResult = canberra().play(m_context, 0, CA_PROP_EVENT_ID, m_eventId.constData(), CA_PROP_EVENT_DESCRIPTION,
                                   "Verification code arrived", nullptr);
}
