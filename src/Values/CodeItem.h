#pragma once

#include "IncomingMessage.h"
#include "MessageReading.h"

#include <VarnoletCore/URL.h>
#include <VarnoletCore/VaultCode.h>

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// The displayed record of one caught code or sign-in link, or of one generated vault code. A plain
// value filled once when it is built; it keeps no reference to the message or login it came from.
// Items are identified by `id`; two items are equal when every field is.
struct CodeItem {
    // Where an item came from, in this order.
    enum class Origin { messages, mail, test, vault };

    QUuid id;
    Origin origin = Origin::messages;
    QString code; // empty when the item carries only a sign-in link
    std::optional<VarnoletCore::URL> link;
    QString service;
    QString sourceLabel;  // "Bitwarden" for vault items
    QString sourceKey;    // the delivering source's key; for vault items the login's id
    QString accountLabel; // messages: the source label; vault: user name, else domain, else empty
    QString sender;       // the sender id as delivered; empty for vault items
    QString preview;      // one line: at most 160 characters
    QString snippet;      // longer: at most 280 characters
    QDateTime received;
    QDateTime expires; // from this moment on the item counts as expired
    std::optional<QString> domain;
    QString dismissKey;
    bool used = false;

    CodeItem() = default;

    // The item of a message with its extracted code (absent when none was found, or codes are off)
    // and its sign-in link. Expires after the validity the message states, else after 600 s with a
    // code and 1,800 s for a link only. Gets a new random id.
    CodeItem(const IncomingMessage& message, const std::optional<QString>& code,
             const std::optional<VarnoletCore::URL>& link);
    // The same from a reading of the message already made (its service, validity and domain), so
    // that building the item reads nothing: cheap enough for the main thread.
    CodeItem(const IncomingMessage& message, const MessageReading& reading,
             const std::optional<QString>& code, const std::optional<VarnoletCore::URL>& link);

    // The item of a saved vault login at a moment: its current code, valid from the start of the
    // code's time step to its end. Nothing when the login's secret is not a usable TOTP secret.
    // The id is the login's id when that is a UUID, else derived from it by SHA-256, so the same
    // login always has the same id.
    static std::optional<CodeItem> fromVault(const VarnoletCore::VaultCode& login, const QDateTime& at);

    // The stable id of a vault login's items.
    static QUuid vaultID(const QString& loginID);

    // "legacy:" + lowercased sender + "|" + whole seconds since 1970 of `received`: the older form
    // of dismissal key, still honoured.
    QString legacyDismissKey() const;

    // The source label, with " · " and the sender when the sender is not empty, differs from the
    // service and holds no "@".
    QString origination() const;

    // Time left until `expires`, rounded up: "1 h" from an hour on, else "m:ss" ("0:00" once expired).
    QString remaining(const QDateTime& now) const;

    // "now" under a minute (or when `received` lies ahead), "12 min" under an hour, else the
    // time of day of `received` in the user's locale and time zone.
    QString age(const QDateTime& now) const;

    bool operator==(const CodeItem&) const = default;
};
