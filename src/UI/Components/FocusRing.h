#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPalette>
#include <QRectF>

class QPainter;

// The keyboard-focus mark of the application's own controls: a ring of the accent along the
// control's outline. A control filled with the accent would hide that ring, so there the ring is
// drawn just inside the outline in the fill's own text colour, which reads on the fill.
struct FocusRing {
    static constexpr qreal width = 1.5;
    static constexpr qreal opacity = 0.6;
    static constexpr qreal onFillOpacity = 0.9;
    // From the outline to the middle of the ring drawn on an accent fill.
    static constexpr qreal onFillInset = 2.5;

    // Along `outline`.
    static void paint(QPainter& painter, const QPainterPath& outline, const QPalette& palette);
    // Inside a capsule (round ends) of `box` filled with the accent, in `text`.
    static void paintOnFill(QPainter& painter, const QRectF& box, const QColor& text);
    // The ring a capsule of `box` takes: along it, or inside it in `text` when `onAccent`.
    static void paintCapsule(QPainter& painter, const QRectF& box, const QPalette& palette, bool onAccent,
                             const QColor& text);

    static QPainterPath capsule(const QRectF& box);
};
