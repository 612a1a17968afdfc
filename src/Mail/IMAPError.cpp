#include "IMAPError.h"

#include "Values/DisplayText.h"

#include <QSet>

#include <algorithm>

namespace {

// A reply split at single blanks into at most three pieces, empty pieces before the third skipped:
// the tag, the status word and the rest, whose own blanks (leading ones included) are kept.
QStringList replyPieces(const QString& reply)
{
    QStringList pieces;
    QString rest = reply;
    while (pieces.size() < 2) {
        qsizetype start = 0;
        while (start < rest.size() && rest.at(start) == u' ') {
            ++start;
        }
        rest = rest.mid(start);
        if (rest.isEmpty()) {
            return pieces;
        }
        const qsizetype blank = rest.indexOf(u' ');
        if (blank < 0) {
            pieces.append(rest);
            return pieces;
        }
        pieces.append(rest.left(blank));
        rest = rest.mid(blank + 1);
    }
    if (!rest.isEmpty()) {
        pieces.append(rest);
    }
    return pieces;
}

// The human-readable text of a response: what follows its response code, if it has one.
QString withoutResponseCode(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(u'[')) {
        return trimmed;
    }
    const qsizetype end = trimmed.indexOf(u']');
    return end < 0 ? QString() : trimmed.mid(end + 1);
}

// The response codes of IMAP's own documents (the base protocol's and the extensions' registered
// ones), and the web sign-in one a large provider sends.
bool isKnownResponseCode(const QString& code)
{
    static const QSet<QString> known = [] {
        const QString words = QStringLiteral(
            "ALERT ALREADYEXISTS APPENDUID AUTHENTICATIONFAILED AUTHORIZATIONFAILED BADCHARSET CANNOT "
            "CAPABILITY CLIENTBUG CONTACTADMIN COPYUID CORRUPTION EXPIRED EXPUNGEISSUED HASCHILDREN "
            "INUSE LIMIT NONEXISTENT NOPERM OVERQUOTA PARSE PERMANENTFLAGS PRIVACYREQUIRED READ-ONLY "
            "READ-WRITE SERVERBUG TRYCREATE UIDNEXT UIDVALIDITY UNAVAILABLE UNSEEN WEBALERT");
        const QStringList list = words.split(u' ', Qt::SkipEmptyParts);
        return QSet<QString>(list.begin(), list.end());
    }();
    return known.contains(code);
}

} // namespace

IMAPError::IMAPError(Kind kind, QString text, QString command)
    : m_kind(kind), m_text(std::move(text)), m_command(std::move(command))
{
    m_what = description().toStdString();
}

IMAPError IMAPError::rejected(QString reply, QString command)
{
    return {Kind::rejected, std::move(reply), std::move(command)};
}

IMAPError IMAPError::closed(QString farewell)
{
    return {Kind::closed, std::move(farewell)};
}

IMAPError IMAPError::timeout()
{
    return {Kind::timeout, {}};
}

IMAPError IMAPError::network(QString systemMessage)
{
    return {Kind::network, std::move(systemMessage)};
}

IMAPError IMAPError::idleRejected(QString reply)
{
    return {Kind::idleRejected, std::move(reply)};
}

IMAPError IMAPError::invalidResponse()
{
    return {Kind::invalidResponse, {}};
}

IMAPError IMAPError::notSent(QString message)
{
    return {Kind::notSent, std::move(message)};
}

QString IMAPError::commandName(const QString& commandText)
{
    const QStringList words = commandText.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return {};
    }
    QString name = words.first().toUpper();
    if (name == QLatin1String("UID") && words.size() > 1) {
        name += u' ' + words.at(1).toUpper();
    }
    return name;
}

QString IMAPError::statusWord() const
{
    if (m_kind != Kind::rejected) {
        return {};
    }
    const QStringList words = m_text.split(u' ', Qt::SkipEmptyParts);
    return words.size() > 1 ? words.at(1).toUpper() : QString();
}

QString IMAPError::responseCode() const
{
    if (m_kind != Kind::rejected) {
        return {};
    }
    const QString message = rejectionMessage(m_text).trimmed();
    if (!message.startsWith(u'[')) {
        return {};
    }
    qsizetype end = 1;
    while (end < message.size() && message.at(end) != u']' && message.at(end) != u' ') {
        ++end;
    }
    return message.mid(1, end - 1).toUpper();
}

QString IMAPError::rejectionMessage(const QString& reply)
{
    const QStringList pieces = replyPieces(reply);
    return pieces.isEmpty() ? QString() : pieces.last();
}

QString IMAPError::serverText() const
{
    QString words;
    if (m_kind == Kind::rejected) {
        const QStringList pieces = replyPieces(m_text);
        words = pieces.size() == 3 ? pieces.last() : QString();
    } else if (m_kind == Kind::closed) {
        words = m_text;
    }
    // The response code is for the client (ALERT itself only says "show this"); the text is for
    // the user.
    const QString text =
        DisplayText::cleaned(withoutResponseCode(words), DisplayText::Lines::one).simplified();
    return DisplayText::bounded(text, shownCharacters);
}

IMAPError IMAPError::withoutAnyOf(const QStringList& sent) const
{
    const auto holdsSent = [&sent](const QString& text) {
        return std::any_of(sent.begin(), sent.end(), [&text](const QString& secret) {
            return !secret.isEmpty() && text.contains(secret, Qt::CaseInsensitive);
        });
    };
    if ((m_kind != Kind::rejected && m_kind != Kind::closed) || !holdsSent(m_text)) {
        return *this;
    }
    QString kept;
    if (m_kind == Kind::rejected) {
        // The tag is ours and the status word the protocol's, so they never echo what was sent, nor
        // does a response code the protocol defines: a short password may well be a part of "NO" or
        // of "EXPIRED", and without them a refusal would no longer be told apart.
        kept = replyPieces(m_text).mid(0, 2).join(u' ');
        const QString code = responseCode();
        if (!code.isEmpty() && (isKnownResponseCode(code) || !holdsSent(code))) {
            kept += QStringLiteral(" [") + code + u']';
        }
    }
    return {m_kind, kept, m_command};
}

QString IMAPError::message() const
{
    switch (m_kind) {
    case Kind::rejected:
        return DisplayText::bounded(rejectionMessage(m_text), shownCharacters);
    case Kind::closed: {
        const QString reason = serverText();
        return reason.isEmpty() ? QStringLiteral("Connection closed")
                                : QStringLiteral("Connection closed: ") + reason;
    }
    case Kind::timeout:
        return QStringLiteral("Server stopped responding");
    case Kind::network:
    case Kind::notSent:
        return m_text;
    case Kind::idleRejected:
        return QStringLiteral("Server does not support IDLE");
    case Kind::invalidResponse:
        return QStringLiteral("Server sent an invalid response");
    }
    return {};
}

QString IMAPError::description() const
{
    const auto carried = [this](const char* name) {
        return QStringLiteral("IMAPError.%1(\"%2\")").arg(QLatin1String(name), m_text);
    };
    switch (m_kind) {
    case Kind::rejected:
        return carried("rejected");
    case Kind::closed:
        return m_text.isEmpty() ? QStringLiteral("IMAPError.closed") : carried("closed");
    case Kind::timeout:
        return QStringLiteral("IMAPError.timeout");
    case Kind::network:
        return carried("network");
    case Kind::idleRejected:
        return carried("idleRejected");
    case Kind::invalidResponse:
        return QStringLiteral("IMAPError.invalidResponse");
    case Kind::notSent:
        return carried("notSent");
    }
    return {};
}
