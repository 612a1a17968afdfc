#pragma once

#include "Values/CodeItem.h"

#include <QColor>
#include <QDateTime>
#include <QPalette>

// A small circular countdown of an item's validity: a faint track and an arc from twelve o'clock,
// clockwise, for the part of the lifetime left; accent, orange in the last quarter, red in the last
// sixth (at most the last 30 s).
struct ExpiryRing {
    CodeItem item;
    QDateTime now;
    qreal size = 22;

    enum class Tint { accent, orange, red };

    static constexpr qreal trackOpacity = 0.18;
    static constexpr int sweepMilliseconds = 1000;

    qreal remainingSeconds() const; // never below 0
    qreal lifetimeSeconds() const;  // expires − received; 0 or less for a broken item
    qreal fraction() const;         // 0 ... 1
    Tint tint() const;
    QColor color(const QPalette& palette) const;
    qreal lineWidth() const { return qMax(0.14 * size, 2.0); }
    // "Expires in 4:59", "Expires in 1 h", or "Expired".
    QString helpText() const;

    // A change of fraction sweeps over a second, except a jump to an almost full ring (a new period
    // of a vault code), drawn at once.
    static bool sweeps(qreal from, qreal to) { return to <= 0.95 && from != to; }

    // How far, in device pixels, the arc's end travels from one fraction to another: along the
    // circle the stroke runs on, `devicePixelRatio` device pixels to a point.
    qreal travel(qreal from, qreal to, qreal devicePixelRatio) const;
    // Antialiasing shows a move of about half a device pixel: a smaller one is not worth a repaint.
    static constexpr qreal visibleTravel = 0.5;
};
