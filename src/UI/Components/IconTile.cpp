/*
 * Fills the rounded square `box` with the colour's top-to-bottom gradient, then draws the white
 * symbol over it at symbolSize.
 */
#include "IconTile.h"

#include "UI/Components/Symbols.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

void IconTile::paint(QPainter& painter, const QRectF& box) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, Theme::gradientTop(color));
    gradient.setColorAt(1, Theme::gradientBottom(color));
    QPainterPath tile;
    tile.addRoundedRect(box, radius, radius);
    painter.fillPath(tile, gradient);
    // Restoring first gives Symbols::paint the caller's painter state, not this tile's
    // antialiasing.
    painter.restore();
    Symbols::paint(painter, box, symbol, Qt::white, symbolSize, QFont::DemiBold);
}
