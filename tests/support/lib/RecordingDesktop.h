#pragma once

// The desktop for tests of its users: records the links opened, the mail application starts and
// the hides, in order, and answers as the test sets it. Link the test with VarnoletSystem.

#include "System/DesktopService.h"

#include <QStringList>

class RecordingDesktop : public DesktopService {
public:
    QStringList calls;      // "open <url>", "mail", "hide"
    bool opens = true;      // what openURL() answers
    bool hasMailApp = true; // what openMailApp() answers
    bool active = false;    // what isActive() answers
    QStringList defaultSchemes{QStringLiteral("sms"), QStringLiteral("mailto")}; // with a default application

    bool openURL(const QUrl& url) override
    {
        calls << QStringLiteral("open ") + QString::fromUtf8(url.toEncoded());
        return opens;
    }

    bool openMailApp() override
    {
        calls << QStringLiteral("mail");
        return hasMailApp;
    }

    void hideApplication() override { calls << QStringLiteral("hide"); }

    bool isActive() const override { return active; }

    bool hasDefaultApplication(const QString& scheme) const override { return defaultSchemes.contains(scheme); }
};
