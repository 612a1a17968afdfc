/*
 * Picks a screen for the banner and returns the window's top-left corner on it; the second
 * overload gathers Qt's screens and the cursor position and hands them to the first.
 */
#include "BannerPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

std::optional<QPoint> BannerPlacement::origin(const std::vector<Screen>& screens,
                                              std::optional<std::size_t> primary, const QPoint& pointer,
                                              const QSize& size)
{
    const Screen* chosen = nullptr;
    // The first screen whose full geometry, not its available area, holds the pointer wins.
    for (const Screen& screen : screens) {
        if (screen.geometry.contains(pointer)) {
            chosen = &screen;
            break;
        }
    }
    // A primary index past the end counts as none.
    if (!chosen && primary && *primary < screens.size()) {
        chosen = &screens[*primary];
    }
    if (!chosen) {
        return std::nullopt;
    }
    const QRect& area = chosen->available;
    // For example, an available area at x 0, width 1920, y 32 and a window 380 wide give (1540,
    // 30).
    return QPoint(area.x() + area.width() - size.width(), area.y() - aboveTop);
}

std::optional<QPoint> BannerPlacement::origin(const QSize& size)
{
    std::vector<Screen> screens;
    std::optional<std::size_t> primary;
    const QScreen* primaryScreen = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen == primaryScreen) {
            primary = screens.size();
        }
        screens.push_back({screen->geometry(), screen->availableGeometry()});
    }
    return origin(screens, primary, QCursor::pos(), size);
}
