/*
 * Builds the item shown for a message that yielded a code or a link, and formats its times for
 * display. The constructor takes labels and the sender from the message and asks the core library
 * for a service name and a domain. It makes a one-line preview and a longer snippet from the
 * subject and the flattened text. It sets an expiry time: a validity stated in the message wins,
 * otherwise a fixed lifetime that depends on whether a code was found. The other methods derive a
 * dismiss key, a source line, time left and age from those fields.
 */
#include "CodeItem.h"

#include "Characters.h"

#include <VarnoletCore/CodeExtractor.h>
#include <VarnoletCore/ServiceIdentity.h>
#include <VarnoletCore/Text.h>

#include <QLocale>

#include <cmath>

namespace {

constexpr std::size_t kPreviewLength = 160;
constexpr std::size_t kSnippetLength = 280;
constexpr qint64 kCodeLifetimeSeconds = 600;
constexpr qint64 kLinkLifetimeSeconds = 1800;

// Every run of white space (line breaks included) becomes one space; none is left at either end.
QString flattened(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    // Leading white space is dropped because pendingSpace is only set once something has been
    // written, and trailing white space is never emitted. For example, "  a\n\n b " becomes "a b".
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

// Inside the constructor, the parameters `code` and `link` shadow the members of the same name, so
// `code` in the body is the optional that was passed in.
CodeItem::CodeItem(const IncomingMessage& message, const std::optional<QString>& code,
                   const std::optional<VarnoletCore::URL>& link)
    : id(QUuid::createUuid()), code(code.value_or(QString())), link(link), sourceLabel(message.sourceLabel),
      sourceKey(message.sourceKey), accountLabel(message.sourceLabel), sender(message.senderID),
      received(message.date), dismissKey(message.dismissKey())
{
    const std::string fullText = message.fullText().toStdString();
    const std::string senderID = message.senderID.toStdString();
    const std::string name = VarnoletCore::ServiceIdentity::name(message.senderName.toStdString(), senderID,
                                                                 message.isMail, fullText);
    service = QString::fromStdString(name);

    if (message.sourceKey == QLatin1String("test")) {
        origin = Origin::test;
    } else {
        origin = message.isMail ? Origin::mail : Origin::messages;
    }

    const QString flat = flattened(message.text);
    const bool hasSubject = message.subject.has_value();
    // The preview is the subject when there is a non-empty one, otherwise the flattened text, cut
    // to 160 characters. The snippet joins the subject and text with " — " whenever a subject is
    // present, cut to 280 characters.
    preview = hasSubject && !message.subject->isEmpty() ? Characters::prefix(*message.subject, kPreviewLength)
                                                        : Characters::prefix(flat, kPreviewLength);
    snippet = Characters::prefix(hasSubject ? *message.subject + QStringLiteral(" \u2014 ") + flat : flat,
                                 kSnippetLength);

    if (const std::optional<double> validity = VarnoletCore::CodeExtractor::validity(fullText)) {
        // The validity is in seconds and is rounded to whole milliseconds. For example, 300.0004
        // gives 300000 ms after `received`.
        expires = received.addMSecs(qint64(std::llround(*validity * 1000)));
    } else {
        // With no stated validity, a code lasts 600 s from reception. An item with only a link
        // lasts 1800 s.
        expires = received.addSecs(code ? kCodeLifetimeSeconds : kLinkLifetimeSeconds);
    }

    if (const std::optional<std::string> found =
            VarnoletCore::ServiceIdentity::domain(senderID, message.isMail, fullText, name)) {
        domain = QString::fromStdString(*found);
    }
}

QString CodeItem::legacyDismissKey() const
{
    const QString lowered = QString::fromStdString(VarnoletCore::Text::lowercased(sender.toStdString()));
    // Whole seconds, the fraction cut toward zero (also before 1970).
    const qint64 seconds = received.toMSecsSinceEpoch() / 1000;
    return QStringLiteral("legacy:") + lowered + QLatin1Char('|') + QString::number(seconds);
}

QString CodeItem::origination() const
{
    // The sender is appended after " · " only when it is non-empty, differs from the service name,
    // and contains no '@'.
    if (!sender.isEmpty() && sender != service && !sender.contains(QLatin1Char('@'))) {
        return sourceLabel + QStringLiteral(" \u00B7 ") + sender;
    }
    return sourceLabel;
}

QString CodeItem::remaining(const QDateTime& now) const
{
    const qint64 msecs = now.msecsTo(expires);
    // Seconds are rounded up, so 61200 ms left shows "1:02". Anything already past shows "0:00".
    // From 3600 s on, whole hours are shown, so 5400 s gives "1 h".
    const qint64 seconds = msecs <= 0 ? 0 : (msecs + 999) / 1000;
    if (seconds >= 3600) {
        return QString::number(seconds / 3600) + QStringLiteral(" h");
    }
    return QString::asprintf("%d:%02d", int(seconds / 60), int(seconds % 60));
}

QString CodeItem::age(const QDateTime& now) const
{
    const qint64 msecs = received.msecsTo(now);
    // A reception less than a minute ago, or in the future, shows "now". Below an hour, whole
    // minutes are shown (750 s gives "12 min"). Older items show their local reception time in the
    // short format.
    if (msecs < 60 * 1000) {
        return QStringLiteral("now");
    }
    if (msecs < 3600 * 1000) {
        return QString::number(msecs / 60000) + QStringLiteral(" min");
    }
    return QLocale().toString(received.toLocalTime().time(), QLocale::ShortFormat);
}
