#include "BrandTileWidget.h"

#include <QPainter>

BrandTileWidget::BrandTileWidget(QWidget* parent, int side) : QWidget(parent)
{
    setFixedSize(side, side);
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

void BrandTileWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    BrandTile::paint(painter, QRectF(rect()));
}
