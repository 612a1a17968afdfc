#pragma once

#include "System/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>

class GoogleOAuthTestEnvironment;

// Google sign-in for IMAP accounts at Google, instead of an app password.
//
// signIn() runs the OAuth 2.0 authorization-code flow with PKCE (S256) in the user's browser: it
// opens Google's consent page, catches the browser's redirect on a small HTTP listener bound to
// 127.0.0.1 port 8765 (never another address), exchanges the code at Google's token endpoint and
// returns the refresh token, which the caller stores under the account's key + "#google".
// accessToken() turns a refresh token into an access token for XOAUTH2, kept in memory until
// 60 seconds before it expires.
//
// The OAuth client is never built in: its id and secret are imported from a .env file into the
// Secret Service ("google.client-id", "google.client-secret") and read afresh on every use.
// Nothing secret (codes, tokens, the verifier, the client secret) is ever logged or written out;
// the browser's page after the redirect shows only a fixed sentence.
//
// Everything runs on the main thread and the coroutines resume there.
namespace GoogleOAuth {

// The failures of the OAuth flow itself. The mail watcher treats every one of them as a failed
// sign-in.
class Failure : public std::exception {
public:
    enum class Kind {
        denied,   // the redirect of this sign-in carried an error or an empty code
        token,    // the token endpoint refused, or its answer lacked the token asked for
        noClient, // no OAuth client stored, or its items unreadable
        timedOut, // no redirect in time
        noBrowser, // the desktop has no way at all to open the consent page
    };

    static Failure denied(QString detail);
    static Failure token(QString detail);
    static Failure noClient();
    static Failure timedOut();
    static Failure noBrowser();

    Kind kind() const { return m_kind; }
    // The text inside the parentheses of `denied` and `token`; empty for the others, and for a
    // `denied` whose redirect named no standard OAuth error.
    const QString& detail() const { return m_detail; }
    // What the user reads, e.g. «Google sign-in was not completed (access_denied).», or without
    // a detail «Google sign-in was not completed.»
    QString message() const;
    const char* what() const noexcept override { return m_what.constData(); }

    bool operator==(const Failure& other) const
    {
        return m_kind == other.m_kind && m_detail == other.m_detail;
    }

private:
    Failure(Kind kind, QString detail);

    Kind m_kind;
    QString m_detail;
    QByteArray m_what;
};

// A failure beneath OAuth, with the system's description: the loopback listener could not be
// opened or stopped accepting, or the token request got no HTTP answer (no network, the 60-second
// time-out, TLS).
class NetworkFailure : public std::exception {
public:
    explicit NetworkFailure(QString message);

    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// The redirect listener's port.
inline constexpr quint16 port = 8765;

// Where a sign-in goes: Google's endpoints, the desktop's default browser, the loopback port 8765
// and the waits of the flow (300 seconds for the redirect, 60 for a token request). The
// application only ever uses the default. Another one can be made only by the test helper
// (tests/support/lib/GoogleOAuthTestEnvironment.h, linked into no library of the application),
// so no environment variable, setting or file can send a sign-in, a code or the client secret
// anywhere else.
class Environment {
public:
    Environment() = default;

    const QString& authorizationEndpoint() const { return m_authorizationEndpoint; }
    const QString& tokenEndpoint() const { return m_tokenEndpoint; }
    quint16 listenerPort() const { return m_port; }
    std::chrono::milliseconds redirectTimeout() const { return m_redirectTimeout; }
    std::chrono::milliseconds tokenTimeout() const { return m_tokenTimeout; }
    // How long a connection to the listener may take to send its request line.
    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }

    // Opens the authorization page. False when the desktop has no launcher at all (no xdg-open,
    // no known browser); true says only that one was started, not that a browser came up.
    bool openBrowser(const QUrl& url) const;
    // The time that access-token expiry is measured in (the wall clock, which keeps running while
    // the computer sleeps).
    QDateTime now() const;

private:
    friend class ::GoogleOAuthTestEnvironment;

    QString m_authorizationEndpoint = QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth");
    QString m_tokenEndpoint = QStringLiteral("https://oauth2.googleapis.com/token");
    quint16 m_port = port;
    std::chrono::milliseconds m_redirectTimeout = std::chrono::seconds(300);
    std::chrono::milliseconds m_tokenTimeout = std::chrono::seconds(60);
    std::chrono::milliseconds m_requestTimeout = std::chrono::seconds(10);
    std::function<void(const QUrl&)> m_browser; // empty: QDesktopServices
    std::function<QDateTime()> m_clock;         // empty: the system's wall clock
};

// Signs `email` in with Google in the browser and returns the refresh token. Fails with
// Failure (noClient before anything is opened; noBrowser at once, the listener closed, when the
// consent page cannot be opened; denied; timedOut; token), NetworkFailure, or
// CancelToken::Cancelled once `cancel` is cancelled: that stops the listener and any token request
// at once and drops whatever they brought, so a cancelled sign-in never returns a token.
QCoro::Task<QString> signIn(QString email, CancelToken cancel = {}, Environment environment = {});

// An access token for the refresh token: the cached one while it has more than 60 seconds left,
// else a fresh one from the token endpoint. Fails with Failure (noClient, or token with the
// endpoint's error such as "invalid_grant", or "no access token") or NetworkFailure.
QCoro::Task<QString> accessToken(QString refresh, Environment environment = {});

// Whether both items of the OAuth client are stored and readable (read off the main thread).
QCoro::Task<bool> isConfigured();

// Runs the loopback listener until a browser brings back the authorization code for `state` and
// returns the code. Requests without a code and without an error (a site icon) get a 404 and the
// wait goes on; so does a request with another state (an older sign-in's tab, or any local
// process), which gets a page saying its link is out of date. Fails with NetworkFailure (the listener), Failure (denied, timedOut) or
// CancelToken::Cancelled.
QCoro::Task<QString> waitForRedirect(QString state, CancelToken cancel = {}, Environment environment = {});

} // namespace GoogleOAuth
