/*
 * Shows one ServiceIcon in a widget exactly as large as the icon's bounds, with the tile shifted
 * so every overhang lands inside the widget.
 */
#include "ServiceIconWidget.h"

#include <QPainter>

#include <cmath>

ServiceIconWidget::ServiceIconWidget(ServiceIcon icon, IconStore& store, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon))
{
    connect(&store, &IconStore::iconsChanged, this, qOverload<>(&QWidget::update));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

void ServiceIconWidget::setIcon(ServiceIcon icon)
{
    m_icon = std::move(icon);
    setFixedSize(sizeHint());
    update();
}

QPointF ServiceIconWidget::tileOrigin() const
{
    // Bounds are in tile coordinates, so a top-left of (-2.5, -3) puts the tile at (2.5, 3).
    return -m_icon.bounds().topLeft();
}

QSize ServiceIconWidget::sizeHint() const
{
    const QRectF bounds = m_icon.bounds();
    // Rounded up so no fractional edge is clipped.
    return QSize(int(std::ceil(bounds.width())), int(std::ceil(bounds.height())));
}

void ServiceIconWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_icon.paint(painter, tileOrigin(), palette());
}
