// The mark's geometry, its fill rule, the tray icon's corner glyphs and the application icon file,
// all in the same brand look.

#include "UI/Components/AppBrand.h"
#include "UI/Components/BrandTile.h"
#include "UI/Components/VarnoletMark.h"

#include "System/Version.h"

#include "CaseNames.h"

#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

struct MarkCase {
    const char* name;
    QRectF rect;
    QPointF centre;
    qreal halfBar; // k: half a bar's width and its end radius
    qreal side;
};

class VarnoletMarkTest : public testing::TestWithParam<MarkCase> {};

TEST_P(VarnoletMarkTest, ThreeBarsAcrossTheSmallerSide)
{
    const MarkCase& c = GetParam();
    const QPainterPath mark = VarnoletMark::path(c.rect);
    EXPECT_NEAR(VarnoletMark::halfBarWidth(c.side), c.halfBar, 0.01);
    EXPECT_EQ(mark.fillRule(), Qt::WindingFill);
    // The vertical bar spans the smaller side exactly, centred: its ends are the mark's top and
    // bottom, and a point just beyond its sides is outside (the slanted bars do not reach there).
    const QRectF bounds = mark.boundingRect();
    EXPECT_NEAR(bounds.top(), c.centre.y() - c.side / 2, 0.01);
    EXPECT_NEAR(bounds.bottom(), c.centre.y() + c.side / 2, 0.01);
    EXPECT_NEAR(bounds.center().x(), c.centre.x(), 0.01);
    const qreal nearEnd = c.centre.y() - c.side / 2 + c.halfBar;
    EXPECT_TRUE(mark.contains(QPointF(c.centre.x() - c.halfBar * 0.98, nearEnd)));
    EXPECT_FALSE(mark.contains(QPointF(c.centre.x() - c.halfBar * 1.02, nearEnd)));
    // The centre lies in all three bars; a point beside the vertical bar lies in exactly two, which
    // an even-odd fill would leave empty.
    EXPECT_TRUE(mark.contains(c.centre));
    EXPECT_TRUE(mark.contains(c.centre + QPointF(1.5 * c.halfBar, 0)));
}

INSTANTIATE_TEST_SUITE_P(Rects, VarnoletMarkTest,
                         testing::Values(MarkCase{"Wide", QRectF(0, 0, 100, 40), {50, 20}, 5.526, 40},
                                         MarkCase{"Square608", QRectF(0, 0, 608, 608), {304, 304}, 84, 608},
                                         MarkCase{"Square16", QRectF(8, 8, 16, 16), {16, 16}, 2.211, 16}),
                         TestSupport::CaseName());

TEST(VarnoletMarkTest, TheOverlapIsPaintedFilled)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillPath(VarnoletMark::path(QRectF(0, 0, 64, 64)), Qt::black);
    painter.end();
    const qreal k = VarnoletMark::halfBarWidth(64);
    EXPECT_EQ(qAlpha(image.pixel(32, 32)), 255);
    EXPECT_EQ(qAlpha(image.pixel(int(32 + 1.5 * k), 32)), 255);
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
}

TEST(AppBrandTest, NameVersionAndColours)
{
    EXPECT_EQ(AppBrand::name(), QStringLiteral("Varnolet"));
    EXPECT_EQ(AppBrand::version(), Version::text());
    EXPECT_EQ(AppBrand::colors()[0], QColor(255, 162, 15));
    EXPECT_EQ(AppBrand::colors()[1], QColor(255, 45, 85));
}

// Pixels of a colour family inside a quarter of the image.
int countIn(const QImage& image, QRect quarter, bool (*matches)(QRgb))
{
    int n = 0;
    for (int y = quarter.top(); y <= quarter.bottom(); ++y) {
        for (int x = quarter.left(); x <= quarter.right(); ++x) {
            n += matches(image.pixel(x, y)) ? 1 : 0;
        }
    }
    return n;
}

bool dark(QRgb c)
{
    return qAlpha(c) > 200 && qRed(c) < 80 && qGreen(c) < 80 && qBlue(c) < 80;
}

// The badges' ring and glyph; the mark's gradient has no white in it.
bool white(QRgb c)
{
    return qAlpha(c) > 200 && qRed(c) > 235 && qGreen(c) > 235 && qBlue(c) > 235;
}

struct TrayCase {
    const char* name;
    bool lock;
    bool warning;
};

class TrayIconTest : public testing::TestWithParam<TrayCase> {};

TEST_P(TrayIconTest, GlyphsInTheirCorners)
{
    const TrayCase& c = GetParam();
    const QImage image = AppBrand::trayImage(22, c.lock, c.warning).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(22, 22));
    const QRect lower(11, 11, 11, 11);
    const QRect upper(11, 0, 11, 11);
    EXPECT_EQ(countIn(image, lower, dark) > 10, c.lock);
    EXPECT_EQ(countIn(image, upper, white) > 6, c.warning);
    EXPECT_EQ(countIn(image, lower, white) > 6, c.lock);
    // The mark itself is there in every state, in the brand gradient.
    EXPECT_GT(qAlpha(image.pixel(11, 11)), 200);
}

INSTANTIATE_TEST_SUITE_P(States, TrayIconTest,
                         testing::Values(TrayCase{"Plain", false, false}, TrayCase{"Locked", true, false},
                                         TrayCase{"Warning", false, true}, TrayCase{"Both", true, true}),
                         TestSupport::CaseName());

TEST(TrayIconTest, ComesInThePanelSizes)
{
    const QList<QSize> sizes = AppBrand::trayIcon(true, false).availableSizes();
    for (const int side : {16, 22, 24, 32, 48}) {
        EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    }
}

TEST(AppIconFileTest, IsTheBrandTile)
{
    if (!QImageReader::supportedImageFormats().contains("svg")) {
        GTEST_SKIP() << "no SVG image plugin (libqt6svg6)";
    }
    QImageReader reader(QStringLiteral(VARNOLET_DATA_DIR "/varnolet.svg"));
    reader.setScaledSize(QSize(64, 64));
    const QImage file = reader.read().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(file.isNull()) << qPrintable(reader.errorString());
    // The same tile as the interface paints, scaled to the file's 60-pixel tile inset by 2.
    QImage painted(64, 64, QImage::Format_ARGB32);
    painted.fill(Qt::transparent);
    QPainter painter(&painted);
    BrandTile::paint(painter, QRectF(2, 2, 60, 60));
    painter.end();
    int differing = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QRgb a = file.pixel(x, y);
            const QRgb b = painted.pixel(x, y);
            const int distance = qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) +
                                 qAbs(qBlue(a) - qBlue(b)) + qAbs(qAlpha(a) - qAlpha(b));
            differing += distance > 60 ? 1 : 0;
        }
    }
    // Only antialiased edges may differ.
    EXPECT_LT(differing, 64 * 64 / 50);
    EXPECT_EQ(QColor(file.pixel(32, 32)), QColor(Qt::white));
}

} // namespace
