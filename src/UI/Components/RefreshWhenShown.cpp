/*
 * Owned by the widget it filters. request() runs the refresh at once while the widget is visible,
 * and otherwise only sets m_behind; a Show event or catchUp() then runs one pending refresh and
 * clears the flag.
 */
#include "RefreshWhenShown.h"

#include <QEvent>
#include <QWidget>

RefreshWhenShown::RefreshWhenShown(QWidget& widget, std::function<void()> refresh)
    : QObject(&widget), m_widget(widget), m_refresh(std::move(refresh))
{
    m_widget.installEventFilter(this);
}

void RefreshWhenShown::request()
{
    if (m_widget.isVisible()) {
        m_behind = false;
        m_refresh();
    } else {
        m_behind = true;
    }
}

void RefreshWhenShown::catchUp()
{
    if (m_behind) {
        m_behind = false;
        m_refresh();
    }
}

bool RefreshWhenShown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_widget && event->type() == QEvent::Show) {
        catchUp();
    }
    return QObject::eventFilter(watched, event);
}
