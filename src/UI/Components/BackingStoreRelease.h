#pragma once

#include <QObject>

class QWidget;

// Gives back a window's backing store when the window is hidden: Qt keeps a window's image (shared
// memory with the X server, the window's size at four bytes a pixel) for as long as the window
// exists, while the popover and the banner are hidden most of the time. Shrunk to a pixel on hide;
// Qt makes it the window's size again when it is next shown.
class BackingStoreRelease : public QObject {
public:
    // Watches `window` (a top-level widget) for as long as it lives.
    static void onHide(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit BackingStoreRelease(QWidget& window);
    void release();

    QWidget& m_window;
};
