#pragma once

#include <QRectF>

class QPainter;

// The mark in the brand gradient beside the application's name, in the headline font.
namespace BrandHeading {

inline constexpr qreal markSide = 18;
inline constexpr qreal spacing = 8;

void paintMark(QPainter& painter, const QRectF& box);

} // namespace BrandHeading
