#pragma once

#include "DesktopService.h"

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
};
