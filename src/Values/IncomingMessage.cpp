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

QString cutToTextLimit(const QString& text)
{
    // A UTF-16 code unit is at most three bytes of UTF-8.
    if (text.size() <= kTextLimitBytes / 3) {
        return text;
    }
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= kTextLimitBytes) {
        return text;
    }
    // The first byte left out may continue a character begun before it: that character goes too.
    qsizetype end = kTextLimitBytes;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
        --end;
    }
    return QString::fromUtf8(utf8.constData(), end);
}

QString secondsText(double seconds)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".n") == std::string::npos) {
        text += ".0";
    }
    return QString::fromStdString(text);
}
