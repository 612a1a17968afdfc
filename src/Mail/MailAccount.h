#pragma once

#include "IMAPAuth.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

class Defaults;

// One IMAP account the application watches. The list lives as one JSON array (UTF-8 bytes) under
// the preference "mailAccounts"; an account's secrets (an app password, a Google refresh token)
// are never part of the record but sit in the Secret Service under credentialKey().
struct MailAccount {
    QUuid id;
    QString label;
    QString host;
    qint64 port = 993;
    QString user;
    bool enabled = true;
    std::optional<bool> googleSignIn;

    bool operator==(const MailAccount&) const = default;

    // The canonical upper-case text of `id`: the account's source key and that of its messages.
    QString sourceKey() const;

    // The Secret Service key of the password: user, "@", host, both lower-cased (root locale).
    // The Google refresh token is stored under this key followed by googleSuffix.
    QString credentialKey() const;
    static inline const QString googleSuffix = QStringLiteral("#google");

    // Whether a usable secret is stored: the Google token (for a Google account) or a password.
    // A failed read counts as an absent item. The keyring is read off the calling thread.
    QCoro::Task<bool> hasCredential() const;
    // Signs in with Google right now: flagged so, and a refresh token is stored.
    QCoro::Task<bool> usesGoogle() const;
    // The same two answers from what is known to be stored: the password, the Google token.
    bool hasCredential(bool passwordStored, bool googleTokenStored) const;
    bool usesGoogle(bool googleTokenStored) const;
    // The credential for the next sign-in: a fresh Google access token when usesGoogle(), else the
    // stored password. Fails with the Google sign-in's failure (its token exchange failed, or no
    // secret at all is stored: the "no password" token failure).
    QCoro::Task<IMAPAuth> auth() const;

    // What auth() needs of the Google sign-in: the exchange of a refresh token for an access token
    // (GoogleOAuth::accessToken) and the "token" failure with a detail (GoogleOAuth::Failure),
    // handed in once at start-up, so accounts do not depend on the sign-in's network code.
    struct GoogleSignIn {
        std::function<QCoro::Task<QString>(QString refreshToken)> accessToken;
        std::function<std::exception_ptr(QString detail)> tokenFailure;
    };
    static void setGoogleSignIn(GoogleSignIn signIn);

    // Reads the stored list. A missing or unreadable value gives an empty list; a record that
    // cannot be read is skipped and the others are kept. The stored bytes stay as they are until
    // the next save().
    static std::vector<MailAccount> load();
    static std::vector<MailAccount> load(const Defaults& store);
    // Rewrites the stored list as a whole.
    static void save(const std::vector<MailAccount>& accounts);
    static void save(const std::vector<MailAccount>& accounts, Defaults& store);
    // Changes the stored list by `change`, applied to the list as the settings file holds it at the
    // moment it is written (Defaults::update), so that what another process listed meanwhile stays.
    using ListChange = std::function<std::vector<MailAccount>(std::vector<MailAccount> stored)>;
    static void update(Defaults& store, ListChange change);
    // `list` with each account of `added` appended that it does not hold yet, by id or by user and
    // host (credentialKey()): what an import adds to a list that may have changed since it began.
    static std::vector<MailAccount> withAdded(std::vector<MailAccount> list, const std::vector<MailAccount>& added);

    // A new account for an e-mail address: "Gmail" on Google's IMAP host for Google's consumer
    // domains, else the first label of the domain, capitalised, on "imap." + domain; port 993,
    // enabled, the address kept exactly as given as the user name.
    static MailAccount guess(const QString& address);

    // Google's IMAP server, the only host that ever receives a Google access token.
    static inline const QString googleIMAPHost = QStringLiteral("imap.gmail.com");

    // The JSON form of the list (exposed for tests and the .env import's round trips).
    static QByteArray encode(const std::vector<MailAccount>& accounts);
    static std::vector<MailAccount> decode(const QByteArray& json);
};
