/*
 * Speaks for the banner window as a notification: its name is the card's accessible name on one
 * line, and it has no description.
 */
#include "AccessibleBanner.h"

#include "UI/Banner/BannerWindow.h"
#include "UI/CodeCard/CodeCard.h"
#include "UI/Components/Plain.h"

AccessibleBanner::AccessibleBanner(BannerWindow* window)
    : QAccessibleWidget(window, QAccessible::Notification)
{
}

QString AccessibleBanner::text(QAccessible::Text text) const
{
    switch (text) {
    case QAccessible::Name:
        return Plain::oneLine(static_cast<BannerWindow*>(widget())->card().accessibleName());
    case QAccessible::Description:
        return {};
    default:
        return QAccessibleWidget::text(text);
    }
}
