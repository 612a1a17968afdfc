#pragma once

#include <QColor>
#include <QPalette>

// The full-width capsule of the code card's actions: prominent (accent fill, white text, both as
// Theme::accentFill gives them so the text reads) or quiet (a faint fill of the text colour and a
// hairline).
struct ActionButtonStyle {
    bool prominent = false;

    static constexpr qreal minimumHeight = 30;
    static constexpr qreal horizontalPadding = 10;
    static constexpr qreal iconSpacing = 6;
    static constexpr qreal hairlineWidth = 0.5;
    static constexpr int pressMilliseconds = 150;
    static constexpr int replaceMilliseconds = 200;

    QColor foreground(const QPalette& palette) const;
    // The capsule's fill; prominent buttons fill with the accent's gradient from fillTop to fill.
    QColor fill(const QPalette& palette) const;
    QColor fillTop(const QPalette& palette) const;
    // Transparent for a prominent button: it shows no hairline.
    QColor hairline(const QPalette& palette) const;

    static qreal scale(bool pressed) { return pressed ? 0.97 : 1.0; }
    static qreal opacity(bool pressed) { return pressed ? 0.85 : 1.0; }
};
