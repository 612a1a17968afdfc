#pragma once

#include <QAccessibleWidget>

class ExpiryRingWidget;

// The expiry ring to assistive technology: a progress bar named by what its hover help says
// ("Expires in 4:59", "Expired"), in plain words.
class AccessibleExpiryRing : public QAccessibleWidget {
public:
    explicit AccessibleExpiryRing(ExpiryRingWidget* ring);

    QString text(QAccessible::Text text) const override;
};
