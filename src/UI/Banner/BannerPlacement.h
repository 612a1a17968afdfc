#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

// Where the arrival banner goes: the top-right corner of the screen under the pointer, else of the
// primary screen, else nowhere. The window's right edge is flush with that screen's available area
// (the part no panel covers) and its top edge 2 px above it.
struct BannerPlacement {
    struct Screen {
        QRect geometry;
        QRect available;
    };

    static constexpr int aboveTop = 2;
    static constexpr int slide = 24; // the slide in from the right and out to it

    // `primary` indexes `screens`; absent when there is none.
    static std::optional<QPoint> origin(const std::vector<Screen>& screens, std::optional<std::size_t> primary,
                                        const QPoint& pointer, const QSize& size);
    // The same over the application's screens and the pointer's place now.
    static std::optional<QPoint> origin(const QSize& size);
};
