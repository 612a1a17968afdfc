#pragma once

#include "UI/Settings/SettingItem.h"

#include <QString>

#include <functional>
#include <vector>

class AppModel;

// The welcome window: a test code, what the local sources can read, the Apple Mail and login
// switches, the global shortcuts, and the way to the Sources tab. There is no Full Disk Access step
// on Linux: a Messages database that cannot be read shows its status text.
//
// Apple Mail and "Open at Login" act on the user's own change only (a restart of Apple Mail, a sync
// of the login item); shown() marks the window as seen so the launch does not open it again.
class WelcomePresenter : public SettingSectionsPresenter {
public:
    struct Text {
        static QString windowTitle() { return QStringLiteral("Welcome"); }
        static QString title(); // "Welcome to Varnolet"
        static QString introduction()
        {
            return QStringLiteral("Verification codes and sign-in links are caught as they arrive, one click or "
                                  "Ctrl+V away. Varnolet lives in the system tray.");
        }
        static QString seeItWork() { return QStringLiteral("See It Work"); }
        static QString whatToCatch() { return QStringLiteral("What to Catch"); }
        static QString goodToKnow() { return QStringLiteral("Good to Know"); }
        static QString reopen() { return QStringLiteral("Reopen this from the ••• menu."); }
        static QString done() { return QStringLiteral("Done"); }
        static QString tryIt() { return QStringLiteral("Try It"); }
        static QString setUp() { return QStringLiteral("Set Up…"); }
        static QString watching() { return QStringLiteral("Watching"); }
        static QString off() { return QStringLiteral("Off"); }
        static QString connecting() { return QStringLiteral("Connecting…"); }
    };

    static constexpr QLatin1StringView testCodeId{"testCode"};
    static constexpr QLatin1StringView messagesId{"messages"};
    static constexpr QLatin1StringView appleMailId{"appleMailEnabled"};
    static constexpr QLatin1StringView accountsId{"accounts"};
    static constexpr QLatin1StringView launchAtLoginId{"launchAtLogin"};
    // The hot-key rows: this and the row's index in the hot-key table.
    static QString hotkeyId(int index);

    static constexpr int width = 500;
    static constexpr int height = 740;

    struct Services {
        std::function<void()> syncLoginItem; // LoginItem::sync(true)
        std::function<void()> openSettings;  // Scenes::open(Scenes::settings)
    };

    WelcomePresenter(AppModel& model, Services services);

    std::vector<SettingSection> sections() const override;
    void toggle(const QString& id, bool on) override;
    void press(const QString& id) override;

    // Each time the window is shown.
    void shown();

private:
    AppModel& m_model;
    Services m_services;
};
