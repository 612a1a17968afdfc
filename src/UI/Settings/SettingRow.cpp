/*
 * Maps the optional source status to the dot's colour and label, which are gray and empty when
 * there is no status.
 */
#include "SettingRow.h"

#include "UI/Components/SourceBadge.h"

Theme::Fixed SettingRow::dotColor() const
{
    return status ? SourceBadge::dotColor(*status) : Theme::Fixed::gray;
}

QString SettingRow::dotLabel() const
{
    return status ? SourceBadge::label(*status) : QString();
}
