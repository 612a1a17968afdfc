/*
 * Shows a GlyphButton as a fixed round button of GlyphButton::side pixels. A change of the hover
 * flag triggers a repaint through its change callback, a click runs the button's action, and the
 * help text serves as both the tool tip and the accessible name. Painting lays down the hover
 * circle first, then the focus ring, then the symbol.
 */
#include "GlyphButtonWidget.h"

#include "UI/Components/FocusRing.h"
#include "UI/Components/Plain.h"
#include "UI/Components/Symbols.h"
#include "UI/Components/Theme.h"

#include <QPainter>
#include <QPainterPath>

GlyphButtonWidget::GlyphButtonWidget(GlyphButton button, QWidget* parent)
    : QAbstractButton(parent), m_button(std::move(button))
{
    setFixedSize(sizeHint());
    // Tab focus only, so a mouse click does not move focus to the button.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    Plain::updateToolTip(*this, m_button.help());
    setAccessibleName(m_button.help());
    m_button.hovering().onChange([this] { update(); });
    connect(this, &QAbstractButton::clicked, this, [this] { m_button.trigger(); });
}

void GlyphButtonWidget::setSymbol(const QString& symbol, const QString& help)
{
    // An unchanged symbol and help text skip the tool-tip, accessibility and repaint work.
    if (symbol == m_button.symbol() && help == m_button.help()) {
        return;
    }
    m_button.setSymbol(symbol, help);
    Plain::updateToolTip(*this, help);
    setAccessibleName(help);
    update();
}

QSize GlyphButtonWidget::sizeHint() const
{
    return QSize(int(GlyphButton::side), int(GlyphButton::side));
}

bool GlyphButtonWidget::hitButton(const QPoint& position) const
{
    // Only presses inside the inscribed circle count, so the square's corners are not part of the
    // button.
    const QPointF d = QPointF(position) - QRectF(rect()).center();
    const qreal r = GlyphButton::side / 2;
    return d.x() * d.x() + d.y() * d.y() <= r * r;
}

void GlyphButtonWidget::enterEvent(QEnterEvent* event)
{
    m_button.hovering().set(true);
    QAbstractButton::enterEvent(event);
}

void GlyphButtonWidget::leaveEvent(QEvent* event)
{
    m_button.hovering().set(false);
    QAbstractButton::leaveEvent(event);
}

void GlyphButtonWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, GlyphButton::side, GlyphButton::side);
    const qreal circle = m_button.circleOpacity();
    if (circle > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withOpacity(Theme::primary(palette()), circle));
        painter.drawEllipse(box);
    }
    if (hasFocus()) {
        QPainterPath ring;
        // Inset by 1 so that the 1.5-wide ring, centred on this path, stays inside the widget's
        // edge.
        ring.addEllipse(box.adjusted(1, 1, -1, -1));
        FocusRing::paint(painter, ring, palette());
    }
    Symbols::paint(painter, box, m_button.symbol(), Theme::secondary(palette()), GlyphButton::symbolSize,
                   QFont::Medium);
}
