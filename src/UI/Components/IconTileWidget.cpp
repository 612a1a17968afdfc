/*
 * Shows one IconTile at its fixed side and lets clicks through to whatever lies beneath; setTile
 * repaints only when the symbol or colour really changes.
 */
#include "IconTileWidget.h"

#include <QPainter>

IconTileWidget::IconTileWidget(IconTile tile, QWidget* parent) : QWidget(parent), m_tile(std::move(tile))
{
    setFixedSize(int(IconTile::side), int(IconTile::side));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconTileWidget::setTile(IconTile tile)
{
    if (tile.symbol == m_tile.symbol && tile.color == m_tile.color) {
        return;
    }
    m_tile = std::move(tile);
    update();
}

void IconTileWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_tile.paint(painter, QRectF(rect()));
}
