/*
 * Draws the placeholder tile for a service and picks its colour. hash and colorIndex turn the
 * lower-cased name into one of the palette's eight colours. letter chooses between the upper-cased
 * first letter and the number symbol. paint layers a shadow, the gradient tile, the letter or
 * symbol, and a thin inner border.
 */
#include "Monogram.h"

#include "Values/Characters.h"
#include "UI/Components/Symbols.h"

#include <VarnoletCore/Text.h>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

qint64 Monogram::hash(const QString& name)
{
    // Unsigned arithmetic wraps as the two's-complement hash must; signed overflow would be undefined.
    quint64 value = 5381;
    // For "a" or "A": 5381 × 33 + 97 = 177670, and 177670 % 8 = 6, which is teal.
    for (const char32_t scalar : Characters::lowercased(name).toUcs4()) {
        value = value * 33 + scalar;
    }
    return qint64(value);
}

std::size_t Monogram::colorIndex(qint64 hash)
{
    // The magnitude without std::abs, which is undefined for the smallest 64-bit value.
    const quint64 magnitude = hash < 0 ? 0 - quint64(hash) : quint64(hash);
    return std::size_t(magnitude % palette.size());
}

QString Monogram::letter() const
{
    const QString first = Characters::prefix(name, 1);
    const QList<uint> scalars = first.toUcs4();
    // An empty name has no scalars and gets the symbol, like a name starting with a digit or a
    // sign.
    if (scalars.isEmpty() || !QChar::isLetter(char32_t(scalars.front()))) {
        return {};
    }
    return QString::fromStdString(VarnoletCore::Text::uppercased(first.toStdString()));
}

void Monogram::paint(QPainter& painter, const QRectF& box, const QPalette& colors) const
{
    const QColor base = Theme::color(color(), colors);
    // A 40-point box gets corners of 10.8.
    const qreal radius = box.width() * radiusRatio;
    QPainterPath tile;
    tile.addRoundedRect(box, radius, radius);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shadow: black at 14 %, half a point down.
    painter.fillPath(tile.translated(0, 0.5), QColor(0, 0, 0, 36));
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, Theme::gradientTop(base));
    gradient.setColorAt(1, Theme::gradientBottom(base));
    painter.fillPath(tile, gradient);

    const QString text = letter();
    if (text.isEmpty()) {
        // The state is restored so the symbol is drawn with the caller's state, then saved again
        // so the restore at the end still has a save to pair with.
        painter.restore();
        Symbols::paint(painter, box, u"number", Qt::white, box.width() * symbolRatio, QFont::DemiBold);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
    } else {
        QFont font = Theme::font(13, QFont::DemiBold);
        // A 40-pixel box gives 18-pixel letters; the floor of 1 keeps a tiny box from getting a
        // zero or negative size.
        font.setPixelSize(std::max(1, int(std::lround(box.width() * letterRatio))));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, text);
    }
    // The inner border: white at 22 %, half a point wide, inside the edge.
    const QRectF inner = box.adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath edge;
    // The radius shrinks by the same 0.25 as the rectangle, so the border follows the outer
    // corners.
    edge.addRoundedRect(inner, radius - 0.25, radius - 0.25);
    painter.setPen(QPen(QColor(255, 255, 255, 56), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(edge);
    painter.restore();
}
