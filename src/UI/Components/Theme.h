#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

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
QColor tertiary(const QPalette& palette);  // primary at 35 %
QColor accent(const QPalette& palette);    // Highlight
QColor color(Fixed which, const QPalette& palette);
// `color` at `opacity` (0...1) of its own alpha.
QColor withOpacity(QColor color, qreal opacity);
// Gives the widget's text (its WindowText role) the colour, touching the palette only when it differs.
void setTextColor(QWidget& widget, const QColor& color);
// The "standard gradient" of a filled shape: the colour a little lighter at the top, a little darker
// at the bottom.
QColor gradientTop(const QColor& color);
QColor gradientBottom(const QColor& color);

// The desktop font scaled from a 13-point body to `designSize`, at `weight`.
QFont font(qreal designSize, QFont::Weight weight = QFont::Normal);
QFont body();        // 13
QFont headline();    // semibold body
QFont callout();     // 12
QFont subheadline(); // 11
QFont caption();     // 10
QFont title3();      // 15

} // namespace Theme
