/*
 * Maps a source status to its dot colour, and hands the label to the shared source texts.
 */
#include "SourceBadge.h"

#include "Values/SourceTexts.h"

Theme::Fixed SourceBadge::dotColor(const SourceStatus& status)
{
    switch (status.kind()) {
    case SourceStatus::Case::attention:
    case SourceStatus::Case::connecting:
        return Theme::Fixed::orange;
    case SourceStatus::Case::failed:
        return Theme::Fixed::red;
    case SourceStatus::Case::off:
        return Theme::Fixed::gray;
    case SourceStatus::Case::live:
        return Theme::Fixed::green;
    }
    // Reached only for a kind outside the listed cases.
    return Theme::Fixed::gray;
}

QString SourceBadge::label(const SourceStatus& status)
{
    return SourceTexts::label(status);
}
