#pragma once

#include "UI/Components/Theme.h"

#include <QPalette>
#include <QRectF>
#include <QString>

#include <array>
#include <cstddef>

class QPainter;

// The tile a service without a known logo gets: its first letter, upper-cased, in white on a
// colour that a hash of the lower-cased name picks, so a service keeps its colour in every run and
// whatever the letter case. A name that does not begin with a letter shows the "number" symbol.
struct Monogram {
    QString name;
    qreal size = 0;

    static constexpr std::array<Theme::Fixed, 8> palette = {
        Theme::Fixed::blue,   Theme::Fixed::indigo, Theme::Fixed::purple, Theme::Fixed::pink,
        Theme::Fixed::orange, Theme::Fixed::green,  Theme::Fixed::teal,   Theme::Fixed::gray};

    // 5381, then hash × 33 + each Unicode scalar of the lower-cased name, wrapping in 64 bits.
    static qint64 hash(const QString& name);
    // The hash's magnitude as an unsigned 64-bit number, modulo the palette's length.
    static std::size_t colorIndex(qint64 hash);
    Theme::Fixed color() const { return palette[colorIndex(hash(name))]; }
    // The first character upper-cased when it is a letter; empty: the "number" symbol instead.
    QString letter() const;

    static constexpr qreal radiusRatio = 0.27;
    static constexpr qreal letterRatio = 0.45;
    static constexpr qreal symbolRatio = 0.4;

    // Paints the tile into the square `box` (size × size).
    void paint(QPainter& painter, const QRectF& box, const QPalette& palette) const;
};
