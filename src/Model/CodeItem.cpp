#include "CodeItem.h"

#include <VarnoletCore/Text.h>

#include <QLocale>

#include <cmath>

QString CodeItem::legacyDismissKey() const
{
    const QString lowered = QString::fromStdString(VarnoletCore::Text::lowercased(sender.toStdString()));
    // Whole seconds, the fraction cut toward zero (also before 1970).
    const qint64 seconds = received.toMSecsSinceEpoch() / 1000;
    return QStringLiteral("legacy:") + lowered + QLatin1Char('|') + QString::number(seconds);
}

QString CodeItem::origination() const
{
    if (!sender.isEmpty() && sender != service && !sender.contains(QLatin1Char('@'))) {
        return sourceLabel + QStringLiteral(" \u00B7 ") + sender;
    }
    return sourceLabel;
}

QString CodeItem::remaining(const QDateTime& now) const
{
    const qint64 msecs = now.msecsTo(expires);
    const qint64 seconds = msecs <= 0 ? 0 : (msecs + 999) / 1000;
    if (seconds >= 3600) {
        return QString::number(seconds / 3600) + QStringLiteral(" h");
    }
    return QString::asprintf("%d:%02d", int(seconds / 60), int(seconds % 60));
}

QString CodeItem::age(const QDateTime& now) const
{
    const qint64 msecs = received.msecsTo(now);
    if (msecs < 60 * 1000) {
        return QStringLiteral("now");
    }
    if (msecs < 3600 * 1000) {
        return QString::number(msecs / 60000) + QStringLiteral(" min");
    }
    return QLocale().toString(received.toLocalTime().time(), QLocale::ShortFormat);
}
