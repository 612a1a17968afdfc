/*
 * Works out the popover's frame from its size, the tray icon (or the pointer) and the screen.
 * sideOf finds which edge holds the panel, place sets the frame beside the anchor on that side, a
 * gap away, and clampInto keeps it inside the available area. Only a bottom panel keeps the bottom
 * edge.
 */
#include "UI/MenuBar/PopoverPlacement.h"

#include <algorithm>

namespace PopoverPlacement {

namespace {

enum class Side { top, bottom, left, right };

// The panel's side: where the available area leaves room next to the point, else the screen edge
// nearest to it.
Side sideOf(const QPoint& point, const Screen& screen)
{
    const QRect& area = screen.available;
    // A point outside the available area lies on a panel, so that side is the panel's.
    if (point.y() < area.top()) {
        return Side::top;
    }
    if (point.y() > area.bottom()) {
        return Side::bottom;
    }
    if (point.x() < area.left()) {
        return Side::left;
    }
    if (point.x() > area.right()) {
        return Side::right;
    }
    // A point inside the available area falls back to the nearest screen edge; ties go top,
    // bottom, left, right.
    const QRect& whole = screen.geometry;
    const int top = point.y() - whole.top();
    const int bottom = whole.bottom() - point.y();
    const int left = point.x() - whole.left();
    const int right = whole.right() - point.x();
    const int nearest = std::min({top, bottom, left, right});
    if (nearest == top) {
        return Side::top;
    }
    if (nearest == bottom) {
        return Side::bottom;
    }
    return nearest == left ? Side::left : Side::right;
}

// Example: start 1900, length 380 in an area 0..1920 gives min(1900, 1540) = 1540, so the frame
// ends at the area's right.
int clampInto(int start, int length, int areaStart, int areaLength)
{
    // A popover larger than the area keeps its start edge inside.
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

} // namespace

Placement place(const QSize& size, const std::optional<QRect>& icon, const QPoint& pointer, bool hasTray,
                const Screen& screen)
{
    const QRect& area = screen.available;
    if (!hasTray) {
        // QRect::right() is inclusive, hence the +1: a 1920-wide area with width 380 starts at
        // 1540.
        return {QRect(QPoint(area.right() + 1 - size.width(), area.top()), size), Edge::top};
    }
    // An absent or empty icon becomes a 1×1 anchor at the pointer.
    const QRect anchor = icon && !icon->isEmpty() ? *icon : QRect(pointer, QSize(1, 1));
    const QPoint centre = anchor.center();
    QPoint origin;
    Edge kept = Edge::top;
    switch (sideOf(centre, screen)) {
    case Side::top:
        origin = {centre.x() - size.width() / 2, std::max(anchor.bottom() + 1 + gap, area.top())};
        break;
    case Side::bottom:
        // The frame ends a gap above the icon and never below the area.
        origin = {centre.x() - size.width() / 2, std::min(anchor.top() - gap, area.bottom() + 1) - size.height()};
        kept = Edge::bottom;
        break;
    case Side::left:
        origin = {std::max(anchor.right() + 1 + gap, area.left()), anchor.top()};
        break;
    case Side::right:
        origin = {std::min(anchor.left() - gap, area.right() + 1) - size.width(), anchor.top()};
        break;
    }
    origin.setX(clampInto(origin.x(), size.width(), area.left(), area.width()));
    origin.setY(clampInto(origin.y(), size.height(), area.top(), area.height()));
    return {QRect(origin, size), kept};
}

} // namespace PopoverPlacement
