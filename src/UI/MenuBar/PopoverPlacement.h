#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Where the popover opens: centred under the tray icon for a panel at the top of the screen, above it
// for a panel at the bottom, beside it for a panel at the left or right, always inside the screen's
// available area. A tray that gives no icon geometry (StatusNotifierItem) is stood in for by the
// pointer; with no tray at all the popover opens at the top right of the screen. The edge nearest the
// panel is the one that stays put while the popover's height follows its content (TopAnchor).
// Pure; screen coordinates with y growing downward.
namespace PopoverPlacement {

enum class Edge { top, bottom };

struct Screen {
    QRect geometry;  // the whole screen
    QRect available; // without the panels
};

struct Placement {
    QRect frame;
    Edge kept = Edge::top;
    bool operator==(const Placement&) const = default;
};

inline constexpr int gap = 4; // between the icon and the popover

// `icon`: the tray icon's geometry, absent or empty when the tray gives none; `hasTray`: whether a
// tray host exists at all.
Placement place(const QSize& size, const std::optional<QRect>& icon, const QPoint& pointer, bool hasTray,
                const Screen& screen);

} // namespace PopoverPlacement
