#pragma once

#include "UI/Components/ExpiryRing.h"

#include <QElapsedTimer>
#include <QWidget>

class QTimer;

// An ExpiryRing, size × size, its tool tip the help text. setRing() moves the arc to the new
// fraction (a linear sweep of a second where motion is on) without rebuilding anything.
//
// The sweep is sampled only as often as the arc's end moves by about half a device pixel, and
// the ring is repainted only when the arc drawn would move that much or change its colour: a
// 10-minute code's ring repaints every few seconds, a 30-second one a few times a second, a large
// sweep at every frame of its second.
class ExpiryRingWidget : public QWidget {
    Q_OBJECT
public:
    explicit ExpiryRingWidget(ExpiryRing ring, QWidget* parent = nullptr);

    void setRing(ExpiryRing ring);
    const ExpiryRing& ring() const { return m_ring; }
    // The fraction the sweep stands at now, and the one last painted.
    qreal shownFraction() const { return m_shown; }
    qreal drawnFraction() const { return m_drawn; }
    // Whether a sweep is running; its step in milliseconds.
    bool isSweeping() const;
    int sweepStep() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void step();
    void repaintIfMoved();

    ExpiryRing m_ring;
    qreal m_shown;
    qreal m_drawn = -1; // nothing painted yet
    QRgb m_drawnColor = 0;
    qreal m_from = 0;
    qreal m_to = 0;
    QElapsedTimer m_sweepClock;
    QTimer* m_sweep;
};
