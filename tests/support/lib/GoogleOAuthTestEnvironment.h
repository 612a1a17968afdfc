#pragma once

// The only way to point Google sign-in anywhere but Google and the desktop's browser, and it exists
// only in the tests: a local fake token endpoint, a fake browser that plays the redirect, any free
// loopback port (so test programs can run side by side), short waits and a clock of the test's own.
//
//   GoogleOAuth::Environment environment = GoogleOAuthTestEnvironment::make({
//       .tokenEndpoint = endpoint.url(),
//       .browser = [&](const QUrl& url) { browser.open(url); },
//       .redirectTimeout = std::chrono::milliseconds(200),
//   });
//
// Header-only and linked into no library of the application, so the shipped program has no code
// path that sends a sign-in, a code or the client secret anywhere but Google.

#include "Mail/GoogleOAuth.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class GoogleOAuthTestEnvironment {
public:
    struct Settings {
        QString tokenEndpoint = {};                    // empty: Google's
        std::function<void(const QUrl&)> browser = {}; // empty: the desktop's
        quint16 port = 0;                              // 0: any free one; redirect_uri names it
        std::chrono::milliseconds redirectTimeout = std::chrono::seconds(10);
        std::chrono::milliseconds tokenTimeout = std::chrono::seconds(10);
        std::function<QDateTime()> clock = {}; // empty: the wall clock
        QString authorizationEndpoint = {};    // empty: Google's
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(10);
    };

    static GoogleOAuth::Environment make(Settings settings)
    {
        GoogleOAuth::Environment environment;
        if (!settings.tokenEndpoint.isEmpty()) {
            environment.m_tokenEndpoint = std::move(settings.tokenEndpoint);
        }
        if (!settings.authorizationEndpoint.isEmpty()) {
            environment.m_authorizationEndpoint = std::move(settings.authorizationEndpoint);
        }
        environment.m_browser = std::move(settings.browser);
        environment.m_port = settings.port;
        environment.m_redirectTimeout = settings.redirectTimeout;
        environment.m_tokenTimeout = settings.tokenTimeout;
        environment.m_clock = std::move(settings.clock);
        environment.m_requestTimeout = settings.requestTimeout;
        return environment;
    }
};
