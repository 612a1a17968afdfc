/*
 * Formats one health record as three label and value lines plus an optional retry countdown.
 * Everything is measured against the fixed `now` given at construction, so building a new object
 * on each tick gives updated text.
 */
#include "UI/Settings/SourceHealthDetails.h"

#include "UI/Components/RelativeDate.h"

#include <cmath>
#include <utility>

QString SourceHealthDetails::Text::retryingIn(qint64 seconds)
{
    return QStringLiteral("Retrying in %1s").arg(seconds);
}

SourceHealthDetails::SourceHealthDetails(SourceHealth health, QDateTime now, QLocale locale)
    : m_health(std::move(health)), m_now(std::move(now)), m_locale(std::move(locale))
{
}

std::vector<SourceHealthDetails::Line> SourceHealthDetails::lines() const
{
    return {
        {Text::lastChecked(), relative(m_health.lastChecked)},
        {Text::lastMessage(), relative(m_health.lastMessage)},
        {Text::lastCode(), relative(m_health.lastCode)},
    };
}

std::optional<QString> SourceHealthDetails::retry() const
{
    if (!m_health.retryAt)
        return std::nullopt;
    // msecsTo is positive while retryAt lies after now. For example, 2.3 s ahead rounds up to 3
    // and reads "Retrying in 3s"; a retry time already past gives a negative number, which is
    // clamped to 0.
    const double seconds = static_cast<double>(m_now.msecsTo(*m_health.retryAt)) / 1000.0;
    const auto rounded = static_cast<qint64>(std::ceil(seconds));
    return Text::retryingIn(rounded < 0 ? 0 : rounded);
}

QString SourceHealthDetails::relative(const std::optional<QDateTime>& date) const
{
    if (!date)
        return Text::notYet();
    // A date that cannot be placed in time (a message's unreadable date) says nothing rather than
    // decades ago.
    if (!date->isValid())
        return {};
    // The difference is negative when the date is after now, so future dates also read "just now".
    // A date 999 ms back is "just now"; one 1000 ms back goes to RelativeDate.
    if (date->msecsTo(m_now) < 1000)
        return Text::justNow();
    return RelativeDate::text(*date, m_now, RelativeDate::Style::numericShort, m_locale);
}
