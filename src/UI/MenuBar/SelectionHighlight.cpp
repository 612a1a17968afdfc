/*
 * Paints a rounded accent rectangle behind the row passed to follow and moves it between rows.
 * follow either starts a QVariantAnimation or calls snap, which jumps straight to the row. The
 * animation's 0-to-1 value becomes spring progress fed to place, and when it finishes, snap
 * settles the panel exactly on the target. An event filter on the current row snaps the panel
 * again when that row moves, resizes, shows or hides while no travel is running.
 */
#include "SelectionHighlight.h"

#include "UI/Components/Motion.h"
#include "UI/Components/Spring.h"
#include "UI/Components/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace {

constexpr qreal radius = 10;
constexpr qreal opacity = 0.14;

// A single Spring is shared by every highlight, built on first use from the class's response and
// damping.
const Spring& spring()
{
    static const Spring made(SelectionHighlight::response, SelectionHighlight::damping);
    return made;
}

QRect mix(const QRect& from, const QRect& to, double t)
{
    // Each coordinate is mixed linearly and rounded to the nearest pixel: left 0 to left 100 at t
    // = 0.25 gives 25. A t outside 0 to 1 extrapolates.
    const auto at = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QRect(QPoint(at(from.left(), to.left()), at(from.top(), to.top())),
                 QSize(at(from.width(), to.width()), at(from.height(), to.height())));
}

} // namespace

SelectionHighlight::SelectionHighlight(QWidget* list) : QWidget(list), m_travel(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    // The duration is the spring's settling time in milliseconds, rounded up; each tick turns the
    // 0-to-1 value back into seconds for the spring.
    m_travel->setDuration(int(std::ceil(spring().settlingSeconds() * 1000)));
    m_travel->setStartValue(0.0);
    m_travel->setEndValue(1.0);
    connect(m_travel, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        place(spring().progress(value.toDouble() * m_travel->duration() / 1000.0));
    });
    connect(m_travel, &QVariantAnimation::finished, this, [this] { snap(); });
}

void SelectionHighlight::follow(QWidget* row)
{
    if (row && row == m_row) {
        return;
    }
    if (m_row) {
        m_row->removeEventFilter(this);
    }
    // The panel travels only when motion is on and the panel, the old row and the new row are all
    // visible; otherwise it snaps or hides.
    const bool travels = Motion::enabled() && m_row && isVisible() && row && row->isVisible();
    m_row = row;
    m_travel->stop();
    if (!m_row) {
        hide();
        return;
    }
    m_row->installEventFilter(this);
    if (travels) {
        // Starting from the current geometry lets an interrupted travel continue from where the
        // panel stands.
        m_from = geometry();
        m_travel->start();
    } else {
        snap();
    }
}

bool SelectionHighlight::moving() const
{
    return m_travel->state() == QAbstractAnimation::Running;
}

QRect SelectionHighlight::target() const
{
    return m_row ? m_row->geometry().marginsRemoved(m_row->contentsMargins()) : QRect();
}

bool SelectionHighlight::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_row) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            // The row moved under the panel: a running travel heads for the new place on its own,
            // a resting panel goes with the row.
            if (!moving()) {
                snap();
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SelectionHighlight::place(double progress)
{
    setGeometry(mix(m_from, target(), progress));
}

void SelectionHighlight::snap()
{
    if (!m_row || !m_row->isVisible()) {
        hide();
        return;
    }
    setGeometry(target());
    // lower keeps the panel beneath its sibling rows in the list.
    lower();
    show();
}

void SelectionHighlight::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, Theme::withOpacity(Theme::accent(palette()), opacity));
}
