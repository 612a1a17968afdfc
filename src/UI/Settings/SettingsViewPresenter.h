#pragma once

#include "UI/Settings/SettingsTab.h"

#include <QString>

#include <optional>
#include <vector>

class Defaults;

// What the settings window shows: its title and size, the tabs it holds in their order with their
// labels and symbols, which one is selected, and the footer's words. The selection is the stored
// "settingsTab" itself: a raw value that names no tab of the window, or a tab the window does not
// hold, selects the first tab (Monitoring), and nothing is written back. While the settings cannot be
// saved, one line says so and why.
class SettingsViewPresenter {
public:
    struct Tab {
        SettingsTab tab;
        QString label;
        QString symbol;
    };

    struct Text {
        static QString title() { return QStringLiteral("Varnolet Settings"); }
        static QString about() { return QStringLiteral("About"); }
        static QString aboutToolTip() { return QStringLiteral("About Varnolet"); }
        // `reason`: the store's few words, as "the disk is full".
        static QString cannotSave(const QString& reason)
        {
            return QStringLiteral("Settings can't be saved: %1.").arg(reason);
        }
    };

    static constexpr int width = 560;
    static constexpr int height = 600;

    // The window's tabs, in order; each tab's label and symbol come from the one table.
    SettingsViewPresenter(Defaults& defaults, std::vector<SettingsTab> tabs);

    // Monitoring, Sources, General, Privacy: the tabs this build has. A new tab is one more entry here.
    static std::vector<SettingsTab> builtTabs();
    static Tab describe(SettingsTab tab);

    const std::vector<Tab>& tabs() const { return m_tabs; }
    SettingsTab selected() const;
    // The position of selected() in tabs().
    int selectedIndex() const;
    // The user chose a tab: stores its raw value (nothing when it is stored already).
    void select(SettingsTab tab);
    void selectIndex(int index);
    // The one line under the tabs while changes cannot be written (a full or read-only disk), with
    // the store's reason; nothing once a write went well again.
    std::optional<QString> saveProblem() const;

private:
    Defaults& m_defaults;
    std::vector<Tab> m_tabs;
};
