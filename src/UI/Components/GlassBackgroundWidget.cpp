/*
 * Paints a rounded panel with a hairline inside its margins and hosts one content widget laid out
 * within those margins. The compositor check is made once, at construction. When a compositor
 * runs, the widget is translucent and paints a stepped shadow in the margins. Otherwise it masks
 * itself to the panel's rounded shape, cut again on every resize and margin change because the
 * mask depends on panelRect.
 */
#include "GlassBackgroundWidget.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

GlassBackgroundWidget::GlassBackgroundWidget(GlassBackground glass, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_glass(glass), m_translucent(GlassBackground::compositorRunning()),
      m_margins(m_glass.shadowMargins(m_translucent)), m_content(new QWidget(this))
{
    if (m_translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    auto* layout = new QVBoxLayout(this);
    // The layout's margins are the panel margins, so the content lies over the panel.
    layout->setContentsMargins(m_margins);
    layout->setSpacing(0);
    layout->addWidget(m_content);
}

QRectF GlassBackgroundWidget::panelRect() const
{
    return QRectF(rect()).marginsRemoved(m_margins.toMarginsF());
}

void GlassBackgroundWidget::setPanelMargins(QMargins margins)
{
    m_margins = margins;
    layout()->setContentsMargins(m_margins);
    if (!m_translucent) {
        cutShape();
    }
    update();
}

void GlassBackgroundWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_translucent) {
        cutShape();
    }
}

void GlassBackgroundWidget::cutShape()
{
    QPainterPath panel;
    panel.addRoundedRect(panelRect(), m_glass.radius, m_glass.radius);
    // A QRegion mask has no antialiasing, so the cut edge is hard.
    setMask(QRegion(panel.toFillPolygon().toPolygon()));
}

void GlassBackgroundWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = panelRect();
    if (m_translucent) {
        // A soft shadow: rings of falling opacity out to the shadow's radius, offset downwards.
        const int steps = qMax(1, qRound(m_glass.shadowRadius));
        for (int i = steps; i > 0; --i) {
            const qreal spread = i;
            // Outer rings, drawn first, are the faintest: with 14 steps the ring at spread 14 gets
            // about 0.0017 and the innermost about 0.024, and the overlapping fills add up nearest
            // the panel.
            const qreal opacity = GlassBackground::shadowOpacity * (1.0 - qreal(i) / (steps + 1)) / steps * 2;
            QPainterPath ring;
            ring.addRoundedRect(
                panel.adjusted(-spread, -spread, spread, spread).translated(0, m_glass.shadowY),
                m_glass.radius + spread, m_glass.radius + spread);
            painter.fillPath(ring, QColor(0, 0, 0, qRound(255 * opacity)));
        }
    }
    QPainterPath shape;
    shape.addRoundedRect(panel, m_glass.radius, m_glass.radius);
    painter.fillPath(shape, m_glass.fill(palette()));
    // At least one device pixel: half a pixel on a screen of scale 1 comes out as a line of half the
    // opacity, which hardly shows against a light window behind.
    const qreal line = qMax(GlassBackground::hairlineWidth, 1.0 / devicePixelRatioF());
    const qreal inset = line / 2;
    QPainterPath stroke;
    // The stroke lies half its width inside the panel edge, its radius reduced to match, so the
    // whole line falls within the filled shape.
    stroke.addRoundedRect(panel.adjusted(inset, inset, -inset, -inset), m_glass.radius - inset,
                          m_glass.radius - inset);
    painter.strokePath(stroke, QPen(m_glass.hairline(palette()), line));
}
