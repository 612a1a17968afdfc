/*
 * Paints an ActionButton as a capsule and animates two values: m_press, which drives scale and
 * opacity, and m_replace, which cross-fades the old symbol into the new one. The pressed and
 * released signals start the press animation from wherever m_press stands; setButton starts the
 * replace animation only when the symbol changes. Both animations store their value and repaint,
 * and when Motion::enabled() is false the values jump straight to their targets. sizeHint and
 * paintEvent share one layout: padding on both sides, the symbol box and its spacing, then the
 * title.
 */
#include "ActionButtonWidget.h"

#include "UI/Components/FocusRing.h"
#include "UI/Components/Motion.h"
#include "UI/Components/Symbols.h"
#include "UI/Components/Theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

constexpr qreal symbolSize = 14;

// The radius is half the height, so the ends are semicircles; hitButton uses the same shape, so a
// click in a cut-off corner misses.
QPainterPath capsule(const QRectF& box)
{
    QPainterPath path;
    const qreal radius = box.height() / 2;
    path.addRoundedRect(box, radius, radius);
    return path;
}

} // namespace

ActionButtonWidget::ActionButtonWidget(ActionButton button, QWidget* parent)
    : QAbstractButton(parent), m_button(std::move(button)), m_pressAnimation(new QVariantAnimation(this)),
      m_replaceAnimation(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    // Text and accessible name both follow the title, and setButton keeps them in step.
    setText(m_button.title);
    setAccessibleName(m_button.title);
    m_pressAnimation->setDuration(ActionButtonStyle::pressMilliseconds);
    m_pressAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_pressAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_press = value.toReal();
        update();
    });
    m_replaceAnimation->setDuration(ActionButtonStyle::replaceMilliseconds);
    connect(m_replaceAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_replace = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, [this] { animatePress(true); });
    connect(this, &QAbstractButton::released, this, [this] { animatePress(false); });
}

void ActionButtonWidget::setButton(ActionButton button)
{
    // Equal by title, symbol and prominence means nothing to change.
    if (button == m_button) {
        return;
    }
    // The old symbol is kept to fade out; a hidden button or disabled motion sets m_replace to 1,
    // where paintEvent draws only the new symbol.
    if (button.symbol != m_button.symbol) {
        m_previousSymbol = m_button.symbol;
        m_replaceAnimation->stop();
        if (Motion::enabled() && isVisible()) {
            m_replace = 0;
            m_replaceAnimation->setStartValue(0.0);
            m_replaceAnimation->setEndValue(1.0);
            m_replaceAnimation->start();
        } else {
            m_replace = 1;
        }
    }
    // Only the title or whether there is a symbol changes the size hint; one symbol swapped for
    // another keeps the width, so no relayout.
    const bool resized =
        button.title != m_button.title || button.symbol.isEmpty() != m_button.symbol.isEmpty();
    m_button = std::move(button);
    setText(m_button.title);
    setAccessibleName(m_button.title);
    if (resized) {
        updateGeometry();
    }
    update();
}

void ActionButtonWidget::animatePress(bool pressed)
{
    const qreal target = pressed ? 1.0 : 0.0;
    m_pressAnimation->stop();
    if (!Motion::enabled()) {
        m_press = target;
        update();
        return;
    }
    // Starting from the current m_press, not from 0 or 1, lets a release midway through the press
    // ease back from where it stopped.
    m_pressAnimation->setStartValue(m_press);
    m_pressAnimation->setEndValue(target);
    m_pressAnimation->start();
}

QSize ActionButtonWidget::sizeHint() const
{
    const QFontMetrics metrics(Theme::headline());
    // Example: a 100-pixel title with a symbol gives 100 + 20 + 14 + 6 = 140.
    qreal width = metrics.horizontalAdvance(m_button.title) + 2 * ActionButtonStyle::horizontalPadding;
    if (!m_button.symbol.isEmpty()) {
        width += symbolSize + ActionButtonStyle::iconSpacing;
    }
    // At least 30 pixels tall, or the font height plus 8 when that is more.
    const qreal height = qMax<qreal>(ActionButtonStyle::minimumHeight, metrics.height() + 8);
    return QSizeF(width, height).toSize();
}

QSize ActionButtonWidget::minimumSizeHint() const
{
    // paintEvent elides the title, so it may shrink to nothing; only the padding is kept.
    return QSize(int(2 * ActionButtonStyle::horizontalPadding), sizeHint().height());
}

bool ActionButtonWidget::hitButton(const QPoint& position) const
{
    return capsule(QRectF(rect())).contains(position);
}

void ActionButtonWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ActionButtonStyle& style = m_button.style;
    const QPalette& pal = palette();
    // m_press blends from 1 toward the pressed values: at 0.5 the scale is 0.985 and the opacity
    // 0.925.
    const qreal scale = 1.0 + (ActionButtonStyle::scale(true) - 1.0) * m_press;
    const qreal opacity = 1.0 + (ActionButtonStyle::opacity(true) - 1.0) * m_press;
    const QPointF centre = QRectF(rect()).center();
    // Scaling about the centre keeps the shrunken capsule centred in the widget.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    painter.setOpacity(opacity);

    // The half-pixel inset keeps the antialiased edge inside the widget's rect.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = capsule(box);
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, style.fillTop(pal));
    gradient.setColorAt(1, style.fill(pal));
    painter.fillPath(shape, gradient);
    const QColor hairline = style.hairline(pal);
    // The stroke is skipped for a fully transparent hairline; its path is inset a further quarter
    // pixel so the half-pixel pen sits inside the fill's edge.
    if (hairline.alpha() > 0) {
        painter.strokePath(capsule(box.adjusted(0.25, 0.25, -0.25, -0.25)),
                           QPen(hairline, ActionButtonStyle::hairlineWidth));
    }
    if (hasFocus()) {
        FocusRing::paintCapsule(painter, box, pal, style.prominent, style.foreground(pal));
    }

    // Title and symbol as one line, centred; the title is cut with an ellipsis when space runs out.
    const QFont font = Theme::headline();
    const QFontMetricsF metrics(font);
    const qreal symbolWidth = m_button.symbol.isEmpty() ? 0 : symbolSize + ActionButtonStyle::iconSpacing;
    // Example: a 200-wide box with a symbol leaves 200 - 20 - 20 = 160 for the title; qMax keeps a
    // negative width from reaching elidedText.
    const qreal available = box.width() - 2 * ActionButtonStyle::horizontalPadding - symbolWidth;
    const QString title = metrics.elidedText(m_button.title, Qt::ElideRight, qMax<qreal>(0, available));
    const qreal contentWidth = symbolWidth + metrics.horizontalAdvance(title);
    // Symbol and title are centred as one block, so the title starts at left plus the symbol
    // width.
    const qreal left = box.center().x() - contentWidth / 2;
    const QColor foreground = style.foreground(pal);
    if (!m_button.symbol.isEmpty()) {
        const QRectF symbolBox(left, box.center().y() - symbolSize / 2, symbolSize, symbolSize);
        // While fading, both symbols share one box: the old at 1 - m_replace, the new at
        // m_replace.
        if (m_replace < 1 && !m_previousSymbol.isEmpty()) {
            Symbols::paint(painter, symbolBox, m_previousSymbol,
                           Theme::withOpacity(foreground, 1 - m_replace), symbolSize, QFont::DemiBold);
        }
        Symbols::paint(painter, symbolBox, m_button.symbol, Theme::withOpacity(foreground, m_replace),
                       symbolSize, QFont::DemiBold);
    }
    painter.setFont(font);
    painter.setPen(foreground);
    // The rect is wider than the elided title needs; left alignment on a single line places it
    // right after the symbol.
    painter.drawText(QRectF(left + symbolWidth, box.top(), box.width(), box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}
