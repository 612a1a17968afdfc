/*
 * Computes popover frames from the anchor fixed at construction: the kept edge's y, the placed
 * left edge and width, and the available area. fit extends the frame away from the anchor by the
 * rounded height, clamped to room, and listHeightLimit caps the list by that same room.
 */
#include "UI/MenuBar/TopAnchor.h"

#include <algorithm>
#include <cmath>

TopAnchor::TopAnchor(const PopoverPlacement::Placement& placement, const QRect& available)
    : m_edge(placement.kept),
      m_anchor(placement.kept == PopoverPlacement::Edge::top ? placement.frame.top()
                                                             : placement.frame.bottom() + 1),
      m_left(placement.frame.left()), m_width(placement.frame.width()), m_available(available)
{
}

std::optional<QRect> TopAnchor::fit(double height, const QRect& frame) const
{
    if (!(height > 0)) {
        return std::nullopt;
    }
    // Here height 120.2 becomes 121, then at most room: for example, a top anchor at y 30 with
    // available bottom 799 gives room 770.
    const int rounded = std::min(int(std::ceil(height)), room());
    const int top = m_edge == PopoverPlacement::Edge::top ? m_anchor : m_anchor - rounded;
    const QRect next(m_left, top, m_width, rounded);
    if (next == frame) {
        return std::nullopt;
    }
    return next;
}

int TopAnchor::listHeightLimit(int chrome) const
{
    return std::max(0, std::min(listLimit, room() - chrome));
}

int TopAnchor::room() const
{
    return m_edge == PopoverPlacement::Edge::top ? m_available.bottom() + 1 - m_anchor : m_anchor - m_available.top();
}
