#pragma once

#include "UI/Settings/SettingItem.h"

#include <QString>

#include <functional>
#include <vector>

class AppModel;

// The General tab: what happens when a code arrives, the keyboard shortcuts, opening at login and
// the version. Three switches act on the user's own change: "hotkeys" re-syncs the hot keys through
// the model, "launchAtLogin" syncs the login item, and "autoType" only stores (there is no permission
// to ask for on X11). While "autoType" is on, a "Typing Codes" row says whether typing can reach
// other windows, as read once when the tab was built. Updates come through the package manager, so
// only the version line of the update section is shown.
class GeneralTabPresenter : public SettingSectionsPresenter {
public:
    struct Text {
        static QString whenArrives() { return QStringLiteral("When a Code or Link Arrives"); }
        static QString keyboard() { return QStringLiteral("Keyboard"); }
        static QString updates() { return QStringLiteral("Updates"); }
        static QString typingCodes() { return QStringLiteral("Typing Codes"); }
        static QString typingSubtitle() { return QStringLiteral("Needed to type codes"); }
        static QString available() { return QStringLiteral("Available"); }
        static QString unavailable() { return QStringLiteral("Not available: needs an X11 display"); }
        // One line per hot key: its label, two blanks, its title.
        static QString shortcutsInfo();
        static QString version(const QString& version); // "Varnolet " + version
    };

    static constexpr QLatin1StringView typingId{"typingCodes"};

    struct Services {
        bool typingAvailable = false;       // Accessibility::isTrusted(), read once
        std::function<void()> syncLoginItem; // LoginItem::sync(true)
    };

    GeneralTabPresenter(AppModel& model, Services services);

    std::vector<SettingSection> sections() const override;
    // `id` is the preference key.
    void toggle(const QString& id, bool on) override;

    QString versionText() const;

private:
    AppModel& m_model;
    Services m_services;
};
