#pragma once

#include <QPainterPath>
#include <QRectF>

// The application's mark: a six-armed asterisk of three round-ended bars, as wide across as the
// smaller side of the rectangle, centred in it. The only shape the interface paints by hand.
namespace VarnoletMark {

// The bars overlap at the centre; the path fills with non-zero winding so the overlap stays filled.
QPainterPath path(const QRectF& rect);

// Half the width of a bar (also its end radius) for a mark `side` across.
inline qreal halfBarWidth(qreal side)
{
    return 84.0 * side / 608.0;
}

} // namespace VarnoletMark
