#include "UI/Components/ActionButtonStyle.h"
#include "UI/Components/Theme.h"

#include <QApplication>
#include <QScreen>

#include "CaseNames.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::PrintTo;

TEST(ThemeTest, RolesFollowThePalette)
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(246, 246, 246));
    palette.setColor(QPalette::WindowText, QColor(10, 20, 30));
    palette.setColor(QPalette::Highlight, QColor(0, 122, 255));
    EXPECT_EQ(Theme::primary(palette), QColor(10, 20, 30));
    EXPECT_EQ(Theme::secondary(palette).rgb(), QColor(10, 20, 30).rgb());
    EXPECT_NEAR(Theme::secondary(palette).alphaF(), 0.60, 0.01);
    EXPECT_GE(Theme::tertiary(palette).alphaF(), 0.50 - 0.01);
    EXPECT_EQ(Theme::accent(palette), QColor(0, 122, 255));
    EXPECT_FALSE(Theme::isDark(palette));

    QPalette dark = palette;
    dark.setColor(QPalette::Window, QColor(40, 40, 42));
    EXPECT_TRUE(Theme::isDark(dark));
    EXPECT_NE(Theme::color(Theme::Fixed::orange, palette), Theme::color(Theme::Fixed::orange, dark));
}

struct FontCase {
    const char* name;
    QFont (*font)();
    qreal desktop; // the desktop font's size in points
    qreal points;
    bool semibold;
};

class ThemeFontTest : public testing::TestWithParam<FontCase> {};

TEST_P(ThemeFontTest, SizesAreRelativeToTheDesktopFont)
{
    const QFont saved = QApplication::font();
    QFont desktop(QStringLiteral("DejaVu Sans"));
    desktop.setPointSizeF(GetParam().desktop);
    QApplication::setFont(desktop);
    const QFont font = GetParam().font();
    QApplication::setFont(saved);
    EXPECT_NEAR(font.pointSizeF(), GetParam().points, 0.01);
    EXPECT_EQ(font.weight() == QFont::DemiBold, GetParam().semibold);
    EXPECT_EQ(font.family(), QStringLiteral("DejaVu Sans"));
}

// The design's sizes relative to a 13-point body; none under 8 points (a 9-point desktop font,
// Qt's fallback, would make a caption 6.9 points).
INSTANTIATE_TEST_SUITE_P(
    Styles, ThemeFontTest,
    testing::Values(FontCase{"Body", &Theme::body, 10, 10, false},
                    FontCase{"Headline", &Theme::headline, 10, 10, true},
                    FontCase{"Callout", &Theme::callout, 10, 120.0 / 13, false},
                    FontCase{"Subheadline", &Theme::subheadline, 10, 110.0 / 13, false},
                    FontCase{"Caption", &Theme::caption, 10, 8, false},
                    FontCase{"Title3", &Theme::title3, 10, 150.0 / 13, false},
                    FontCase{"BodyAt9", &Theme::body, 9, 9, false},
                    FontCase{"CalloutAt9", &Theme::callout, 9, 108.0 / 13, false},
                    FontCase{"SubheadlineAt9", &Theme::subheadline, 9, 8, false},
                    FontCase{"CaptionAt9", &Theme::caption, 9, 8, false},
                    FontCase{"Title3At9", &Theme::title3, 9, 135.0 / 13, false},
                    FontCase{"CaptionAt11", &Theme::caption, 11, 110.0 / 13, false}),
    TestSupport::CaseName());

TEST(ThemeTest, PixelSizedDesktopFontKeepsTheSmallestSize)
{
    const QFont saved = QApplication::font();
    QFont desktop(QStringLiteral("DejaVu Sans"));
    desktop.setPixelSize(12);
    QApplication::setFont(desktop);
    const QFont caption = Theme::caption();
    const QFont title = Theme::title3();
    QApplication::setFont(saved);
    const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    EXPECT_GE(caption.pixelSize() * 72.0 / dpi, Theme::minimumPoints - 0.01);
    EXPECT_EQ(title.pixelSize(), qRound(12 * 15.0 / 13));
}

// WCAG 2's own examples of the ratio, and a translucent text laid over its background first.
TEST(ThemeTest, ContrastRatio)
{
    EXPECT_NEAR(Theme::contrast(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(Theme::contrast(Qt::white, Qt::black), 21.0, 0.01);
    EXPECT_NEAR(Theme::contrast(QColor(246, 246, 246), QColor(246, 246, 246)), 1.0, 0.001);
    // The warning orange on the light window reads at about 2:1.
    EXPECT_NEAR(Theme::contrast(QColor(255, 149, 0), QColor(246, 246, 246)), 2.03, 0.01);
    // Black at half opacity on white is the grey (127.5, 127.5, 127.5).
    EXPECT_NEAR(Theme::contrast(QColor(0, 0, 0, 128), Qt::white), Theme::contrast(QColor(127, 127, 127), Qt::white),
                0.05);
}

// The palettes text is read on: the scenes' light and dark, Fusion's own (what a desktop without
// settings gets), and two desktop palettes of the common kind.
struct PaletteCase {
    const char* name;
    QColor window;
    QColor text;
    QColor base;
};

QPalette paletteOf(const PaletteCase& c)
{
    QPalette palette;
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::WindowText, c.text);
    palette.setColor(QPalette::Base, c.base);
    return palette;
}

class ThemeContrastTest : public testing::TestWithParam<PaletteCase> {};

TEST_P(ThemeContrastTest, TextReadsOnEverySurface)
{
    const QPalette palette = paletteOf(GetParam());
    const std::vector<QColor> surfaces = Theme::surfaces(palette);
    ASSERT_FALSE(surfaces.empty());
    for (const QColor& surface : surfaces) {
        ASSERT_EQ(surface.alpha(), 255);
        EXPECT_GE(Theme::contrast(Theme::primary(palette), surface), 4.5) << "primary";
        EXPECT_GE(Theme::contrast(Theme::tertiary(palette), surface), 3.0) << "tertiary";
        for (const auto which : {Theme::Fixed::orange, Theme::Fixed::red}) {
            EXPECT_GE(Theme::contrast(Theme::textColor(which, palette), surface), 4.5)
                << "fixed colour " << int(which) << " on " << surface.name().toStdString();
        }
    }
}

TEST_P(ThemeContrastTest, TextShadesKeepTheHueAndGlyphsTheDesignColour)
{
    const QPalette palette = paletteOf(GetParam());
    for (const auto which : {Theme::Fixed::orange, Theme::Fixed::red}) {
        const QColor design = Theme::color(which, palette);
        const QColor text = Theme::textColor(which, palette);
        EXPECT_NEAR(text.hslHueF(), design.hslHueF(), 0.01) << int(which);
        if (Theme::isDark(palette))
            EXPECT_GE(text.lightnessF(), design.lightnessF()) << int(which);
        else
            EXPECT_LE(text.lightnessF(), design.lightnessF()) << int(which);
    }
    // Only text is shaded: a dot, ring or tile keeps the design's colour.
    const QColor orange = Theme::isDark(palette) ? QColor(255, 159, 10) : QColor(255, 149, 0);
    EXPECT_EQ(Theme::color(Theme::Fixed::orange, palette), orange);
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, ThemeContrastTest,
    testing::Values(PaletteCase{"ScenesLight", QColor(246, 246, 246), QColor(29, 29, 31), Qt::white},
                    PaletteCase{"ScenesDark", QColor(40, 40, 42), QColor(236, 236, 238), QColor(30, 30, 32)},
                    PaletteCase{"FusionLight", QColor(239, 239, 239), Qt::black, Qt::white},
                    PaletteCase{"GreyLight", QColor(222, 221, 218), QColor(46, 52, 54), Qt::white},
                    PaletteCase{"DesktopDark", QColor(53, 53, 53), QColor(238, 238, 236), QColor(45, 45, 45)}),
    TestSupport::CaseName());

// Text on an accent fill (the prominent buttons) over the palettes users have: Qt's own (a desktop
// without settings), Breeze light and dark (their highlight reads 2.4:1 under white), and accents
// of other kinds. The design's white on the accent stays where it reads; the palette's highlighted
// text comes next; else the fill is the accent's hue, darkened under light text or lightened under
// dark text, until the text reads at 4.5:1 on the whole gradient.
enum class Kept { design, highlightedText, darkened, lightened };

struct AccentCase {
    const char* name;
    QColor highlight;
    QColor highlightedText;
    Kept kept;
};

class AccentFillTest : public testing::TestWithParam<AccentCase> {};

TEST_P(AccentFillTest, TextReadsOnTheWholeFill)
{
    const AccentCase& c = GetParam();
    QPalette palette;
    palette.setColor(QPalette::Highlight, c.highlight);
    palette.setColor(QPalette::HighlightedText, c.highlightedText);
    const Theme::AccentFill fill = Theme::accentFill(palette);
    EXPECT_GE(Theme::contrast(fill.text, fill.top), 4.5) << fill.top.name().toStdString();
    EXPECT_GE(Theme::contrast(fill.text, fill.bottom), 4.5) << fill.bottom.name().toStdString();
    const bool designFill =
        fill.top == Theme::gradientTop(c.highlight) && fill.bottom == Theme::gradientBottom(c.highlight);
    switch (c.kept) {
    case Kept::design:
        EXPECT_TRUE(designFill);
        EXPECT_EQ(fill.text, QColor(Qt::white));
        break;
    case Kept::highlightedText:
        EXPECT_TRUE(designFill);
        EXPECT_EQ(fill.text, c.highlightedText);
        break;
    case Kept::darkened:
    case Kept::lightened: {
        EXPECT_FALSE(designFill);
        if (c.highlight.hslSaturationF() > 0) {
            EXPECT_NEAR(fill.bottom.hslHueF(), c.highlight.hslHueF(), 0.02) << "the accent's hue";
        }
        if (c.kept == Kept::darkened) {
            EXPECT_LT(fill.bottom.lightnessF(), Theme::gradientBottom(c.highlight).lightnessF());
        } else {
            EXPECT_GT(fill.bottom.lightnessF(), Theme::gradientBottom(c.highlight).lightnessF());
        }
        break;
    }
    }
    // The prominent button paints with it.
    const ActionButtonStyle prominent{true};
    EXPECT_EQ(prominent.foreground(palette), fill.text);
    EXPECT_EQ(prominent.fillTop(palette), fill.top);
    EXPECT_EQ(prominent.fill(palette), fill.bottom);
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, AccentFillTest,
    testing::Values(AccentCase{"QtDefaultLight", QColor(48, 140, 198), Qt::white, Kept::darkened},
                    AccentCase{"BreezeLight", QColor(61, 174, 233), Qt::white, Kept::darkened},
                    AccentCase{"BreezeDark", QColor(61, 174, 233), QColor(252, 252, 252), Kept::darkened},
                    AccentCase{"DeepBlue", QColor(0, 84, 166), Qt::white, Kept::design},
                    AccentCase{"DarkPurple", QColor(94, 53, 177), Qt::black, Kept::design},
                    AccentCase{"YellowWithDarkText", QColor(255, 204, 0), Qt::black, Kept::highlightedText},
                    AccentCase{"PinkWithWhiteText", QColor(255, 150, 190), Qt::white, Kept::darkened},
                    AccentCase{"MidGreyWithDarkText", QColor(118, 118, 118), Qt::black, Kept::lightened}),
    TestSupport::CaseName());

} // namespace
