/*
 * Converts settings tabs to and from their stored names through one table, which is searched
 * linearly in both directions.
 */
#include "SettingsTab.h"

#include <array>
#include <utility>

namespace SettingsTabs {

namespace {

constexpr std::array<std::pair<SettingsTab, const char*>, 4> names{{
    {SettingsTab::monitoring, "monitoring"},
    {SettingsTab::sources, "sources"},
    {SettingsTab::general, "general"},
    {SettingsTab::privacy, "privacy"},
}};

} // namespace

QString rawValue(SettingsTab tab)
{
    for (const auto& [each, name] : names) {
        if (each == tab) {
            return QString::fromLatin1(name);
        }
    }
    // Only a value outside the table reaches here, and it maps to an empty string.
    return {};
}

std::optional<SettingsTab> fromRaw(QStringView raw)
{
    for (const auto& [each, name] : names) {
        if (raw == QLatin1StringView(name)) {
            return each;
        }
    }
    return std::nullopt;
}

} // namespace SettingsTabs
