// The symbols table against the font's own list of names and code points, and against the installed
// font: a wrong code point or a missing package shows as an empty box or a wrong picture.

#include "UI/Components/Symbols.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

QHash<QString, char32_t> materialCodePoints()
{
    QHash<QString, char32_t> points;
    QFile file(QStringLiteral(VARNOLET_MATERIAL_SCSS));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return points;
    }
    const QRegularExpression row(QString::fromLatin1(R"re(^\s*"([a-z0-9_]+)":\s*([0-9a-f]+),?\s*$)re"));
    while (!file.atEnd()) {
        const auto match = row.match(QString::fromUtf8(file.readLine()));
        if (match.hasMatch()) {
            points.insert(match.captured(1), char32_t(match.captured(2).toUInt(nullptr, 16)));
        }
    }
    return points;
}

TEST(SymbolsTest, EveryRowNamesAGlyphOfTheFontWithItsCodePoint)
{
    const QHash<QString, char32_t> points = materialCodePoints();
    ASSERT_GT(points.size(), 2000) << "cannot read " VARNOLET_MATERIAL_SCSS;
    QSet<QString> names;
    QString previous;
    for (const Symbols::Entry& entry : Symbols::table()) {
        const QString name = QString::fromLatin1(entry.name);
        SCOPED_TRACE(entry.name);
        EXPECT_FALSE(names.contains(name)) << "listed twice";
        names.insert(name);
        EXPECT_LT(previous, name) << "rows are kept sorted by name";
        previous = name;
        const auto found = points.constFind(QString::fromLatin1(entry.material));
        ASSERT_NE(found, points.constEnd()) << "the font has no glyph named " << entry.material;
        EXPECT_EQ(uint(*found), uint(entry.codePoint)) << entry.material;
    }
}

TEST(SymbolsTest, TheFontIsInstalledAndDrawsEveryGlyph)
{
    ASSERT_TRUE(QFontDatabase::families().contains(QString::fromLatin1(Symbols::family)))
        << "fonts-material-design-icons-iconfont is not installed";
    const QFont font = Symbols::font(12);
    EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(Symbols::family));
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    for (const Symbols::Entry& entry : Symbols::table()) {
        EXPECT_TRUE(raw.supportsCharacter(uint(entry.codePoint))) << entry.name;
    }
}

// The package also ships the face as WOFF and WOFF2, which FreeType inflates into the heap; the
// TrueType file is mapped instead, shared with every other program that draws from it.
TEST(SymbolsTest, GlyphsAreDrawnFromTheMappedTrueTypeFile)
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Symbols::paint(painter, QRectF(0, 0, 32, 32), u"lock.fill", Qt::black, 20);
    painter.end();
    ASSERT_GT(image.pixelColor(16, 16).alpha(), 0) << "the symbol was not drawn";

    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("/MaterialIcons-Regular.ttf\n"))
        << "the symbols are not drawn from the TrueType file";
}

TEST(SymbolsTest, AnUnknownNameHasNoGlyph)
{
    EXPECT_EQ(Symbols::glyph(u"lock.fill"), QString(QChar(0xe897)));
    EXPECT_TRUE(Symbols::glyph(u"no.such.symbol").isEmpty());
    EXPECT_EQ(Symbols::find(u"lock"), nullptr) << "the font's own names are not the views' names";
}

} // namespace
