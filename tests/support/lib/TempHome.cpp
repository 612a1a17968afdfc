/*
 * Saves HOME and the four XDG base-folder variables, then points them at folders created inside
 * the temporary directory. The destructor restores each saved value, or unsets the variables that
 * were unset before.
 */
#include "TempHome.h"

#include <QDir>

#include <cstdlib>

namespace {
const char* const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                  "XDG_STATE_HOME"};
}

TempHome::TempHome()
{
    for (const char* name : kVariables) {
        // Whether the variable was set is kept apart from its value, so a variable that was unset
        // is unset again instead of being set to an empty value.
        m_saved[name] = {qEnvironmentVariableIsSet(name), qgetenv(name)};
    }
    const QString home = m_dir.path();
    QDir(home).mkpath(".config");
    QDir(home).mkpath(".local/share");
    QDir(home).mkpath(".cache");
    QDir(home).mkpath(".local/state");
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
    qputenv("XDG_STATE_HOME", (home + "/.local/state").toUtf8());
}

TempHome::~TempHome()
{
    for (const auto& [name, value] : m_saved) {
        if (value.first) {
            qputenv(name.constData(), value.second);
        } else {
            qunsetenv(name.constData());
        }
    }
}
