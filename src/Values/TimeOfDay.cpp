/*
 * Builds a locale's short time format with the seconds removed, then formats a moment's local time
 * with it.
 */
#include "Values/TimeOfDay.h"

namespace TimeOfDay {

QString shortFormat(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // A quote toggles literal text and is kept itself, so an 's' inside quotes stays as
        // written.
        if (c == u'\'') {
            quoted = !quoted;
        } else if (!quoted && c == u's') {
            // The seconds go with the separator before them (":ss", ".ss").
            while (!out.isEmpty() && !out.back().isLetter() && out.back() != u'\'') {
                out.chop(1);
            }
            while (i + 1 < format.size() && format.at(i + 1) == u's') {
                ++i;
            }
            continue;
        }
        out.append(c);
    }
    return out;
}

QString shortText(const QDateTime& moment, const QLocale& locale)
{
    return locale.toString(moment.toLocalTime().time(), shortFormat(locale));
}

} // namespace TimeOfDay
