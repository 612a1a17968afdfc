#pragma once

#include <QAccessibleWidget>

class BannerWindow;

// The arrival banner to assistive technology: a notification named by what arrived (the service and
// the code, or "Locked"), which a screen reader reads out when it shows, without the banner taking
// the keyboard focus from the user's window.
class AccessibleBanner : public QAccessibleWidget {
public:
    explicit AccessibleBanner(BannerWindow* window);

    QString text(QAccessible::Text text) const override;
};
