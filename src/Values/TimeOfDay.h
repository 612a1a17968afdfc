#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// A time of day as every view shows it (a row's or a card's age, the recovery window, the probes):
// hours and minutes, written as the locale writes its short times, in local time.
namespace TimeOfDay {

// The locale's short time format without its seconds: the C and POSIX locales' own short format is
// "HH:mm:ss", every other one already shows hours and minutes alone.
QString shortFormat(const QLocale& locale);

// The moment's local time of day in that format.
QString shortText(const QDateTime& moment, const QLocale& locale = QLocale());

} // namespace TimeOfDay
