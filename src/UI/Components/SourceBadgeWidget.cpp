/*
 * Sets the label to the right of a painted dot; the dot sits beside the label's first line, or at
 * mid-height when the label is hidden.
 */
#include "SourceBadgeWidget.h"

#include "UI/Components/Plain.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

SourceBadgeWidget::SourceBadgeWidget(SourceBadge badge, QWidget* parent)
    : QWidget(parent), m_badge(std::move(badge)), m_label(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    // A 6 + 6 = 12 pixel left margin leaves the gutter where paintEvent draws the dot.
    layout->setContentsMargins(int(SourceBadge::dotSize + SourceBadge::spacing), 0, 0, 0);
    layout->setSpacing(0);
    m_label->setWordWrap(true);
    m_label->setFont(Theme::subheadline());
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_label, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    apply();
}

void SourceBadgeWidget::setBadge(SourceBadge badge)
{
    // An equal status changes nothing, so the text is not set again.
    if (badge.status() == m_badge.status()) {
        return;
    }
    m_badge = std::move(badge);
    apply();
}

void SourceBadgeWidget::apply()
{
    Plain::setText(*m_label, m_badge.label());
    // An empty label is hidden, and the dot then centres on the widget's height.
    m_label->setVisible(!m_label->text().isEmpty());
    update();
}

void SourceBadgeWidget::changeEvent(QEvent* event)
{
    // The dot's colour is taken from the palette at paint time, so a palette change needs a
    // repaint.
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

void SourceBadgeWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred on the first line of the text: its ascent's middle, where lower-case letters sit.
    const QFontMetricsF metrics(m_label->font());
    const qreal firstLine = m_label->isVisible() ? m_label->y() + metrics.height() / 2 : height() / 2.0;
    const QRectF dot(0, firstLine - SourceBadge::dotSize / 2, SourceBadge::dotSize, SourceBadge::dotSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(m_badge.dotColor(), palette()));
    painter.drawEllipse(dot);
}
