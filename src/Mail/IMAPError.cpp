#include "IMAPError.h"

#include <QStringList>

IMAPError::IMAPError(Kind kind, QString text, QString command)
    : m_kind(kind), m_text(std::move(text)), m_command(std::move(command))
{
    m_what = description().toStdString();
}

IMAPError IMAPError::rejected(QString reply, QString command)
{
    return {Kind::rejected, std::move(reply), std::move(command)};
}

IMAPError IMAPError::closed()
{
    return {Kind::closed, {}};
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
    // At most two splits: the third piece is everything after the blank that ends the second word,
    // its own blanks (leading ones included) kept. Empty pieces before it do not count.
    QString rest = reply;
    QString last;
    for (int piece = 0; piece < 2; ++piece) {
        qsizetype start = 0;
        while (start < rest.size() && rest.at(start) == u' ') {
            ++start;
        }
        rest = rest.mid(start);
        if (rest.isEmpty()) {
            return last;
        }
        const qsizetype blank = rest.indexOf(u' ');
        if (blank < 0) {
            return rest;
        }
        last = rest.left(blank);
        rest = rest.mid(blank + 1);
    }
    return rest.isEmpty() ? last : rest;
}

QString IMAPError::message() const
{
    switch (m_kind) {
    case Kind::rejected:
        return rejectionMessage(m_text);
    case Kind::closed:
        return QStringLiteral("Connection closed");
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
        return QStringLiteral("IMAPError.closed");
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
