/*
 * Paints the rounded gradient tile with the white mark centred on it, every dimension scaled from
 * the tile's reference side.
 */
#include "BrandTile.h"

#include "UI/Components/AppBrand.h"
#include "UI/Components/VarnoletMark.h"

#include <QPainter>

namespace BrandTile {

void paint(QPainter& painter, const QRectF& box)
{
    // The scale comes from the width alone, so `box` must be square; a 44-wide box gives 2, a
    // corner radius of 12 and a 26-wide mark.
    const qreal scale = box.width() / side;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(box, radius * scale, radius * scale);
    painter.fillPath(tile, AppBrand::gradient(box));
    const qreal mark = markSide * scale;
    const QRectF markBox(box.center() - QPointF(mark / 2, mark / 2), QSizeF(mark, mark));
    painter.fillPath(VarnoletMark::path(markBox), Qt::white);
    painter.restore();
}

} // namespace BrandTile
