#pragma once

#include <QString>
#include <QUrl>

// What the model needs of the desktop around it: opening a link with the user's default handler,
// starting the user's mail application, stepping aside for the browser, and whether the application
// has the focus. `Desktop` is the real one; tests use a recording fake
// (tests/support/lib/RecordingDesktop.h).
class DesktopService {
public:
    virtual ~DesktopService() = default;

    // Hands the URL to the desktop's handler for its scheme; false when none took it.
    virtual bool openURL(const QUrl& url) = 0;

    // Starts (or brings forward) the desktop's default application for "mailto:" links, without
    // opening a message; false when none is registered or it could not be started.
    virtual bool openMailApp() = 0;

    // Hides the application's floating windows (the popover, the banner: its Qt::Tool windows);
    // its ordinary windows stay, as the desktop offers no way to bring a hidden application back.
    virtual void hideApplication() = 0;

    // Whether one of the application's windows has the keyboard focus.
    virtual bool isActive() const = 0;

    // Whether the desktop names a default application for links of the scheme ("sms", "mailto"),
    // so that an entry offering to open it can work.
    virtual bool hasDefaultApplication(const QString& scheme) const = 0;
};
