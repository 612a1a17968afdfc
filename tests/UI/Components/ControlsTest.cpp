// The shared controls: the one table of source colours and words, the action button's looks and
// size, and the glyph button's round hit area and hover circle.

#include "UI/Components/ElidedLabel.h"
#include "UI/Components/ActionButtonWidget.h"
#include "UI/Components/GlassBackgroundWidget.h"
#include "UI/Components/GlyphButtonWidget.h"
#include "UI/Components/SourceBadgeWidget.h"

#include "CaseNames.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using TestSupport::PrintTo;

struct BadgeCase {
    const char* name;
    SourceStatus status;
    Theme::Fixed color;
    QString label;
};

class SourceBadgeTest : public testing::TestWithParam<BadgeCase> {};

// Attention and failed statuses show their own message as the label; off, connecting and live show
// fixed words. Connecting shares orange with attention, so colour alone cannot tell these two
// apart.
TEST_P(SourceBadgeTest, ColourAndWords)
{
    const BadgeCase& c = GetParam();
    const SourceBadge badge(c.status);
    EXPECT_EQ(badge.dotColor(), c.color);
    EXPECT_EQ(badge.label(), c.label);
}

// The AttentionEmpty case yields an empty label; the widget test below shows that this hides the
// text and leaves only the dot.
INSTANTIATE_TEST_SUITE_P(
    Statuses, SourceBadgeTest,
    testing::Values(BadgeCase{"Attention", SourceStatus::attention(QStringLiteral("Grant access")),
                              Theme::Fixed::orange, QStringLiteral("Grant access")},
                    BadgeCase{"AttentionEmpty", SourceStatus::attention(QString()), Theme::Fixed::orange,
                              QString()},
                    BadgeCase{"Failed", SourceStatus::failed(QStringLiteral("Login refused")),
                              Theme::Fixed::red, QStringLiteral("Login refused")},
                    BadgeCase{"Off", SourceStatus::off(), Theme::Fixed::gray, QStringLiteral("Off")},
                    BadgeCase{"Connecting", SourceStatus::connecting(), Theme::Fixed::orange,
                              QStringLiteral("Connecting…")},
                    BadgeCase{"Live", SourceStatus::live(), Theme::Fixed::green, QStringLiteral("Watching")}),
    TestSupport::CaseName());

// The markup-like message must reach the label as plain text. A later setBadge must reuse the same
// QLabel and hide it when the text is empty, rather than create a new one.
TEST(SourceBadgeWidgetTest, OutsideTextIsPlainAndAnEmptyTextShowsOnlyTheDot)
{
    SourceBadgeWidget widget(SourceBadge(SourceStatus::failed(QStringLiteral("<img src=file:///x>"))));
    auto* label = widget.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    widget.setBadge(SourceBadge(SourceStatus::attention(QString())));
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(widget.findChild<QLabel*>(), label) << "updated in place";
}

// Only WindowText and Highlight are set, so the expected colours can come only from those roles.
// Prominent means white text, no visible hairline and a fill with the accent's hue. Quiet means
// text in WindowText, a faint fill of about 0.08 alpha and a hairline of about 0.06. Pressed means
// scale 0.97 and opacity 0.85.
TEST(ActionButtonStyleTest, ProminentFillsWithTheAccentAndShowsNoHairline)
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(20, 20, 20));
    palette.setColor(QPalette::Highlight, QColor(0, 122, 255));
    const ActionButtonStyle prominent{true};
    const ActionButtonStyle quiet{false};
    EXPECT_EQ(prominent.foreground(palette), QColor(Qt::white));
    EXPECT_EQ(prominent.hairline(palette).alpha(), 0);
    EXPECT_NEAR(prominent.fill(palette).hslHueF(), QColor(0, 122, 255).hslHueF(), 0.02) << "the accent's hue";
    EXPECT_EQ(quiet.foreground(palette), QColor(20, 20, 20));
    EXPECT_NEAR(quiet.fill(palette).alphaF(), 0.08, 0.01);
    EXPECT_NEAR(quiet.hairline(palette).alphaF(), 0.06, 0.01);
    EXPECT_DOUBLE_EQ(ActionButtonStyle::scale(true), 0.97);
    EXPECT_DOUBLE_EQ(ActionButtonStyle::opacity(true), 0.85);
    EXPECT_DOUBLE_EQ(ActionButtonStyle::scale(false), 1.0);
}

TEST(ActionButtonWidgetTest, FillsTheWidthOfferedAndIsAtLeast30High)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new ActionButtonWidget({QString(), QString(), {true}});
    layout->addWidget(button);
    window.resize(300, 60);
    window.show();
    // activate() applies the layout at once, so the button's width can be read without waiting for
    // the event loop.
    layout->activate();
    EXPECT_EQ(button->width(), 300);
    EXPECT_GE(button->height(), 30);
    EXPECT_GE(button->sizeHint().height(), 30);
}

// In a 200×30 capsule the left end is a circle of radius 15 centred at (15,15). The centre
// (100,15) hits, but (1,1) is about 19.8 from that centre, so it misses and only one click counts.
TEST(ActionButtonWidgetTest, ClicksInsideTheCapsuleOnly)
{
    int clicks = 0;
    ActionButtonWidget button({QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), {false}});
    button.resize(200, 30);
    button.show();
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(100, 15));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1)); // outside the round end
    EXPECT_EQ(clicks, 1);
}

TEST(GlyphButtonWidgetTest, TheCircleIsTheHitAreaAndShowsOnlyWhileHovered)
{
    int actions = 0;
    GlyphButtonWidget button({QStringLiteral("info.circle"), QStringLiteral("About <Varnolet>"), [&] {
                                  ++actions;
                              }});
    button.show();
    EXPECT_EQ(button.size(), QSize(24, 24));
    EXPECT_DOUBLE_EQ(button.button().circleOpacity(), 0.0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(12, 12));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(20, 20)); // inside the circle
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));   // the square's corner
    EXPECT_EQ(actions, 2);

    // QEnterEvent takes local, scene and global positions, here all the centre; sending it
    // directly avoids moving a real pointer.
    QEnterEvent enter(QPointF(12, 12), QPointF(12, 12), QPointF(12, 12));
    QApplication::sendEvent(&button, &enter);
    EXPECT_DOUBLE_EQ(button.button().circleOpacity(), 0.08);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_DOUBLE_EQ(button.button().circleOpacity(), 0.0);
    EXPECT_FALSE(button.toolTip().contains(QLatin1String("<Varnolet>")));
}

// A label that fits its text: shrinking first down to its minimum scale, then cut with "…"; or wrapping
// onto its most lines, the last cut.
TEST(ElidedLabelTest, ShrinksThenElidesAndHoldsItsLines)
{
    // Three widths, with minimum scale 0.6. At full+4 the text fits. At 0.8·full a scale near 0.8
    // is enough, so it only shrinks. At 0.4·full even 0.6·full is too wide, so the label stops at
    // 0.6 and cuts with "…".
    const QString domain = QStringLiteral("northwind-traders-customer-security.example");
    QFont font = QApplication::font();
    font.setPixelSize(16);
    const int full = QFontMetrics(font).horizontalAdvance(domain);
    const struct {
        const char* name;
        int width;
        bool shrinks;
        bool elided;
    } rows[] = {
        {"fits", full + 4, false, false},
        {"shrinks", int(full * 0.8), true, false},
        {"shrinks to its minimum, then cuts", int(full * 0.4), true, true},
    };
    for (const auto& row : rows) {
        // Each row starts with a new label, so no fitted scale carries over from the previous
        // width.
        ElidedLabel label(Qt::ElideRight);
        label.setFont(font);
        label.setMinimumScale(0.6);
        label.setText(domain);
        label.resize(row.width, 24);
        EXPECT_EQ(label.fittedScale() < 1.0, row.shrinks) << row.name;
        EXPECT_GE(label.fittedScale(), 0.6) << row.name;
        EXPECT_EQ(label.shownText().endsWith(QChar(0x2026)), row.elided) << row.name;
    }

    const QString warning = QStringLiteral(
        "Opens northwind-traders-customer-security.example, not fabrikam-payments.example. Check it before you sign "
        "in, and do not enter your password on a page you did not expect.");
    ElidedLabel two(Qt::ElideRight);
    two.setFont(font);
    two.setMaximumLines(2);
    two.setText(warning);
    // Sizing to heightForWidth(260) gives room for exactly the two allowed lines; the rest of the
    // warning must be cut on the second one.
    two.resize(260, two.heightForWidth(260));
    const QStringList lines = two.shownText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
    // Two lines take one full line height plus one line spacing, and one line takes just the
    // height, as the next check shows at width 4000.
    EXPECT_EQ(two.heightForWidth(260), QFontMetrics(font).height() + QFontMetrics(font).lineSpacing());
    EXPECT_EQ(two.heightForWidth(4000), QFontMetrics(font).height()) << "one line where it fits";
    EXPECT_EQ(two.minimumSizeHint().width(), 0) << "never asks for more width than it gets";
}

// With no compositor the surface stays opaque and fills the widget. A mask cuts the rounded
// corners away: the top-middle point (150,1) stays, but the corner point (1,1) does not.
TEST(GlassBackgroundTest, WithoutACompositorTheWindowIsCutToThePanelAndCastsNoShadow)
{
    // The tests' display (offscreen, or Xvfb with no compositing manager) has no compositor.
    ASSERT_FALSE(GlassBackground::compositorRunning());
    GlassBackgroundWidget surface({24, 14, 6});
    surface.resize(300, 120);
    surface.show();
    EXPECT_FALSE(surface.translucent());
    EXPECT_FALSE(surface.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(surface.panelRect(), QRectF(0, 0, 300, 120));
    const QRegion mask = surface.mask();
    EXPECT_TRUE(mask.contains(QPoint(150, 60)));
    EXPECT_FALSE(mask.contains(QPoint(1, 1))) << "the rounded corner is cut away";
    EXPECT_TRUE(mask.contains(QPoint(150, 1)));

    // Shadow margins are empty without a shadow; with one they are uneven, deeper at the bottom
    // than at the top.
    const GlassBackground glass{24, 14, 6};
    EXPECT_EQ(glass.shadowMargins(false), QMargins());
    EXPECT_EQ(glass.shadowMargins(true), QMargins(14, 8, 14, 20)) << "room for the shadow, offset down";
    QPalette palette;
    palette.setColor(QPalette::WindowText, Qt::black);
    EXPECT_NEAR(glass.hairline(palette).alphaF(), 0.10, 0.01);
}

} // namespace
