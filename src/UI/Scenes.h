#pragma once

#include <QLatin1StringView>
#include <QString>

#include <functional>

// The application's windows by identifier: the settings window, "recovery" ("Find a Code"),
// "welcome" and "about" (the About dialog the tray menu and the settings footer open). Each window's own code adds its opener here before launching finishes; whatever
// opens a window (the tray menu, the launch, other windows) goes through open(). A window that was
// never added is simply not offered: the tray menu leaves its item out and open() does nothing.
// Main thread.
namespace Scenes {

inline constexpr QLatin1StringView settings{"settings"};
inline constexpr QLatin1StringView recovery{"recovery"};
inline constexpr QLatin1StringView welcome{"welcome"};
inline constexpr QLatin1StringView about{"about"};

// Shows the window (creating it when needed), raised and activated.
using Opener = std::function<void()>;

// Adds or replaces the opener of a window.
void add(const QString& identifier, Opener opener);
bool has(const QString& identifier);
// Opens the window; false when none was added under the identifier.
bool open(const QString& identifier);

} // namespace Scenes
