#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringView>

#include <span>

class QIcon;
class QPainter;

// The one table from the symbol names the views use to glyphs of the Material Icons font (Debian's
// fonts-material-design-icons-iconfont), painted as text. No icon theme is consulted and no glyph is
// drawn by hand, so a symbol looks the same on every desktop.
namespace Symbols {

struct Entry {
    const char* name;     // the symbol's name in the views, "lock.fill"
    const char* material; // the font's name for the glyph, "lock"
    char32_t codePoint;   // the glyph's code point in the font
};

inline constexpr const char* family = "Material Icons";

std::span<const Entry> table();
const Entry* find(QStringView name);

// The glyph as text; empty for a name the table does not hold.
QString glyph(QStringView name);
// The font that draws a symbol of `size` (the symbol's height as a font size, in
// device-independent pixels); `weight` thickens it the way a bolder symbol would.
QFont font(qreal size, QFont::Weight weight = QFont::Normal);
// Paints the symbol centred in `box`, in `color`. An unknown name paints nothing.
void paint(QPainter& painter, const QRectF& box, QStringView name, const QColor& color, qreal size,
           QFont::Weight weight = QFont::Normal);
// The symbol as a button's icon, `side` pixels square (sharp on a 2× screen too); Qt greys it for a
// disabled button.
QIcon icon(QStringView name, const QColor& color, qreal size, int side = 16);

} // namespace Symbols
