#pragma once

#include <QString>

// The credential an IMAP connection signs in with: a password (LOGIN) or an OAuth 2.0 access token
// (AUTHENTICATE XOAUTH2). Made by MailAccount::auth() and the Google probe; never printed or logged.
struct IMAPAuth {
    enum class Kind { password, oauth };

    Kind kind = Kind::password;
    QString secret;

    static IMAPAuth password(QString password) { return {Kind::password, std::move(password)}; }
    static IMAPAuth oauth(QString accessToken) { return {Kind::oauth, std::move(accessToken)}; }
};
