#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// A date relative to now in words, through ICU's relative formatter. ICU formats an amount of one
// unit but does not choose the unit, so the largest unit with a non-zero whole amount of the
// elapsed time is taken (years of 365 days, months of 30, weeks, days, hours, minutes, seconds).
namespace RelativeDate {

enum class Style {
    namedWide,    // "yesterday", "2 hours ago", "in 3 days"
    numericShort, // "2 min. ago", "1 day ago", "in 5 sec."
};

QString text(const QDateTime& date, const QDateTime& now, Style style, const QLocale& locale = QLocale());

} // namespace RelativeDate
