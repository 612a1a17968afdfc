#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The tabs of the settings window, in their order. The raw value is the case name; it is what
// "settingsTab" stores and what other windows write there to choose the tab the window opens on.
enum class SettingsTab { monitoring, sources, general, privacy };

namespace SettingsTabs {

QString rawValue(SettingsTab tab);
// The tab whose raw value is exactly `raw` (case counts); none for any other text.
std::optional<SettingsTab> fromRaw(QStringView raw);

} // namespace SettingsTabs
