/*
 * Builds the text a message is searched by and the key that marks it dismissed, the latter from
 * the message ID when present, otherwise from the lower-cased sender and the date in seconds.
 */
#include "IncomingMessage.h"

#include "Characters.h"

#include <charconv>
#include <cstring>

QString IncomingMessage::fullText() const
{
    if (!subject) {
        return text;
    }
    return *subject + QLatin1Char('\n') + text;
}

QString IncomingMessage::dismissKey() const
{
    QString key = QStringLiteral("message:") + sourceKey + QLatin1Char('|');
    if (messageID) {
        return key + *messageID;
    }
    const QString sender = Characters::lowercased(senderID);
    return key + sender + QLatin1Char('|') + secondsText(date.toMSecsSinceEpoch() / 1000.0);
}

QString secondsText(double seconds)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // Whole seconds such as 1700000000 gain ".0" to give 1700000000.0; "inf" and "nan" contain n
    // and stay as they are.
    if (text.find_first_of(".n") == std::string::npos) {
        text += ".0";
    }
    return QString::fromStdString(text);
}
