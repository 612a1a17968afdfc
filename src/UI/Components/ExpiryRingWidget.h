#pragma once

#include "UI/Components/ExpiryRing.h"

#include <QWidget>

class QVariantAnimation;

// An ExpiryRing, size × size, its tool tip the help text. setRing() moves the arc to the new
// fraction (a linear sweep of a second where motion is on) without rebuilding anything.
class ExpiryRingWidget : public QWidget {
    Q_OBJECT
public:
    explicit ExpiryRingWidget(ExpiryRing ring, QWidget* parent = nullptr);

    void setRing(ExpiryRing ring);
    const ExpiryRing& ring() const { return m_ring; }
    qreal shownFraction() const { return m_shown; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ExpiryRing m_ring;
    qreal m_shown;
    QVariantAnimation* m_sweep;
};
