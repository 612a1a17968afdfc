#pragma once

#include <VarnoletCore/MailLink.h>

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// One text message or mail as a source hands it to the rest of the program. A plain value, copied
// freely; it has no equality of its own.
struct IncomingMessage {
    QString text;
    std::optional<QString> subject;
    QString senderName;
    QString senderID;
    QString sourceKey;
    QString sourceLabel;
    QDateTime date;
    bool isMail = false;
    std::vector<VarnoletCore::MailLink> links;
    std::optional<QString> messageID;

    // The text the extractors search: subject and text joined by one line feed. A present subject is
    // joined even when empty; an absent one leaves the text alone.
    QString fullText() const;

    // The key under which a dismissed message is remembered:
    // "message:" + sourceKey + "|" + (messageID, or lowercased senderID + "|" + seconds since 1970).
    QString dismissKey() const;
};

// The most of a text the extractors read, in UTF-8 bytes: the size to which a mail body is fetched.
inline constexpr qsizetype kTextLimitBytes = 262144;

// The text cut to at most kTextLimitBytes of UTF-8, at a character boundary; a shorter text is returned
// as it is.
QString cutToTextLimit(const QString& text);

// Seconds since 1970 in the shortest form that reads back to the same double, always with a
// fractional part ("1718000000.0", "1718000000.25"), as dismissal keys have always written them.
QString secondsText(double seconds);
