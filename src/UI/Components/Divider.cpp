/*
 * Draws a one-pixel rule: the constructor fixes the thin side and lets the other side expand, and
 * paintEvent fills the contents rectangle with the primary colour at m_opacity.
 */
#include "Divider.h"

#include "UI/Components/Theme.h"

#include <QPainter>

Divider::Divider(Qt::Orientation orientation, QWidget* parent, qreal opacity) : QWidget(parent), m_opacity(opacity)
{
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(contentsRect(), Theme::withOpacity(Theme::primary(palette()), m_opacity));
}
