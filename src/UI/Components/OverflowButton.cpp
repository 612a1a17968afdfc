#include "OverflowButton.h"

#include "Symbols.h"

#include <QCursor>
#include <QMenu>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTimer>

OverflowButton::OverflowButton(qreal glyphSize, QFont::Weight weight, QWidget* parent) : QToolButton(parent)
{
    setText(Symbols::glyph(u"ellipsis"));
    setFont(Symbols::font(glyphSize, weight));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
}

QStyleOptionToolButton OverflowButton::lookWithoutIndicator() const
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The ellipsis says there is a menu: no arrow, and no room kept for one. Done on the style's
    // option rather than with a style sheet, which would bring Qt's style-sheet machinery (and its
    // memory) into every window showing the button.
    option.features &= ~QStyleOptionToolButton::HasMenu;
    return option;
}

QSize OverflowButton::sizeHint() const
{
    ensurePolished();
    const QStyleOptionToolButton option = lookWithoutIndicator();
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, option.text);
    return style()->sizeFromContents(QStyle::CT_ToolButton, &option, text, this);
}

QSize OverflowButton::minimumSizeHint() const
{
    return sizeHint();
}

void OverflowButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.drawComplexControl(QStyle::CC_ToolButton, lookWithoutIndicator());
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
