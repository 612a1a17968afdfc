// The application's style over Fusion, on real widgets painted offscreen: what a plain button, a
// split menu button, a scroll bar and a menu look like and how they answer the pointer.

#include "UI/Components/ControlStyle.h"

#include "UI/Components/ActionButtonStyle.h"
#include "UI/Components/Theme.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Sets only the window, button and base colours, the three text roles and the highlight; every
// other role keeps QPalette's default.
QPalette darkPalette()
{
    QPalette palette;
    const QColor window(40, 40, 42);
    const QColor text(236, 236, 238);
    for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
        palette.setColor(role, window);
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, text);
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    return palette;
}

QPalette lightPalette()
{
    QPalette palette;
    for (auto role : {QPalette::Window, QPalette::Button})
        palette.setColor(role, QColor(246, 246, 246));
    palette.setColor(QPalette::Base, Qt::white);
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, QColor(29, 29, 31));
    palette.setColor(QPalette::Highlight, QColor(0, 122, 255));
    return palette;
}

// The sum of the three channel differences, from 0 to 765; alpha is not compared.
int distance(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

// Red must be more than 80 above both other channels: (220, 60, 60) counts, while grey text such
// as (236, 236, 238) does not.
bool reddish(QColor c)
{
    return c.red() > c.green() + 80 && c.red() > c.blue() + 80;
}

class ControlStyleTest : public ::testing::Test {
protected:
    // The style under test wraps a Fusion style made by QStyleFactory, so results do not depend on
    // the desktop's style.
    ControlStyleTest() : style(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    // The widget painted alone on its window colour, one image pixel per device-independent pixel.
    QImage paint(QWidget& widget)
    {
        // The widget does not own the style; the fixture's member outlives every widget declared
        // inside a test body.
        widget.setStyle(&style);
        widget.ensurePolished();
        // Resized to its own size hint, so the image is exactly the widget's preferred size.
        widget.resize(widget.sizeHint());
        return widget.grab().toImage();
    }

    ControlStyle style;
};

// Each title must fit within at least the minimum height and leave at least the action button's
// padding clear of dark ink on both sides.
TEST_F(ControlStyleTest, PlainButtonsKeepTheActionButtonsPaddingAndHeight)
{
    for (const QString& title :
         {QStringLiteral("OK"), QStringLiteral("Copy Message"), QStringLiteral("Check Again"),
          QStringLiteral("Review Import"), QStringLiteral("Remove Account")}) {
        SCOPED_TRACE(title.toStdString());
        QPushButton button(title);
        button.setPalette(lightPalette());
        const QImage image = paint(button);
        EXPECT_GE(image.height(), int(ActionButtonStyle::minimumHeight));
        // The text's ink, found on the screen's pixels: dark pixels in the middle row band.
        int left = image.width();
        int right = -1;
        // Scans the middle third of the rows and keeps the leftmost and rightmost pixels with
        // lightness under 110 as the ends of the text.
        for (int y = image.height() / 3; y < 2 * image.height() / 3; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (QColor(image.pixel(x, y)).lightness() < 110) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                }
        ASSERT_GE(right, 0) << "no text painted";
        EXPECT_GE(left, int(ActionButtonStyle::horizontalPadding)) << "text too close to the left edge";
        EXPECT_GE(image.width() - 1 - right, int(ActionButtonStyle::horizontalPadding))
            << "text too close to the right edge";
    }
}

struct FaceCase {
    const char* name;
    std::function<void(QPushButton&)> set;
    // What the button's face shows: the fill in the middle of its left end, the colour of its text.
    std::function<void(QColor fill, const std::vector<QColor>& ink, const QPalette&)> check;
};

class ButtonFace : public ControlStyleTest, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(ButtonFace, ShowsItsRole)
{
    // Each role is checked in both the light and the dark palette with the same title.
    for (const QPalette& palette : {lightPalette(), darkPalette()}) {
        QPushButton button(QStringLiteral("Remove Saved Import"));
        button.setPalette(palette);
        GetParam().set(button);
        const QImage image = paint(button);
        // Sampled four pixels past the left padding and four from the top: inside the capsule, to
        // the left of where the text starts.
        const QColor fill = image.pixelColor(int(ActionButtonStyle::horizontalPadding) + 4, 4);
        std::vector<QColor> ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (distance(image.pixelColor(x, y), fill) > 200)
                    ink.push_back(image.pixelColor(x, y));
        ASSERT_FALSE(ink.empty()) << "no text painted";
        GetParam().check(fill, ink, palette);
    }
}

// Quiet wants a fill within 60 of the window colour yet not equal to it, and DefaultIsProminent a
// fill within 90 of the highlight. DestructiveIsRed wants more than half of its ink reddish, and a
// disabled destructive button no reddish ink at all.
const FaceCase faceCases[] = {
    {"Quiet", [](QPushButton&) {},
     [](QColor fill, const std::vector<QColor>& ink, const QPalette& palette) {
         // A faint fill of the text colour over the window colour; the text in the text colour.
         EXPECT_LT(distance(fill, palette.color(QPalette::Window)), 60);
         EXPECT_GT(distance(fill, palette.color(QPalette::Window)), 0) << "no capsule drawn";
         EXPECT_TRUE(std::none_of(ink.begin(), ink.end(), reddish));
     }},
    {"DefaultIsProminent", [](QPushButton& button) { button.setDefault(true); },
     [](QColor fill, const std::vector<QColor>&, const QPalette& palette) {
         EXPECT_LT(distance(fill, palette.color(QPalette::Highlight)), 90) << fill.name().toStdString();
     }},
    {"DestructiveIsRed", [](QPushButton& button) { ControlStyle::setDestructive(button); },
     [](QColor, const std::vector<QColor>& ink, const QPalette&) {
         EXPECT_GT(std::count_if(ink.begin(), ink.end(), reddish), std::ptrdiff_t(ink.size() / 2));
     }},
    {"DisabledDestructiveIsNotRed",
     [](QPushButton& button) {
         ControlStyle::setDestructive(button);
         button.setEnabled(false);
     },
     [](QColor, const std::vector<QColor>& ink, const QPalette&) {
         EXPECT_TRUE(std::none_of(ink.begin(), ink.end(), reddish));
     }},
};

// Each instance is named after its case, for example DestructiveIsRed.
INSTANTIATE_TEST_SUITE_P(Roles, ButtonFace, ::testing::ValuesIn(faceCases),
                         [](const ::testing::TestParamInfo<FaceCase>& info) {
                             return std::string(info.param.name);
                         });

// A field's hint text on its own base: the palette's hint colour where it reads, else the text's.
// A desktop colour scheme read by Qt may leave the hint at Qt's black at half strength, which on a
// dark field is about 1.2:1.
struct HintCase {
    const char* name;
    QPalette palette;
    // True when polishing leaves the given hint colour as it was.
    bool kept;
};

class HintText : public ControlStyleTest, public ::testing::WithParamInterface<HintCase> {};

TEST_P(HintText, ReadsOnTheField)
{
    const HintCase& c = GetParam();
    QPalette palette = c.palette;
    const QColor given = palette.color(QPalette::PlaceholderText);
    // Polishing may replace the hint colour, and the contrast of 3 to the base must then hold in
    // both the active and the inactive group.
    style.polish(palette);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor hint = palette.color(group, QPalette::PlaceholderText);
        EXPECT_GE(Theme::contrast(hint, palette.color(group, QPalette::Base)), 3.0) << hint.name(QColor::HexArgb).toStdString();
        EXPECT_EQ(hint == given, c.kept);
    }

    // Painted: the field's darkest or lightest pixel against its base.
    QLineEdit field;
    field.setPalette(palette);
    field.setPlaceholderText(QStringLiteral("Saved — leave empty to keep"));
    const QImage image = paint(field);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    // A contrast ratio is never below 1, the ratio of a colour to itself. The best ratio over the
    // left half of the field, four pixels in from top and bottom and six from the left, must reach
    // 3.
    double best = 1;
    for (int y = 4; y < image.height() - 4; ++y) {
        for (int x = 6; x < image.width() / 2; ++x) {
            best = std::max(best, Theme::contrast(image.pixelColor(x, y), base));
        }
    }
    EXPECT_GE(best, 3.0) << "the hint is drawn in its colour";
}

QPalette withHint(QPalette palette, const QColor& hint)
{
    // setColor without a colour group sets the hint in every group.
    palette.setColor(QPalette::PlaceholderText, hint);
    return palette;
}

// Half-strength black is replaced on the dark base but kept on the light one, where it already
// passes the check; the dark palette's own grey is kept.
INSTANTIATE_TEST_SUITE_P(Palettes, HintText,
                         ::testing::Values(HintCase{"DarkWithQtsBlackHint", withHint(darkPalette(), QColor(0, 0, 0, 128)), false},
                                           HintCase{"DarkWithItsOwnHint", withHint(darkPalette(), QColor(150, 150, 150)), true},
                                           HintCase{"LightWithQtsBlackHint", withHint(lightPalette(), QColor(0, 0, 0, 128)), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlStyleTest, ScrollBarIsThinAndHasNoArrowButtons)
{
    QScrollBar bar(Qt::Vertical);
    bar.setStyle(&style);
    bar.setRange(0, 100);
    bar.setPageStep(20);
    bar.setSingleStep(1);
    bar.resize(bar.sizeHint().width(), 200);
    // The bar's width is the style's scrollBarExtent.
    EXPECT_EQ(bar.sizeHint().width(), ControlStyle::scrollBarExtent);
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.minimum = 0;
    option.maximum = 100;
    option.pageStep = 20;
    // Only the option is put at the end of the range; the bar itself stays at value 0 for the
    // click below.
    option.sliderPosition = 100;
    EXPECT_TRUE(
        style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, &bar).isEmpty());
    EXPECT_TRUE(
        style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, &bar).isEmpty());
    // At the end of its range the knob reaches the bar's end: no button below it.
    EXPECT_EQ(style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar).bottom(),
              bar.rect().bottom());

    // A click at the very bottom, where an arrow button would step by one, pages.
    bar.show();
    // With the bar at 0 its knob is at the top, so a click two pixels from the bottom falls on the
    // groove and pages by the page step, taking the value from 0 to 20.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bar.width() / 2, bar.height() - 2));
    EXPECT_EQ(bar.value(), 20);
}

TEST_F(ControlStyleTest, SplitMenuButtonIsOneCapsuleWithItsMenuOnTheRight)
{
    QToolButton button;
    button.setText(QStringLiteral("Add Account…"));
    button.setPopupMode(QToolButton::MenuButtonPopup);
    QMenu menu;
    menu.addAction(QStringLiteral("Add Mail Account…"));
    button.setMenu(&menu);
    button.setPalette(lightPalette());
    const QImage image = paint(button);
    EXPECT_GE(image.height(), int(ActionButtonStyle::minimumHeight));

    QStyleOptionToolButton option;
    option.initFrom(&button);
    // The option carries the split-popup features itself, so the menu part's rectangle is worked
    // out as it is for a split button.
    option.features = QStyleOptionToolButton::MenuButtonPopup | QStyleOptionToolButton::HasMenu;
    option.rect = button.rect();
    const QRect menuPart =
        style.subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, &button);
    // The menu part reaches the button's right edge.
    EXPECT_EQ(menuPart.right(), button.rect().right());
    // No divider between the title and the chevron: the column where the parts meet has the fill
    // of the capsule beside it.
    const int y = image.height() / 2 - 8;
    // Compares the menu part's first column with a column three pixels into the title, eight
    // pixels above the middle row; colours within 12 of each other mean no divider is drawn there.
    EXPECT_LT(distance(image.pixelColor(menuPart.left(), y), image.pixelColor(menuPart.left() - 3, y)), 12);

    // The title part runs the primary action without opening the menu.
    button.show();
    QSignalSpy clicked(&button, &QToolButton::clicked);
    // A click a third of the way across lands in the title part.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(button.width() / 3, button.height() / 2));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(menu.isVisible());
}

class MenuLook : public ControlStyleTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MenuLook, SeparatorShowsAndDestructiveEntryIsRed)
{
    // The parameter true runs the dark palette and false the light one.
    const QPalette palette = GetParam() ? darkPalette() : lightPalette();
    QMenu menu;
    menu.setPalette(palette);
    QAction* refresh = menu.addAction(QStringLiteral("Refresh…"));
    QAction* separator = menu.addSeparator();
    QAction* remove = menu.addAction(QStringLiteral("Remove Saved Import"));
    ControlStyle::setDestructive(*remove);
    const QImage image = paint(menu);

    const QRect line = menu.actionGeometry(separator);
    ASSERT_FALSE(line.isEmpty());
    // The menu's background is sampled two pixels into the separator's rectangle, on its top row.
    const QColor background = image.pixelColor(line.left() + 2, line.top());
    // The strongest difference down the separator's centre column must reach 45.
    int strongest = 0;
    for (int y = line.top(); y <= line.bottom(); ++y)
        strongest = qMax(strongest, distance(image.pixelColor(line.center().x(), y), background));
    EXPECT_GE(strongest, 45) << "the separator does not stand out from the menu";

    // An entry's ink is every pixel of its rectangle more than 150 away from the menu background.
    const auto inkIn = [&](QAction* action) {
        std::vector<QColor> ink;
        const QRect r = menu.actionGeometry(action);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (distance(image.pixelColor(x, y), background) > 150)
                    ink.push_back(image.pixelColor(x, y));
        return ink;
    };
    const std::vector<QColor> removeInk = inkIn(remove);
    ASSERT_FALSE(removeInk.empty());
    // More than half of the destructive entry's ink must be reddish, and none of the ink of
    // Refresh.
    EXPECT_GT(std::count_if(removeInk.begin(), removeInk.end(), reddish),
              std::ptrdiff_t(removeInk.size() / 2));
    const std::vector<QColor> refreshInk = inkIn(refresh);
    EXPECT_TRUE(std::none_of(refreshInk.begin(), refreshInk.end(), reddish));
}

INSTANTIATE_TEST_SUITE_P(Palettes, MenuLook, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The instances are named Dark and Light.
                             return info.param ? "Dark" : "Light";
                         });

} // namespace
