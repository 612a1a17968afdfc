/*
 * Shows one CodeText as a single centred line. The size hints come from the text's width at full
 * and at minimum scale, and each paint picks the largest scale that fits the current width.
 * Concealing blurs the text through a graphics effect whose radius a property animation drives.
 * setText compares the new text with the old to decide whether the blur must be re-aimed and
 * whether the layout must ask for a new size.
 */
#include "CodeTextWidget.h"

#include "UI/Components/Motion.h"
#include "UI/Components/Theme.h"

#include <QFontMetricsF>
#include <QGraphicsBlurEffect>
#include <QPainter>
#include <QPropertyAnimation>

namespace {

qreal textWidth(const CodeText& text, qreal scale)
{
    return QFontMetricsF(text.font(scale)).horizontalAdvance(text.displayed());
}

} // namespace

CodeTextWidget::CodeTextWidget(CodeText text, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_blur(new QGraphicsBlurEffect(this)),
      m_blurAnimation(new QPropertyAnimation(m_blur, "blurRadius", this))
{
    m_blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
    setGraphicsEffect(m_blur);
    m_blurAnimation->setDuration(CodeText::blurMilliseconds);
    m_blurAnimation->setEasingCurve(QEasingCurve::OutCubic);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(m_text.accessibleName());
    // Set without animation, so a concealed code is blurred from its first paint.
    applyBlur(false);
}

void CodeTextWidget::setText(CodeText text)
{
    // The blur radius depends on the size too, so a new size re-aims the blur even when
    // concealment is unchanged.
    const bool concealChanged = text.concealed != m_text.concealed || text.size != m_text.size;
    const bool resized = text.code != m_text.code || text.size != m_text.size;
    m_text = std::move(text);
    setAccessibleName(m_text.accessibleName());
    if (concealChanged) {
        // Only a visible widget animates; a hidden one jumps straight to the target.
        applyBlur(isVisible());
    }
    if (resized) {
        updateGeometry();
    }
    update();
}

void CodeTextWidget::applyBlur(bool animated)
{
    const qreal target = m_text.blurRadius();
    // Stopped first, so a new target starts from wherever a running animation had got to, read
    // back below.
    m_blurAnimation->stop();
    if (!animated || !Motion::enabled()) {
        m_blur->setBlurRadius(target);
        // The effect is turned off at radius zero, so an unconcealed code draws without it.
        m_blur->setEnabled(target > 0);
        return;
    }
    // Kept on for the whole animation, also when easing back to zero, after which it stays on at
    // radius zero.
    m_blur->setEnabled(true);
    m_blurAnimation->setStartValue(m_blur->blurRadius());
    m_blurAnimation->setEndValue(target);
    m_blurAnimation->start();
}

qreal CodeTextWidget::currentBlurRadius() const
{
    // Zero while the effect is off, whatever radius it last held.
    return m_blur->isEnabled() ? m_blur->blurRadius() : 0;
}

qreal CodeTextWidget::fittedScale() const
{
    const qreal full = textWidth(m_text, 1.0);
    // A width of zero or less (empty text) keeps full size and avoids dividing by zero below.
    if (full <= width() || full <= 0) {
        return 1.0;
    }
    // Font sizes do not scale widths exactly; step down until the text fits.
    qreal scale = qMax(CodeText::minimumScale, width() / full);
    // Width 300 and a full width of 400 start at 0.75; if that still measures wider, 0.73, 0.71
    // and so on follow, never below 0.45.
    while (scale > CodeText::minimumScale && textWidth(m_text, scale) > width()) {
        scale = qMax(CodeText::minimumScale, scale - 0.02);
    }
    return scale;
}

QSize CodeTextWidget::sizeHint() const
{
    const QFontMetricsF metrics(m_text.font());
    // Two pixels over the measured width, so rounding to whole pixels cannot leave the hinted
    // width short of the text and make fittedScale shrink it.
    return QSizeF(textWidth(m_text, 1.0) + 2, metrics.height()).toSize();
}

QSize CodeTextWidget::minimumSizeHint() const
{
    const QFontMetricsF metrics(m_text.font());
    // The height stays at full scale; only the width shrinks, and the fixed vertical size policy
    // holds the height.
    return QSizeF(textWidth(m_text, CodeText::minimumScale), metrics.height()).toSize();
}

void CodeTextWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const qreal scale = fittedScale();
    painter.setFont(m_text.font(scale));
    painter.setPen(Theme::primary(palette()));
    // Cut at the edge if even the smallest size does not fit: one line, never wrapped.
    painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, m_text.displayed());
}
