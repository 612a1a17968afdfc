#include "UI/Components/Theme.h"

#include <QApplication>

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
    EXPECT_NEAR(Theme::tertiary(palette).alphaF(), 0.35, 0.01);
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
    qreal points; // with a 10-point desktop font
    bool semibold;
};

class ThemeFontTest : public testing::TestWithParam<FontCase> {};

TEST_P(ThemeFontTest, SizesAreRelativeToTheDesktopFont)
{
    const QFont saved = QApplication::font();
    QFont desktop(QStringLiteral("DejaVu Sans"));
    desktop.setPointSizeF(10);
    QApplication::setFont(desktop);
    const QFont font = GetParam().font();
    QApplication::setFont(saved);
    EXPECT_NEAR(font.pointSizeF(), GetParam().points, 0.01);
    EXPECT_EQ(font.weight() == QFont::DemiBold, GetParam().semibold);
    EXPECT_EQ(font.family(), QStringLiteral("DejaVu Sans"));
}

INSTANTIATE_TEST_SUITE_P(Styles, ThemeFontTest,
                         testing::Values(FontCase{"Body", &Theme::body, 10, false},
                                         FontCase{"Headline", &Theme::headline, 10, true},
                                         FontCase{"Callout", &Theme::callout, 120.0 / 13, false},
                                         FontCase{"Subheadline", &Theme::subheadline, 110.0 / 13, false},
                                         FontCase{"Caption", &Theme::caption, 100.0 / 13, false},
                                         FontCase{"Title3", &Theme::title3, 150.0 / 13, false}),
                         TestSupport::CaseName());

} // namespace
