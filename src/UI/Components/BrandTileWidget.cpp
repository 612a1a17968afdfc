#include "BrandTileWidget.h"

#include "UI/Components/BrandTile.h"

#include <QPainter>

BrandTileWidget::BrandTileWidget(QWidget* parent) : QWidget(parent)
{
    setFixedSize(int(BrandTile::side), int(BrandTile::side));
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

void BrandTileWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    BrandTile::paint(painter, QRectF(rect()));
}
