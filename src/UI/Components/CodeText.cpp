/*
 * Derives what a code card shows from the stored code: a row of placeholders counted by visible
 * characters, the grouped display text, a spelled-out accessible name, and the semibold font with
 * its letter spacing.
 */
#include "CodeText.h"

#include "UI/Components/GroupedCode.h"
#include "UI/Components/Theme.h"
#include "Values/Characters.h"

#include <QFontInfo>
#include <QTextBoundaryFinder>

QString CodeText::placeholders(const QString& code)
{
    return QString(qsizetype(Characters::count(code)), QChar(0x2022));
}

QString CodeText::displayed() const
{
    return groupedCode(code, true);
}

QString CodeText::accessibleName() const
{
    QStringList characters;
    // Grapheme boundaries keep a surrogate pair or a combined character as one item; "123" gives
    // "Code 1 2 3".
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, code);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        characters.append(code.mid(start, finder.position() - start));
        start = finder.position();
    }
    return QStringLiteral("Code ") + characters.join(QLatin1Char(' '));
}

QFont CodeText::font(qreal scale) const
{
    QFont f = Theme::font(size * scale, QFont::DemiBold);
    // The tracking is a twentieth of the font's size, here its size as drawn.
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.05 * QFontInfo(f).pixelSize());
    return f;
}
