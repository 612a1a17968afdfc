#include "Theme.h"

#include <QGuiApplication>
#include <QWidget>

namespace Theme {

namespace {

constexpr qreal bodySize = 13.0;

struct Shades {
    QRgb light;
    QRgb dark;
};

Shades shades(Fixed which)
{
    switch (which) {
    case Fixed::orange:
        return {qRgb(255, 149, 0), qRgb(255, 159, 10)};
    case Fixed::red:
        return {qRgb(255, 59, 48), qRgb(255, 69, 58)};
    case Fixed::green:
        return {qRgb(52, 199, 89), qRgb(48, 209, 88)};
    case Fixed::gray:
        return {qRgb(142, 142, 147), qRgb(152, 152, 157)};
    case Fixed::blue:
        return {qRgb(0, 122, 255), qRgb(10, 132, 255)};
    case Fixed::indigo:
        return {qRgb(88, 86, 214), qRgb(94, 92, 230)};
    case Fixed::purple:
        return {qRgb(175, 82, 222), qRgb(191, 90, 242)};
    case Fixed::pink:
        return {qRgb(255, 45, 85), qRgb(255, 55, 95)};
    case Fixed::teal:
        return {qRgb(48, 176, 199), qRgb(64, 200, 224)};
    case Fixed::cyan:
        return {qRgb(50, 173, 230), qRgb(100, 210, 255)};
    }
    return {qRgb(142, 142, 147), qRgb(152, 152, 157)};
}

} // namespace

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor primary(const QPalette& palette)
{
    return palette.color(QPalette::WindowText);
}

QColor secondary(const QPalette& palette)
{
    return withOpacity(primary(palette), 0.60);
}

void setTextColor(QWidget& widget, const QColor& color)
{
    QPalette palette = widget.palette();
    if (palette.color(QPalette::WindowText) != color) {
        palette.setColor(QPalette::WindowText, color);
        widget.setPalette(palette);
    }
}

QColor tertiary(const QPalette& palette)
{
    return withOpacity(primary(palette), 0.35);
}

QColor accent(const QPalette& palette)
{
    return palette.color(QPalette::Highlight);
}

QColor color(Fixed which, const QPalette& palette)
{
    const Shades s = shades(which);
    return QColor(isDark(palette) ? s.dark : s.light);
}

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor gradientTop(const QColor& color)
{
    return color.lighter(112);
}

QColor gradientBottom(const QColor& color)
{
    return color.darker(108);
}

QFont font(qreal designSize, QFont::Weight weight)
{
    QFont f = QGuiApplication::font();
    if (f.pointSizeF() > 0) {
        f.setPointSizeF(f.pointSizeF() * designSize / bodySize);
    } else if (f.pixelSize() > 0) {
        f.setPixelSize(qMax(1, qRound(f.pixelSize() * designSize / bodySize)));
    }
    f.setWeight(weight);
    return f;
}

QFont body()
{
    return font(bodySize);
}

QFont headline()
{
    return font(bodySize, QFont::DemiBold);
}

QFont callout()
{
    return font(12);
}

QFont subheadline()
{
    return font(11);
}

QFont caption()
{
    return font(10);
}

QFont title3()
{
    return font(15);
}

} // namespace Theme
