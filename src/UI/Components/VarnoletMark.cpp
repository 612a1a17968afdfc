/*
 * Draws the mark by placing one rounded bar, centred on the origin, at 0, 60 and -60 degrees about
 * the rectangle's centre.
 */
#include "VarnoletMark.h"

#include <QTransform>

namespace VarnoletMark {

QPainterPath path(const QRectF& rect)
{
    QPainterPath mark;
    mark.setFillRule(Qt::WindingFill);
    if (rect.isEmpty()) {
        return mark;
    }
    const qreal side = qMin(rect.width(), rect.height());
    const qreal k = halfBarWidth(side);
    QPainterPath bar;
    // For a side of 608, k is 84, so each bar is 168 wide and 608 long.
    bar.addRoundedRect(QRectF(-k, -side / 2, 2 * k, side), k, k);
    for (const qreal degrees : {0.0, 60.0, -60.0}) {
        QTransform transform;
        transform.translate(rect.center().x(), rect.center().y());
        transform.rotate(degrees);
        mark.addPath(transform.map(bar));
    }
    return mark;
}

} // namespace VarnoletMark
