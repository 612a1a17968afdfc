#pragma once

#include "DesktopService.h"

#include <QString>

#include <optional>

// The desktop services of the application: links go to QDesktopServices (the desktop's handler for
// the scheme), the mail application is the desktop's default handler of x-scheme-handler/mailto as
// GIO finds it in the XDG mimeapps lists, started without a message. Main thread; needs a
// QApplication.
class Desktop : public DesktopService {
public:
    bool openURL(const QUrl& url) override;
    bool openMailApp() override;
    void hideApplication() override;
    bool isActive() const override;
    bool hasDefaultApplication(const QString& scheme) const override;

    // An installed application as its desktop entry names it: the entry's id ("bitwarden.desktop")
    // and its icon, either a name of the icon theme or an absolute file.
    struct Application {
        QString id;
        QString icon;
    };
    // The desktop's default application for links of a scheme ("sms", "mailto").
    static std::optional<Application> defaultApplication(const QString& scheme);
    // The application of a desktop entry id, when it is installed.
    static std::optional<Application> application(const QString& desktopId);
    // Both answers are kept until a mimeapps.list or an applications folder changes (they are
    // asked for on every paint of a tile); then asked of GIO again.
};
