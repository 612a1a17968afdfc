// The symbols table against the font's own list of names and code points, and against the installed
// font: a wrong code point or a missing package shows as an empty box or a wrong picture.

#include "UI/Components/Symbols.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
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

TEST(SymbolsTest, AnUnknownNameHasNoGlyph)
{
    EXPECT_EQ(Symbols::glyph(u"lock.fill"), QString(QChar(0xe897)));
    EXPECT_TRUE(Symbols::glyph(u"no.such.symbol").isEmpty());
    EXPECT_EQ(Symbols::find(u"lock"), nullptr) << "the font's own names are not the views' names";
}

} // namespace
