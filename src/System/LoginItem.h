#pragma once

#include <QString>

class Defaults;

// Starting the application when the user logs in: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/varnolet.desktop (normally ~/.config/autostart/varnolet.desktop).
//
// sync() follows the "launchAtLogin" switch. At start-up it registers only when it never has before
// ("loginItemRegistered"), so an entry the user removed in the desktop's own settings stays removed;
// later calls follow the user's switch in the application. A development build (an executable run
// from the build tree) never touches the entry. Failures are dropped: nothing here reports one.
namespace LoginItem {

QString entryPath();

// The text of the autostart entry that starts `executable`. Its TryExec names the same file, so
// while the application is uninstalled the desktop ignores the entry, and a reinstall at the same
// place makes it work again (it is registered once, never again at start-up).
QString desktopEntry(const QString& executable);

// Our entry exists and the desktop would run it (not marked hidden or disabled).
bool isEnabled();

bool registerItem(const QString& executable);
bool unregisterItem();

// `userChanged`: the call follows the user's own flip of "launchAtLogin"; false at start-up.
void sync(bool userChanged);

// The same with its inputs given: the preference store and the executable to register, or an
// empty text for a development build (then nothing happens).
void sync(bool userChanged, Defaults& store, const QString& executable);

// The running executable, or an empty text when it runs from the build tree.
QString installedExecutable();

} // namespace LoginItem
