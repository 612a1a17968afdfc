/*
 * A fixed-size widget that takes no focus and paints the brand tile over its whole rectangle,
 * scaled to `side`.
 */
#include "BrandTileWidget.h"

#include "UI/Components/AccessibleWidgets.h"

#include <QPainter>

BrandTileWidget::BrandTileWidget(QWidget* parent, int side) : QWidget(parent)
{
    AccessibleWidgets::setDecorative(*this);
    setFixedSize(side, side);
    setFocusPolicy(Qt::NoFocus);
}

void BrandTileWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    BrandTile::paint(painter, QRectF(rect()));
}
