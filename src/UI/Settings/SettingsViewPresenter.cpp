/*
 * Turns a list of tabs into labelled entries and maps the stored "settingsTab" string onto one of
 * them, both as a tab and as its position in that list. Choosing a tab writes its raw value back
 * to the store. The save-problem line is built from the store's last failure reason.
 */
#include "SettingsViewPresenter.h"

#include "Values/Defaults.h"
#include "Values/Prefs.h"

SettingsViewPresenter::SettingsViewPresenter(Defaults& defaults, std::vector<SettingsTab> tabs)
    : m_defaults(defaults)
{
    // The caller's order is kept as given, and each entry's label and symbol come from describe().
    for (SettingsTab tab : tabs) {
        m_tabs.push_back(describe(tab));
    }
}

std::vector<SettingsTab> SettingsViewPresenter::builtTabs()
{
    return {SettingsTab::monitoring, SettingsTab::sources, SettingsTab::general, SettingsTab::privacy};
}

SettingsViewPresenter::Tab SettingsViewPresenter::describe(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::monitoring:
        return {tab, QStringLiteral("Monitoring"), QStringLiteral("switch.2")};
    case SettingsTab::sources:
        return {tab, QStringLiteral("Sources"), QStringLiteral("tray.2")};
    case SettingsTab::general:
        return {tab, QStringLiteral("General"), QStringLiteral("gearshape")};
    case SettingsTab::privacy:
        return {tab, QStringLiteral("Privacy"), QStringLiteral("hand.raised")};
    }
    // Reached only for a value outside the listed enumerators; it gives an entry with an empty
    // label and symbol.
    return {tab, {}, {}};
}

SettingsTab SettingsViewPresenter::selected() const
{
    // A missing key reads as an empty string, which fromRaw gets like any other raw value; a value
    // that names no tab gives nullopt.
    const std::optional<SettingsTab> stored =
        SettingsTabs::fromRaw(m_defaults.string(Prefs::Key::settingsTab).value_or(QString()));
    // The stored tab counts only if this window holds it. For example, a stored "privacy" in a
    // window built with {monitoring, sources} falls through to the front tab, monitoring.
    for (const Tab& each : m_tabs) {
        if (stored && each.tab == *stored) {
            return *stored;
        }
    }
    // With no tabs at all this returns monitoring, even though tabs() holds nothing.
    return m_tabs.empty() ? SettingsTab::monitoring : m_tabs.front().tab;
}

int SettingsViewPresenter::selectedIndex() const
{
    const SettingsTab tab = selected();
    for (std::size_t i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs[i].tab == tab) {
            return int(i);
        }
    }
    // Reached only when m_tabs is empty, because selected() otherwise returns a tab that is held.
    return 0;
}

void SettingsViewPresenter::select(SettingsTab tab)
{
    const QString raw = SettingsTabs::rawValue(tab);
    // Comparing first skips the write, and any change notice from the store, when this tab is
    // already stored.
    if (m_defaults.string(Prefs::Key::settingsTab) != raw) {
        m_defaults.set(Prefs::Key::settingsTab, raw);
    }
}

void SettingsViewPresenter::selectIndex(int index)
{
    // An index out of range, such as -1, is ignored and nothing is stored.
    if (index >= 0 && std::size_t(index) < m_tabs.size()) {
        select(m_tabs[std::size_t(index)].tab);
    }
}

std::optional<QString> SettingsViewPresenter::saveProblem() const
{
    const std::optional<QString> reason = m_defaults.saveFailure();
    return reason ? std::optional<QString>(Text::cannotSave(*reason)) : std::nullopt;
}
