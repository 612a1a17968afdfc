#pragma once

#include <QRectF>

class QPainter;

// The mark in white on a rounded tile of the brand gradient, as the General settings show it.
namespace BrandTile {

inline constexpr qreal side = 22;
inline constexpr qreal radius = 6;
inline constexpr qreal markSide = 13;

// Paints the tile scaled into the square `box`.
void paint(QPainter& painter, const QRectF& box);

} // namespace BrandTile
