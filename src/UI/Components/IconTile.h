#pragma once

#include "UI/Components/Theme.h"

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

// A small tile in a colour's gradient carrying one white symbol: the icon of every settings row.
struct IconTile {
    QString symbol;
    QColor color;

    static constexpr qreal side = 22;
    static constexpr qreal radius = 6;
    static constexpr qreal symbolSize = 12;

    // Paints the tile into the square `box` (side × side).
    void paint(QPainter& painter, const QRectF& box) const;
};
