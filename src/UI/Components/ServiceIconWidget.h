#pragma once

#include "UI/Components/ServiceIcon.h"

#include <QWidget>

// Shows one ServiceIcon; repaints when the icon store publishes an icon. The widget is the tile's
// bounds, so the badge's overhang and a test item's larger icon stay inside it.
class ServiceIconWidget : public QWidget {
    Q_OBJECT
public:
    explicit ServiceIconWidget(ServiceIcon icon, IconStore& store, QWidget* parent = nullptr);

    void setIcon(ServiceIcon icon);
    const ServiceIcon& icon() const { return m_icon; }
    // Where the tile's top-left corner sits in the widget.
    QPointF tileOrigin() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ServiceIcon m_icon;
};
