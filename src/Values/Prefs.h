#pragma once

#include "Defaults.h"

#include <QLatin1StringView>

// Every preference key of the application, the defaults registered at start, and the one-time
// rewrite of old dismissal keys. Readers name a preference through these constants and read it
// afresh from the store at each use.
namespace Prefs {

namespace Key {
// Registered settings (their defaults are in registeredDefaults()).
inline constexpr QLatin1StringView receivedCodes{"receivedCodes"};
inline constexpr QLatin1StringView signInLinks{"signInLinks"};
inline constexpr QLatin1StringView bitwardenEnabled{"bitwardenEnabled"};
inline constexpr QLatin1StringView showHUD{"showHUD"};
inline constexpr QLatin1StringView autoCopy{"autoCopy"};
inline constexpr QLatin1StringView autoType{"autoType"};
inline constexpr QLatin1StringView clearClipboard{"clearClipboard"};
inline constexpr QLatin1StringView codeInMenuBar{"codeInMenuBar"};
inline constexpr QLatin1StringView sound{"sound"};
inline constexpr QLatin1StringView messagesEnabled{"messagesEnabled"};
inline constexpr QLatin1StringView appleMailEnabled{"appleMailEnabled"};
inline constexpr QLatin1StringView launchAtLogin{"launchAtLogin"};
inline constexpr QLatin1StringView historyDays{"historyDays"};
inline constexpr QLatin1StringView serviceIcons{"serviceIcons"};
inline constexpr QLatin1StringView hideFromCapture{"hideFromCapture"};
inline constexpr QLatin1StringView blurCodes{"blurCodes"};
inline constexpr QLatin1StringView showPreviews{"showPreviews"};
inline constexpr QLatin1StringView clearOnLock{"clearOnLock"};
inline constexpr QLatin1StringView hotkeys{"hotkeys"};

// Stored without a registered default: absent until first written.
inline constexpr QLatin1StringView mailAccounts{"mailAccounts"};
inline constexpr QLatin1StringView ignoredSenders{"ignoredSenders"};
inline constexpr QLatin1StringView dismissedMessages{"dismissedMessages"};
inline constexpr QLatin1StringView historyClearedAt{"historyClearedAt"};
inline constexpr QLatin1StringView launcherPins{"launcher.pins"};
inline constexpr QLatin1StringView launcherRecents{"launcher.recents"};
inline constexpr QLatin1StringView vaultImportedAt{"vaultImportedAt"};
inline constexpr QLatin1StringView loginItemRegistered{"loginItemRegistered"};
inline constexpr QLatin1StringView welcomed{"welcomed"};
inline constexpr QLatin1StringView settingsTab{"settingsTab"};
inline constexpr QLatin1StringView demoCode{"demoCode"};
} // namespace Key

// The 19 registered settings with their defaults.
QVariantMap registeredDefaults();

// Registers the defaults on the store; they answer absent keys and are never written. Harmless to
// call again. (Named for what it does: `register` is a C++ keyword.)
void registerDefaults(Defaults& store);

// Rewrites dismissal keys of the old "sender|...|seconds" format as "legacy:sender|seconds".
// Idempotent; the list is written back only when something changed.
void migrateDismissals(Defaults& store);

// "historyDays", at least 1.
qint64 historyDays(const Defaults& store);
// The history window in seconds: "historyDays" × 86,400, the days clamped first so a huge stored
// number cannot overflow.
double historySeconds(const Defaults& store);

} // namespace Prefs
