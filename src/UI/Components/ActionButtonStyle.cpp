/*
 * Picks each colour by whether the button is prominent: prominent takes the accent fill's text,
 * top and bottom colours; quiet takes the primary colour at 8 % fill and 6 % hairline.
 */
#include "ActionButtonStyle.h"

#include "UI/Components/Theme.h"

QColor ActionButtonStyle::foreground(const QPalette& palette) const
{
    return prominent ? Theme::accentFill(palette).text : Theme::primary(palette);
}

QColor ActionButtonStyle::fill(const QPalette& palette) const
{
    return prominent ? Theme::accentFill(palette).bottom : Theme::withOpacity(Theme::primary(palette), 0.08);
}

QColor ActionButtonStyle::fillTop(const QPalette& palette) const
{
    return prominent ? Theme::accentFill(palette).top : fill(palette);
}

QColor ActionButtonStyle::hairline(const QPalette& palette) const
{
    return Theme::withOpacity(Theme::primary(palette), prominent ? 0.0 : 0.06);
}
