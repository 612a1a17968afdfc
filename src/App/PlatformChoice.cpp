#include "PlatformChoice.h"

#include <QByteArray>
#include <QtGlobal>

PlatformChoice::PlatformChoice()
{
    // The signs Qt itself reads to prefer its Wayland platform; an empty QT_QPA_PLATFORM is ignored
    // by Qt as unset.
    const bool wayland = qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
                         qgetenv("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland");
    if (wayland && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsSet("DISPLAY")) {
        m_set = qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    }
}

void PlatformChoice::made()
{
    if (m_set) {
        qunsetenv("QT_QPA_PLATFORM");
        m_set = false;
    }
}
