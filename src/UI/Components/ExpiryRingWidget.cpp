#include "ExpiryRingWidget.h"

#include "UI/Components/Motion.h"
#include "UI/Components/Theme.h"

#include <QPainter>
#include <QVariantAnimation>

ExpiryRingWidget::ExpiryRingWidget(ExpiryRing ring, QWidget* parent)
    : QWidget(parent), m_ring(std::move(ring)), m_shown(m_ring.fraction()),
      m_sweep(new QVariantAnimation(this))
{
    setFixedSize(sizeHint());
    m_sweep->setDuration(ExpiryRing::sweepMilliseconds);
    m_sweep->setEasingCurve(QEasingCurve::Linear);
    connect(m_sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shown = value.toReal();
        update();
    });
    setToolTip(m_ring.helpText());
}

void ExpiryRingWidget::setRing(ExpiryRing ring)
{
    const qreal target = ring.fraction();
    const bool resized = ring.size != m_ring.size;
    m_ring = std::move(ring);
    if (resized) {
        setFixedSize(sizeHint());
    }
    // A tick mostly leaves the words as they were; an unchanged tool tip is not sent again.
    if (const QString help = m_ring.helpText(); help != toolTip()) {
        setToolTip(help);
    }
    m_sweep->stop();
    if (Motion::enabled() && isVisible() && ExpiryRing::sweeps(m_shown, target)) {
        m_sweep->setStartValue(m_shown);
        m_sweep->setEndValue(target);
        m_sweep->start();
    } else {
        m_shown = target;
    }
    update();
}

QSize ExpiryRingWidget::sizeHint() const
{
    const int side = qCeil(m_ring.size);
    return QSize(side, side);
}

void ExpiryRingWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal line = m_ring.lineWidth();
    const QRectF circle =
        QRectF(0, 0, m_ring.size, m_ring.size).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    QPen track(Theme::withOpacity(Theme::primary(palette()), ExpiryRing::trackOpacity), line);
    track.setCapStyle(Qt::FlatCap);
    painter.setPen(track);
    painter.drawEllipse(circle);
    if (m_shown <= 0) {
        return;
    }
    QPen arc(m_ring.color(palette()), line);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt's angles run counter-clockwise from three o'clock in sixteenths of a degree.
    painter.drawArc(circle, 90 * 16, -qRound(m_shown * 360 * 16));
}
