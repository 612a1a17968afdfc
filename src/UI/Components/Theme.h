#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

#include <vector>

class QWidget;

// Every colour and font size the interface paints with, in one place. Roles follow the palette, so
// light and dark come from the desktop; the fixed colours have a light and a dark shade, picked by
// the palette's window colour. Sizes are in device-independent pixels; fonts are the desktop's font
// with the sizes taken relative to a 13-point body.
namespace Theme {

// The fixed colours the views name.
enum class Fixed { orange, red, green, gray, blue, indigo, purple, pink, teal, cyan };

bool isDark(const QPalette& palette);

QColor primary(const QPalette& palette);   // WindowText
QColor secondary(const QPalette& palette); // primary at 60 %
QColor tertiary(const QPalette& palette);  // primary at 50 %, or more where that reads under 3:1
// A field's hint text: the palette's where it reads at 3:1, else the field's text at 50 % or more.
QColor placeholder(const QPalette& palette);
QColor accent(const QPalette& palette);    // Highlight
// The design's colour, for glyphs, dots and fills.
QColor color(Fixed which, const QPalette& palette);
// Text in a fixed colour (warnings, errors): the design's colour where it reads at 4.5:1 on every
// surface of the palette, else the nearest shade of the same hue that does, darker on a light
// window and lighter on a dark one.
QColor textColor(Fixed which, const QPalette& palette);
// What text sits on: the window, the settings panels over it (Base in light, white at 5 % in
// dark) and the sheets' grouped boxes (primary at 4 % over the window); all opaque.
std::vector<QColor> surfaces(const QPalette& palette);
QColor panel(const QPalette& palette); // the settings panels' fill, translucent in dark
// The WCAG 2 contrast ratio (1 to 21) of `foreground` on an opaque `background`; a translucent
// foreground is first laid over the background.
double contrast(const QColor& foreground, const QColor& background);
// `color` at `opacity` (0...1) of its own alpha.
QColor withOpacity(QColor color, qreal opacity);
// Gives the widget's text (its WindowText role) the colour, touching the palette only when it differs.
void setTextColor(QWidget& widget, const QColor& color);
// The "standard gradient" of a filled shape: the colour a little lighter at the top, a little darker
// at the bottom.
QColor gradientTop(const QColor& color);
QColor gradientBottom(const QColor& color);

// A fill of the accent's gradient with text on it (the prominent buttons). The design's white on
// the palette's accent where it reads at 4.5:1 over the whole gradient; else the palette's
// highlighted-text colour where that does; else the accent's hue, darker under a light text and
// lighter under a dark one (the better reading of the two), until the text reads.
struct AccentFill {
    QColor top;
    QColor bottom;
    QColor text;
};
AccentFill accentFill(const QPalette& palette);

// The smallest text size, in points, whatever the desktop font.
inline constexpr qreal minimumPoints = 8.0;

// The desktop font scaled from a 13-point body to `designSize`, at `weight`; never under
// minimumPoints (a 9-point desktop font would make a caption 6.9 points).
QFont font(qreal designSize, QFont::Weight weight = QFont::Normal);
QFont body();        // 13
QFont headline();    // semibold body
QFont callout();     // 12
QFont subheadline(); // 11
QFont caption();     // 10
QFont title3();      // 15

} // namespace Theme
