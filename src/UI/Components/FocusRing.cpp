/*
 * Strokes the focus ring of custom controls, saving and restoring the painter so its antialiasing
 * and pen do not carry over into the caller's painting. paintCapsule chooses between the accent
 * ring along a capsule's outline and the inset ring in the fill's text colour.
 */
#include "FocusRing.h"

#include "UI/Components/Theme.h"

#include <QPainter>

void FocusRing::paint(QPainter& painter, const QPainterPath& outline, const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(outline, QPen(Theme::withOpacity(Theme::accent(palette), opacity), width));
    painter.restore();
}

void FocusRing::paintOnFill(QPainter& painter, const QRectF& box, const QColor& text)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(capsule(box.adjusted(onFillInset, onFillInset, -onFillInset, -onFillInset)),
                       QPen(Theme::withOpacity(text, onFillOpacity), width));
    painter.restore();
}

void FocusRing::paintCapsule(QPainter& painter, const QRectF& box, const QPalette& palette, bool onAccent,
                             const QColor& text)
{
    if (onAccent) {
        paintOnFill(painter, box, text);
    } else {
        paint(painter, capsule(box), palette);
    }
}

QPainterPath FocusRing::capsule(const QRectF& box)
{
    QPainterPath path;
    // A radius of half the height turns both short ends into full semicircles.
    const qreal radius = box.height() / 2;
    path.addRoundedRect(box, radius, radius);
    return path;
}
