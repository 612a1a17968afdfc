#include "ActionButtonStyle.h"

#include "UI/Components/Theme.h"

QColor ActionButtonStyle::foreground(const QPalette& palette) const
{
    return prominent ? QColor(Qt::white) : Theme::primary(palette);
}

QColor ActionButtonStyle::fill(const QPalette& palette) const
{
    return prominent ? Theme::gradientBottom(Theme::accent(palette))
                     : Theme::withOpacity(Theme::primary(palette), 0.08);
}

QColor ActionButtonStyle::fillTop(const QPalette& palette) const
{
    return prominent ? Theme::gradientTop(Theme::accent(palette)) : fill(palette);
}

QColor ActionButtonStyle::hairline(const QPalette& palette) const
{
    return Theme::withOpacity(Theme::primary(palette), prominent ? 0.0 : 0.06);
}
