#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QLinearGradient>
#include <QRectF>
#include <QString>

#include <array>

// The application's identity: its name, its version text, its two brand colours and the tray icon.
namespace AppBrand {

QString name(); // "Varnolet"
// The short version and the build number, "1.4 (27)".
QString version();
// Amber at the top, pink-red at the bottom.
std::array<QColor, 2> colors();
// The brand gradient over `rect`, from its top edge to its bottom edge.
QLinearGradient gradient(const QRectF& rect);

// The tray icon: the mark in the brand gradient at 16 to 48 pixels, with a lock glyph in its lower
// right corner while the codes are locked and a warning glyph in its upper right corner while a
// source needs attention. It never carries a code: the tray's tool tip does.
QIcon trayIcon(bool lock, bool warning);
// One size of it, at the given device pixel ratio.
QImage trayImage(int size, bool lock, bool warning, qreal pixelRatio = 1.0);

} // namespace AppBrand
