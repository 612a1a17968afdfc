/*
 * Works out the countdown ring's state from the item's received and expires times and the given
 * now: seconds left, lifetime, fraction left, the tint and its colour, the help text, and how far
 * the arc's end moves between two fractions.
 */
#include "ExpiryRing.h"

#include "UI/Components/Theme.h"

#include <QtMath>

qreal ExpiryRing::remainingSeconds() const
{
    return qMax<qreal>(0, now.msecsTo(item.expires) / 1000.0);
}

qreal ExpiryRing::lifetimeSeconds() const
{
    return item.received.msecsTo(item.expires) / 1000.0;
}

qreal ExpiryRing::fraction() const
{
    const qreal lifetime = lifetimeSeconds();
    return lifetime > 0 ? qMin<qreal>(1, remainingSeconds() / lifetime) : 0;
}

ExpiryRing::Tint ExpiryRing::tint() const
{
    // Red once less than a sixth of the lifetime or 30 s is left, whichever is less: a 30 s code
    // turns red in its last 5 s, a 10-minute one in its last 30 s.
    if (remainingSeconds() < qMin<qreal>(lifetimeSeconds() / 6, 30)) {
        return Tint::red;
    }
    if (fraction() <= 0.25) {
        return Tint::orange;
    }
    return Tint::accent;
}

QColor ExpiryRing::color(const QPalette& palette) const
{
    switch (tint()) {
    case Tint::red:
        return Theme::color(Theme::Fixed::red, palette);
    case Tint::orange:
        return Theme::color(Theme::Fixed::orange, palette);
    case Tint::accent:
        break;
    }
    return Theme::accent(palette);
}

QString ExpiryRing::helpText() const
{
    if (remainingSeconds() <= 0) {
        return QStringLiteral("Expired");
    }
    return QStringLiteral("Expires in ") + item.remaining(now);
}

qreal ExpiryRing::travel(qreal from, qreal to, qreal devicePixelRatio) const
{
    const qreal diameter = size - lineWidth();
    return qAbs(to - from) * M_PI * diameter * devicePixelRatio;
}
