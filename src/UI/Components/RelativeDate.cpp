#include "UI/Components/RelativeDate.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <array>
#include <map>
#include <memory>
#include <utility>

namespace RelativeDate {

namespace {

struct Unit {
    qint64 seconds;
    URelativeDateTimeUnit unit;
};

constexpr std::array<Unit, 7> units{{
    {365LL * 86400, UDAT_REL_UNIT_YEAR},
    {30LL * 86400, UDAT_REL_UNIT_MONTH},
    {7LL * 86400, UDAT_REL_UNIT_WEEK},
    {86400, UDAT_REL_UNIT_DAY},
    {3600, UDAT_REL_UNIT_HOUR},
    {60, UDAT_REL_UNIT_MINUTE},
    {1, UDAT_REL_UNIT_SECOND},
}};

// One formatter per locale and style, made at its first use and kept: making one loads the
// locale's data for every unit (megabytes for the first), while the texts are asked for every
// second. Null when ICU cannot make it. Per thread, as ICU formatters are not shared across threads.
const icu::RelativeDateTimeFormatter* formatterFor(const QLocale& locale, Style style)
{
    thread_local std::map<std::pair<QString, Style>, std::unique_ptr<icu::RelativeDateTimeFormatter>> made;
    const std::pair<QString, Style> key{locale.bcp47Name(), style};
    auto found = made.find(key);
    if (found == made.end()) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale icuLocale(key.first.toUtf8().constData());
        const UDateRelativeDateTimeFormatterStyle width =
            style == Style::namedWide ? UDAT_STYLE_LONG : UDAT_STYLE_SHORT;
        auto formatter = std::make_unique<icu::RelativeDateTimeFormatter>(
            icuLocale, nullptr, width, UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status)) {
            formatter.reset();
        }
        found = made.emplace(key, std::move(formatter)).first;
    }
    return found->second.get();
}

} // namespace

QString text(const QDateTime& date, const QDateTime& now, Style style, const QLocale& locale)
{
    // Whole seconds from now to the date: negative in the past.
    const qint64 offset = (date.toMSecsSinceEpoch() - now.toMSecsSinceEpoch()) / 1000;
    const qint64 magnitude = offset < 0 ? -offset : offset;
    Unit chosen = units.back();
    for (const Unit& unit : units) {
        if (magnitude >= unit.seconds) {
            chosen = unit;
            break;
        }
    }
    const double amount = static_cast<double>(offset / chosen.seconds);

    const icu::RelativeDateTimeFormatter* formatter = formatterFor(locale, style);
    if (!formatter)
        return QLocale::system().toString(date, QLocale::ShortFormat);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    if (style == Style::namedWide)
        formatter->format(amount, chosen.unit, out, status);
    else
        formatter->formatNumeric(amount, chosen.unit, out, status);
    if (U_FAILURE(status))
        return QLocale::system().toString(date, QLocale::ShortFormat);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(out.getBuffer()), out.length());
}

} // namespace RelativeDate
