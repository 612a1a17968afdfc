#include "Theme.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>
#include <utility>

namespace Theme {

namespace {

constexpr qreal bodySize = 13.0;

// WCAG 2's minimum ratios: normal text, and large or incidental text such as the tertiary style.
constexpr double textRatio = 4.5;
constexpr double tertiaryRatio = 3.0;
constexpr qreal tertiaryAlpha = 0.50;

double channel(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color)
{
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

QColor over(const QColor& foreground, const QColor& background)
{
    const float a = foreground.alphaF();
    return QColor::fromRgbF(foreground.redF() * a + background.redF() * (1 - a),
                            foreground.greenF() * a + background.greenF() * (1 - a),
                            foreground.blueF() * a + background.blueF() * (1 - a));
}

double worstContrast(const QColor& foreground, const std::vector<QColor>& backgrounds)
{
    double worst = 21;
    for (const QColor& background : backgrounds) {
        worst = std::min(worst, contrast(foreground, background));
    }
    return worst;
}

// The searches below depend only on these three colours of a palette and on what is searched for,
// and views ask on every tick and paint: each answer is kept. A handful of palettes are ever in
// use (light, dark, a few tinted labels); the table starts over should it ever grow.
QColor remembered(int what, const QPalette& palette, const std::function<QColor()>& search)
{
    using Key = std::tuple<int, QRgb, QRgb, QRgb>;
    thread_local std::map<Key, QColor> answers;
    const Key key{what, palette.color(QPalette::Window).rgba(), palette.color(QPalette::Base).rgba(),
                  palette.color(QPalette::WindowText).rgba()};
    if (const auto found = answers.find(key); found != answers.end()) {
        return found->second;
    }
    if (answers.size() >= 64) {
        answers.clear();
    }
    return answers.emplace(key, search()).first->second;
}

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

namespace {

// `text` at the tertiary opacity, or more where that reads under 3:1 on one of `backgrounds`.
QColor faintestThatReads(const QColor& text, const std::vector<QColor>& backgrounds)
{
    qreal alpha = tertiaryAlpha;
    QColor faint = withOpacity(text, alpha);
    while (alpha < 1.0 && worstContrast(faint, backgrounds) < tertiaryRatio) {
        alpha = std::min<qreal>(1.0, alpha + 0.05);
        faint = withOpacity(text, alpha);
    }
    return faint;
}

} // namespace

QColor tertiary(const QPalette& palette)
{
    return remembered(-1, palette, [&] { return faintestThatReads(primary(palette), surfaces(palette)); });
}

QColor placeholder(const QPalette& palette)
{
    // A field's own base, or the panel or window behind a field drawn without one.
    std::vector<QColor> backgrounds = surfaces(palette);
    backgrounds.push_back(palette.color(QPalette::Base));
    const QColor given = palette.color(QPalette::PlaceholderText);
    return worstContrast(given, backgrounds) >= tertiaryRatio
               ? given
               : faintestThatReads(palette.color(QPalette::Text), backgrounds);
}

QColor panel(const QPalette& palette)
{
    return isDark(palette) ? withOpacity(Qt::white, 0.05) : palette.color(QPalette::Base);
}

std::vector<QColor> surfaces(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    return {window, over(panel(palette), window), over(withOpacity(primary(palette), 0.04), window)};
}

double contrast(const QColor& foreground, const QColor& background)
{
    const QColor ground = background.toRgb();
    const double a = luminance(over(foreground.toRgb(), ground));
    const double b = luminance(ground);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

namespace {

// The nearest shade of `color`'s hue and saturation, lighter or darker in steps of 1 % of the way,
// for which `reads` holds (the last step when none does).
QColor shadeUntil(const QColor& color, bool lighter, const std::function<bool(const QColor&)>& reads)
{
    float hue = 0;
    float saturation = 0;
    float lightness = 0;
    color.getHslF(&hue, &saturation, &lightness);
    QColor shade = color;
    for (int step = 1; step <= 100 && !reads(shade); ++step) {
        const float moved =
            lighter ? lightness + (1 - lightness) * float(step) / 100 : lightness * (1 - float(step) / 100);
        shade = QColor::fromHslF(hue, saturation, moved).toRgb();
    }
    return shade;
}

// The design colour, or the shade of its hue that reads as text on every surface.
QColor readableShade(Fixed which, const QPalette& palette)
{
    const QColor design = color(which, palette);
    const std::vector<QColor> backgrounds = surfaces(palette);
    if (worstContrast(design, backgrounds) >= textRatio) {
        return design;
    }
    // The lightness moved away from the window's until it reads.
    return shadeUntil(design, isDark(palette),
                      [&](const QColor& shade) { return worstContrast(shade, backgrounds) >= textRatio; });
}

} // namespace

QColor textColor(Fixed which, const QPalette& palette)
{
    return remembered(int(which), palette, [&] { return readableShade(which, palette); });
}

QColor accent(const QPalette& palette)
{
    return palette.color(QPalette::Highlight);
}

namespace {

// How well `text` reads on the whole of the gradient of `fill`: at its worse end.
double onGradient(const QColor& text, const QColor& fill)
{
    return std::min(contrast(text, gradientTop(fill)), contrast(text, gradientBottom(fill)));
}

AccentFill searchAccentFill(const QColor& accent, const QColor& highlightedText)
{
    const auto filled = [](const QColor& fill, const QColor& text) {
        return AccentFill{gradientTop(fill), gradientBottom(fill), text};
    };
    const QColor white(Qt::white);
    if (onGradient(white, accent) >= textRatio) {
        return filled(accent, white);
    }
    if (onGradient(highlightedText, accent) >= textRatio) {
        return filled(accent, highlightedText);
    }
    const QColor text =
        onGradient(highlightedText, accent) > onGradient(white, accent) ? highlightedText : white;
    const bool lighter = luminance(text) < luminance(accent);
    const QColor shade =
        shadeUntil(accent, lighter, [&](const QColor& fill) { return onGradient(text, fill) >= textRatio; });
    return filled(shade, text);
}

} // namespace

AccentFill accentFill(const QPalette& palette)
{
    // Asked on every paint of a prominent button: kept per accent and text colour, as above.
    using Key = std::pair<QRgb, QRgb>;
    thread_local std::map<Key, AccentFill> answers;
    const QColor accentColor = accent(palette).toRgb();
    const QColor text = palette.color(QPalette::HighlightedText).toRgb();
    const Key key{accentColor.rgba(), text.rgba()};
    if (const auto found = answers.find(key); found != answers.end()) {
        return found->second;
    }
    if (answers.size() >= 64) {
        answers.clear();
    }
    return answers.emplace(key, searchAccentFill(accentColor, text)).first->second;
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
        f.setPointSizeF(std::max(minimumPoints, f.pointSizeF() * designSize / bodySize));
    } else if (f.pixelSize() > 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        const int smallest = int(std::ceil(minimumPoints * dpi / 72.0));
        f.setPixelSize(std::max(smallest, qRound(f.pixelSize() * designSize / bodySize)));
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
