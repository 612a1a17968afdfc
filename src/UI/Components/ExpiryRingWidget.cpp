#include "ExpiryRingWidget.h"

#include "UI/Components/AccessibleExpiryRing.h"
#include "UI/Components/AccessibleFactory.h"
#include "UI/Components/Motion.h"
#include "UI/Components/Theme.h"

#include <QAccessible>
#include <QPainter>
#include <QTimer>

namespace {

// A frame of a 60 Hz display: no sweep samples faster.
constexpr int frameMilliseconds = 16;

} // namespace

ExpiryRingWidget::ExpiryRingWidget(ExpiryRing ring, QWidget* parent)
    : QWidget(parent), m_ring(std::move(ring)), m_shown(m_ring.fraction()), m_sweep(new QTimer(this))
{
    AccessibleFactory::install<ExpiryRingWidget, AccessibleExpiryRing>();
    setFixedSize(sizeHint());
    m_sweep->setTimerType(Qt::PreciseTimer);
    connect(m_sweep, &QTimer::timeout, this, &ExpiryRingWidget::step);
    setToolTip(m_ring.helpText());
}

void ExpiryRingWidget::setRing(ExpiryRing ring)
{
    const qreal target = ring.fraction();
    const bool resized = ring.size != m_ring.size;
    m_ring = std::move(ring);
    if (resized) {
        setFixedSize(sizeHint());
        update();
    }
    // A tick mostly leaves the words as they were; an unchanged tool tip is not sent again.
    if (const QString help = m_ring.helpText(); help != toolTip()) {
        setToolTip(help);
        // The words are the ring's accessible name too.
        QAccessibleEvent named(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
    }
    m_sweep->stop();
    const qreal travel = m_ring.travel(m_shown, target, devicePixelRatioF());
    // A sweep whose whole way is too short to show is no sweep: the arc takes its place at once,
    // and is repainted once the moves add up.
    if (Motion::enabled() && isVisible() && ExpiryRing::sweeps(m_shown, target) &&
        travel >= ExpiryRing::visibleTravel) {
        m_from = m_shown;
        m_to = target;
        m_sweepClock.start();
        const qreal steps = travel / ExpiryRing::visibleTravel;
        m_sweep->start(qMax(frameMilliseconds, int(ExpiryRing::sweepMilliseconds / steps)));
    } else {
        m_shown = target;
    }
    repaintIfMoved();
}

bool ExpiryRingWidget::isSweeping() const
{
    return m_sweep->isActive();
}

int ExpiryRingWidget::sweepStep() const
{
    return m_sweep->interval();
}

void ExpiryRingWidget::step()
{
    const qreal progress = qMin<qreal>(1, qreal(m_sweepClock.elapsed()) / ExpiryRing::sweepMilliseconds);
    m_shown = m_from + (m_to - m_from) * progress;
    if (progress >= 1) {
        m_sweep->stop();
    }
    repaintIfMoved();
}

void ExpiryRingWidget::repaintIfMoved()
{
    const bool emptied = (m_shown <= 0) != (m_drawn <= 0);
    if (m_drawn < 0 || emptied || m_ring.color(palette()).rgba() != m_drawnColor ||
        m_ring.travel(m_drawn, m_shown, devicePixelRatioF()) >= ExpiryRing::visibleTravel) {
        update();
    }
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
    const QColor color = m_ring.color(palette());
    m_drawn = m_shown;
    m_drawnColor = color.rgba();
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
    QPen arc(color, line);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt's angles run counter-clockwise from three o'clock in sixteenths of a degree.
    painter.drawArc(circle, 90 * 16, -qRound(m_shown * 360 * 16));
}
