/*
 * A rounded plate tied to its CodeCard: hover changes go to the card, a left-button release inside
 * the plate calls the card's clickWell, and the fill opacity the card sets is what paintEvent
 * draws. The second press of a double click sets a flag that swallows the release after it, so a
 * double click acts once. refreshAccessible compares the card's current well name and help with
 * the last ones told and sends an event only for each that changed.
 */
#include "CodeWellWidget.h"

#include "UI/CodeCard/AccessibleCodeWell.h"
#include "UI/CodeCard/CodeCard.h"
#include "UI/Components/AccessibleFactory.h"
#include "UI/Components/AccessibleWidgets.h"
#include "UI/Components/Theme.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <utility>

CodeWellWidget::CodeWellWidget(CodeCard& card, QWidget* parent) : QWidget(parent), m_card(card)
{
    // The factory is installed once per process, however many wells are made; every CodeWellWidget
    // then gets an AccessibleCodeWell.
    AccessibleFactory::install<CodeWellWidget, AccessibleCodeWell>();
    setFixedHeight(60);
    setCursor(Qt::PointingHandCursor);
}

void CodeWellWidget::setFillOpacity(qreal opacity)
{
    if (opacity != m_fill) {
        m_fill = opacity;
        update();
    }
}

void CodeWellWidget::refreshAccessible()
{
    AccessibleWidgets::tellChange(*this, QAccessible::NameChanged, m_spokenName, m_card.wellName());
    AccessibleWidgets::tellChange(*this, QAccessible::DescriptionChanged, m_spokenDescription,
                                  m_card.wellHelp());
}

void CodeWellWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(plate, Theme::withOpacity(Theme::primary(palette()), m_fill));
}

void CodeWellWidget::enterEvent(QEnterEvent*)
{
    m_card.setHoveringCode(true);
}

void CodeWellWidget::leaveEvent(QEvent*)
{
    m_card.setHoveringCode(false);
}

void CodeWellWidget::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void CodeWellWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click: its release must not act a second time.
    m_skipRelease = true;
    event->accept();
}

void CodeWellWidget::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // std::exchange clears the flag whatever it held, so only the one release right after a double
    // click is skipped.
    if (std::exchange(m_skipRelease, false)) {
        return;
    }
    // A press dragged off the plate before release does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_card.clickWell();
    }
}
