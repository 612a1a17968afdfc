/*
 * Shrinks a hidden window's backing store to one pixel, so the hidden window no longer holds a
 * full-size image. onHide attaches a helper parented to the window, so it is deleted with it. Its
 * event filter queues a release on each Hide event, and release does nothing if the window is
 * visible again by then.
 */
#include "BackingStoreRelease.h"

#include <QBackingStore>
#include <QEvent>
#include <QTimer>
#include <QWidget>

void BackingStoreRelease::onHide(QWidget& window)
{
    new BackingStoreRelease(window);
}

BackingStoreRelease::BackingStoreRelease(QWidget& window) : QObject(&window), m_window(window)
{
    m_window.installEventFilter(this);
}

bool BackingStoreRelease::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window && event->type() == QEvent::Hide) {
        // Once the hide has run its course: a window shown again at once keeps its image.
        QTimer::singleShot(0, this, &BackingStoreRelease::release);
    }
    return QObject::eventFilter(watched, event);
}

void BackingStoreRelease::release()
{
    if (m_window.isVisible()) {
        return;
    }
    // A store already one pixel wide is left as it is.
    if (QBackingStore* store = m_window.backingStore(); store && store->size().width() > 1) {
        store->resize(QSize(1, 1));
    }
}
