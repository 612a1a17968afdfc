#include "OverflowButton.h"

#include "Symbols.h"

#include <QCursor>
#include <QMenu>
#include <QTimer>

OverflowButton::OverflowButton(qreal glyphSize, QFont::Weight weight, QWidget* parent) : QToolButton(parent)
{
    setText(Symbols::glyph(u"ellipsis"));
    setFont(Symbols::font(glyphSize, weight));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    // The style would keep room for the hidden indicator.
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
}

void OverflowButton::enterEvent(QEnterEvent* event)
{
    QToolButton::enterEvent(event);
    watchMenu();
}

void OverflowButton::focusInEvent(QFocusEvent* event)
{
    QToolButton::focusInEvent(event);
    watchMenu();
}

void OverflowButton::watchMenu()
{
    QMenu* current = menu();
    if (!current || current == m_watched) {
        return;
    }
    if (m_watched) {
        disconnect(m_watched, &QMenu::aboutToHide, this, nullptr);
    }
    m_watched = current;
    // Once the menu is gone and the button has taken its state back.
    connect(current, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, &OverflowButton::dropStaleHover); });
}

void OverflowButton::dropStaleHover()
{
    if (underMouse() && !rect().contains(mapFromGlobal(QCursor::pos()))) {
        setAttribute(Qt::WA_UnderMouse, false);
        update();
    }
}
