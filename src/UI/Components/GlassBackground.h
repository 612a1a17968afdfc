#pragma once

#include <QColor>
#include <QMargins>
#include <QPalette>

// The surface of a floating window (the arrival banner): an opaque rounded panel in the window
// colour with a 10 % hairline. No compositor is assumed: without one the window's shape is cut to
// the panel; only where a compositor runs is the window translucent and the panel casts a shadow.
struct GlassBackground {
    qreal radius = 24;
    qreal shadowRadius = 14;
    qreal shadowY = 6;

    static constexpr qreal hairlineWidth = 0.5;
    static constexpr qreal shadowOpacity = 0.18;

    QColor fill(const QPalette& palette) const;
    QColor hairline(const QPalette& palette) const;
    // Room around the panel for its shadow; none without a compositor.
    QMargins shadowMargins(bool translucent) const;

    // Whether a compositing manager owns _NET_WM_CM_S<screen> on the X display; false off X11.
    static bool compositorRunning();
};
