#pragma once

#include "UI/MenuBar/PopoverPlacement.h"

#include <QRect>

#include <optional>

// Keeps the popover's edge nearest the panel where it opened while the content grows and shrinks:
// under a top panel the window extends downward, above a bottom panel upward. Heights are rounded up
// to whole pixels; the window never leaves the available area. Its left edge and width stay the
// placed ones too, whatever the window's frame reads meanwhile: while a window manager frames a
// window it has just mapped, the window's position reads as the frame's inside (0, 0) for a moment,
// and a fit that kept that x would ask for it, the window manager obliging. Pure.
class TopAnchor {
public:
    // The list's most height (it scrolls beyond).
    static constexpr int listLimit = 540;

    // Takes the placed frame's kept edge as the anchor.
    TopAnchor(const PopoverPlacement::Placement& placement, const QRect& available);

    // The frame for a content of `height` given the window's current frame; nothing when the frame
    // is right already (or the height is not positive).
    std::optional<QRect> fit(double height, const QRect& frame) const;

    // The list's limit in a window whose other parts take `chrome` pixels: 540, less what would
    // push the window out of the available area, so the footer stays reachable.
    int listHeightLimit(int chrome) const;

    PopoverPlacement::Edge edge() const { return m_edge; }

private:
    // From the kept edge to the far side of the available area.
    int room() const;

    PopoverPlacement::Edge m_edge;
    int m_anchor; // the kept edge's y: the top row, or one past the bottom row
    int m_left;
    int m_width;
    QRect m_available;
};
