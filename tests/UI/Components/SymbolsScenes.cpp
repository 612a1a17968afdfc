/*
 * Registers a scene that paints every entry of the symbols table in a four-column grid, each glyph
 * at size 18 in a 24-pixel square beside its name in the caption font. The scene's height is
 * derived from the same table through rows(), so the sheet grows with the table.
 */
#include "SceneRegistry.h"

#include "UI/Components/Symbols.h"
#include "UI/Components/Theme.h"

#include <QPainter>

namespace {

// Every symbol of the table with its name, so a reviewer sees each glyph the views can paint.
class SymbolSheet : public QWidget {
public:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        constexpr int columns = 4;
        constexpr QSizeF cell(180, 40);
        int index = 0;
        for (const Symbols::Entry& entry : Symbols::table()) {
            // Cells are 180 by 40 with an 8-pixel margin, so index 5 lands in column 1, row 1, at
            // (188, 48).
            const QPointF origin((index % columns) * cell.width() + 8, (index / columns) * cell.height() + 8);
            Symbols::paint(painter, QRectF(origin, QSizeF(24, 24)), QString::fromLatin1(entry.name),
                           Theme::primary(palette()), 18);
            painter.setFont(Theme::caption());
            painter.setPen(Theme::secondary(palette()));
            painter.drawText(QRectF(origin + QPointF(30, 0), QSizeF(cell.width() - 36, 24)),
                             Qt::AlignVCenter | Qt::AlignLeft, QString::fromLatin1(entry.name));
            ++index;
        }
    }
};

int rows()
{
    // Rounds up to whole rows of four: 9 entries give (9 + 3) / 4 = 3 rows, and 8 entries give 2.
    return int((Symbols::table().size() + 3) / 4);
}

// The width of 720 is four cells of 180; the height adds 16 of margin to 40 per row.
const SceneRegistry::Registrar scenes{
    {QStringLiteral("symbols-table"), QSize(720, 16 + 40 * rows()),
     [](const SceneContext&) {
         return std::make_unique<SymbolSheet>();
     }},
};

} // namespace
