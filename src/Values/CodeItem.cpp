/*
 * Builds the display records of caught codes and links, and of vault TOTP codes, as plain values.
 * Message items take their texts from the subject or a flattened body cut to user-visible
 * characters, and their expiry from the stated validity or a fixed lifetime. Vault items take
 * their times from the TOTP step and a stable id derived from the login id. The remaining methods
 * only read fields to produce keys and short display strings.
 */
#include "CodeItem.h"

#include "Characters.h"
#include "SourceKeys.h"
#include "TimeOfDay.h"

#include <VarnoletCore/SHA256.h>

#include <cmath>

namespace {

// Lengths count grapheme clusters through Characters; the lifetimes are in seconds.
constexpr std::size_t kPreviewLength = 160;
constexpr std::size_t kSnippetLength = 280;
constexpr qint64 kCodeLifetimeSeconds = 600;
constexpr qint64 kLinkLifetimeSeconds = 1800;

// Every run of white space (line breaks included) becomes one space; none is left at either end.
QString flattened(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Set only when something was already written, so leading space is dropped; a space is emitted
    // only before a later non-space character, so trailing space is dropped too: "  a\n\n b "
    // becomes "a b".
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace) {
            out += QLatin1Char(' ');
            pendingSpace = false;
        }
        out += c;
    }
    return out;
}

} // namespace

// Makes the reading itself, then delegates.
CodeItem::CodeItem(const IncomingMessage& message, const std::optional<QString>& code,
                   const std::optional<VarnoletCore::URL>& link)
    : CodeItem(message, MessageReading::describing(message), code, link)
{
}

CodeItem::CodeItem(const IncomingMessage& message, const MessageReading& reading,
                   const std::optional<QString>& code, const std::optional<VarnoletCore::URL>& link)
    : id(QUuid::createUuid()), code(code.value_or(QString())), link(link), service(reading.service),
      sourceLabel(message.sourceLabel), sourceKey(message.sourceKey), accountLabel(message.sourceLabel),
      sender(message.senderID), received(message.date), domain(reading.domain),
      dismissKey(message.dismissKey())
{
    // The "test" source key wins over isMail.
    if (message.sourceKey == QLatin1String("test")) {
        origin = Origin::test;
    } else {
        origin = message.isMail ? Origin::mail : Origin::messages;
    }

    const QString flat = flattened(message.text);
    const bool hasSubject = message.subject.has_value();
    // The preview takes the subject when it is present and not empty, else the flattened body; the
    // snippet joins any present subject to the body with an em dash.
    preview = hasSubject && !message.subject->isEmpty() ? Characters::prefix(*message.subject, kPreviewLength)
                                                        : Characters::prefix(flat, kPreviewLength);
    snippet = Characters::prefix(hasSubject ? *message.subject + QStringLiteral(" \u2014 ") + flat : flat,
                                 kSnippetLength);

    // The validity is in seconds and may be fractional: 90.4 becomes 90,400 ms. Without it, an
    // item with a code lasts 600 s and one with a link only lasts 1,800 s.
    if (reading.validity) {
        expires = received.addMSecs(qint64(std::llround(*reading.validity * 1000)));
    } else {
        expires = received.addSecs(code ? kCodeLifetimeSeconds : kLinkLifetimeSeconds);
    }
}

std::optional<CodeItem> CodeItem::fromVault(const VarnoletCore::VaultCode& login, const QDateTime& at)
{
    const std::optional<VarnoletCore::TOTP> totp = login.totp();
    if (!totp) {
        return std::nullopt;
    }
    // The TOTP calls take fractional seconds since 1970.
    const double moment = double(at.toMSecsSinceEpoch()) / 1000.0;
    const double start = totp->periodStart(moment);
    const QString account =
        QString::fromStdString(login.username.value_or(login.domain.value_or(std::string())));
    const QString loginID = QString::fromStdString(login.id);

    CodeItem item;
    item.id = vaultID(loginID);
    item.origin = Origin::vault;
    item.code = QString::fromStdString(totp->code(moment));
    item.service = QString::fromStdString(login.name);
    item.sourceLabel = QStringLiteral("Bitwarden");
    item.sourceKey = loginID;
    item.accountLabel = account;
    item.preview = account;
    item.snippet = item.service + QStringLiteral(" \u2014 ") + account;
    // received is the start of the current step and expires is that start plus one period, both
    // rounded to whole milliseconds in UTC.
    item.received = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(start * 1000)), Qt::UTC);
    item.expires =
        QDateTime::fromMSecsSinceEpoch(qint64(std::llround((start + totp->period()) * 1000)), Qt::UTC);
    if (login.domain) {
        item.domain = QString::fromStdString(*login.domain);
    }
    item.dismissKey = QStringLiteral("vault:") + loginID;
    return item;
}

QUuid CodeItem::vaultID(const QString& loginID)
{
    // A login id that parses as a UUID is used as it is; any other id is hashed as UTF-8, so the
    // same id always gives the same QUuid.
    if (const std::optional<QUuid> id = SourceKeys::parse(loginID)) {
        return *id;
    }
    // The first sixteen digest bytes as they are: no version or variant bits set.
    const VarnoletCore::SHA256::Digest digest = VarnoletCore::SHA256::digest(loginID.toStdString());
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(digest.data()), 16));
}

QString CodeItem::legacyDismissKey() const
{
    const QString lowered = Characters::lowercased(sender);
    // Whole seconds, the fraction cut toward zero (also before 1970).
    const qint64 seconds = received.toMSecsSinceEpoch() / 1000;
    return QStringLiteral("legacy:") + lowered + QLatin1Char('|') + QString::number(seconds);
}

QString CodeItem::origination() const
{
    // With sourceLabel "Mail", sender "12345" and service "Shop" the result is "Mail · 12345"; a
    // sender equal to the service or holding "@" leaves only the label.
    if (!sender.isEmpty() && sender != service && !sender.contains(QLatin1Char('@'))) {
        return sourceLabel + QStringLiteral(" \u00B7 ") + sender;
    }
    return sourceLabel;
}

QString CodeItem::remaining(const QDateTime& now) const
{
    const qint64 msecs = now.msecsTo(expires);
    // Rounded up to whole seconds: 61,001 ms gives 62 s, shown as "1:02". From 3,600 s on, hours
    // are cut down, so 7,199 s reads "1 h".
    const qint64 seconds = msecs <= 0 ? 0 : (msecs + 999) / 1000;
    if (seconds >= 3600) {
        return QString::number(seconds / 3600) + QStringLiteral(" h");
    }
    return QString::asprintf("%d:%02d", int(seconds / 60), int(seconds % 60));
}

QString CodeItem::age(const QDateTime& now) const
{
    // A negative span, with received in the future, falls under the first test and reads "now";
    // 150,000 ms gives "2 min".
    const qint64 msecs = received.msecsTo(now);
    if (msecs < 60 * 1000) {
        return QStringLiteral("now");
    }
    if (msecs < 3600 * 1000) {
        return QString::number(msecs / 60000) + QStringLiteral(" min");
    }
    return TimeOfDay::shortText(received);
}
