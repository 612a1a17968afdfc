/*
 * Gives an ExpiryRingWidget the progress-bar role, names it by its ring's help text and leaves the
 * description empty; other texts come from QAccessibleWidget.
 */
#include "AccessibleExpiryRing.h"

#include "UI/Components/ExpiryRingWidget.h"

AccessibleExpiryRing::AccessibleExpiryRing(ExpiryRingWidget* ring)
    : QAccessibleWidget(ring, QAccessible::ProgressBar)
{
}

QString AccessibleExpiryRing::text(QAccessible::Text text) const
{
    switch (text) {
    case QAccessible::Name:
        return static_cast<ExpiryRingWidget*>(widget())->ring().helpText();
    case QAccessible::Description:
        // The hover help is the name already.
        return {};
    default:
        return QAccessibleWidget::text(text);
    }
}
