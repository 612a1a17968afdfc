// Setting rows: which parts a row shows, the status dot's words, the information popup opening and
// closing, and the switch's two-way binding.

#include "UI/Components/IconTileWidget.h"
#include "UI/Settings/SettingInfoWidget.h"
#include "UI/Settings/SettingRowWidget.h"
#include "UI/Settings/SwitchWidget.h"

#include "CaseNames.h"
#include "QtPrinters.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using TestSupport::PrintTo;

// One status case: name becomes the test's suffix through CaseName, and color and label are only
// compared when shown is true.
struct DotCase {
    const char* name;
    std::optional<SourceStatus> status;
    bool shown;
    Theme::Fixed color;
    QString label;
};

class SettingRowDotTest : public testing::TestWithParam<DotCase> {};

TEST_P(SettingRowDotTest, DotColourAndToolTip)
{
    const DotCase& c = GetParam();
    // Only the status varies between cases; subtitle and information stay empty so that nothing
    // else can affect the dot.
    SettingRow row{QStringLiteral("envelope.fill"), Qt::blue, QStringLiteral("Mail"), {}, {}, c.status};
    EXPECT_EQ(row.showsDot(), c.shown);
    SettingRowWidget widget(row, nullptr);
    // The widget must hide its dot exactly when the row model reports that it has none.
    EXPECT_EQ(!widget.statusDot()->isHidden(), c.shown);
    if (c.shown) {
        EXPECT_EQ(row.dotColor(), c.color);
        EXPECT_EQ(row.dotLabel(), c.label);
        // The dot's accessible name is the same word as dotLabel, so a screen reader hears what
        // the row states.
        EXPECT_EQ(widget.statusDot()->accessibleName(), c.label);
        EXPECT_EQ(widget.statusDot()->size(), QSize(6, 6));
    }
}

// Five statuses: a missing status hides the dot, so the None case's gray and empty label are never
// compared, and a failed status speaks its own message rather than a fixed word.
INSTANTIATE_TEST_SUITE_P(
    Statuses, SettingRowDotTest,
    testing::Values(DotCase{"None", std::nullopt, false, Theme::Fixed::gray, QString()},
                    DotCase{"Connecting", SourceStatus::connecting(), true, Theme::Fixed::orange,
                            QStringLiteral("Connecting…")},
                    DotCase{"Off", SourceStatus::off(), true, Theme::Fixed::gray, QStringLiteral("Off")},
                    DotCase{"Live", SourceStatus::live(), true, Theme::Fixed::green,
                            QStringLiteral("Watching")},
                    DotCase{"Failed", SourceStatus::failed(QStringLiteral("Login refused")), true,
                            Theme::Fixed::red, QStringLiteral("Login refused")}),
    TestSupport::CaseName());

TEST(SettingRowWidgetTest, ABareRowShowsTileTitleAndControlOnly)
{
    auto* control = new QLabel(QStringLiteral("control"));
    SettingRowWidget widget({QStringLiteral("key.fill"), Qt::gray, QStringLiteral("Saved codes"), {}, {}, {}},
                            control);
    EXPECT_EQ(widget.titleLabel()->text(), QStringLiteral("Saved codes"));
    EXPECT_TRUE(widget.subtitleLabel()->isHidden());
    EXPECT_TRUE(widget.infoButton()->isHidden());
    EXPECT_TRUE(widget.statusDot()->isHidden());
    // The row takes the control as a child, so the widget owns the label and deletes it with
    // itself.
    EXPECT_EQ(control->parentWidget(), &widget);
    EXPECT_NE(widget.findChild<IconTileWidget*>(), nullptr);
}

TEST(SettingRowWidgetTest, ALongSubtitleWrapsInsideTheRow)
{
    QWidget window;
    SettingRow row{
        QStringLiteral("key.fill"),
        Qt::gray,
        QStringLiteral("Title"),
        QStringLiteral("A subtitle long enough to need several lines in a row of four hundred pixels, "
                       "which it must wrap onto instead of widening the window or being cut off."),
        QStringLiteral("More"),
        {}};
    // Parented to the window so that it is shown and laid out together with it.
    auto* widget = new SettingRowWidget(row, new QLabel(QStringLiteral("x")), &window);
    // heightForWidth gives -1 when the widget has no height-for-width, and 120 is used in that
    // case; either way the row is 400 pixels wide, the width the subtitle must wrap within.
    widget->resize(400, widget->heightForWidth(400) > 0 ? widget->heightForWidth(400) : 120);
    window.resize(400, 200);
    window.show();
    // Forces the layout to assign geometry now rather than waiting for queued events, so the label
    // heights below are real.
    widget->layout()->activate();
    EXPECT_LE(widget->minimumSizeHint().width(), 400);
    const int line = widget->subtitleLabel()->fontMetrics().height();
    // At least two font lines tall means the text wrapped rather than being clipped to a single
    // line.
    EXPECT_GE(widget->subtitleLabel()->height(), 2 * line);
    // Plain text keeps any tags in a subtitle from being rendered as markup.
    EXPECT_EQ(widget->subtitleLabel()->textFormat(), Qt::PlainText);
}

TEST(SettingRowWidgetTest, UpdatesInPlace)
{
    SettingRowWidget widget({QStringLiteral("key.fill"), Qt::gray, QStringLiteral("A"), {}, {}, {}}, nullptr);
    QLabel* title = widget.titleLabel();
    widget.setRow({QStringLiteral("lock.fill"), Qt::red, QStringLiteral("B"), QStringLiteral("sub"),
                   QStringLiteral("info"), SourceStatus::live()});
    // setRow must reuse the existing labels rather than build new ones, so pointers taken earlier
    // stay valid.
    EXPECT_EQ(widget.titleLabel(), title);
    EXPECT_EQ(title->text(), QStringLiteral("B"));
    EXPECT_FALSE(widget.subtitleLabel()->isHidden());
    EXPECT_FALSE(widget.infoButton()->isHidden());
    // The information button is named from the new title with " information" appended.
    EXPECT_EQ(widget.infoButton()->accessibleName(), QStringLiteral("B information"));
}

TEST(SettingInfoWidgetTest, PressingTwiceOpensAndClosesThePopup)
{
    QWidget window;
    auto* button = new SettingInfoWidget(
        SettingInfo(QStringLiteral("Sound"), QStringLiteral("Plays a sound for every new code.")), &window);
    window.resize(200, 100);
    window.show();
    EXPECT_EQ(button->size(), QSize(24, 24));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Sound information"));
    EXPECT_FALSE(button->toolTip().isEmpty());
    EXPECT_FALSE(button->popup()->isVisible());

    // Each click flips the shared presented state and the popup's visibility together.
    button->click();
    EXPECT_TRUE(*button->info().presented());
    EXPECT_TRUE(button->popup()->isVisible());
    EXPECT_EQ(button->popup()->width(), 300);
    button->click();
    EXPECT_FALSE(*button->info().presented());
    EXPECT_FALSE(button->popup()->isVisible());

    // Closed from outside (a click elsewhere hides a popup): the state follows.
    button->click();
    // Hiding the popup directly, as a click elsewhere does, must reset the presented state as
    // well.
    button->popup()->hide();
    EXPECT_FALSE(*button->info().presented());
}

TEST(SettingInfoWidgetTest, ClickingTheButtonOfAnOpenPopupClosesIt)
{
    QWidget window;
    auto* button = new SettingInfoWidget(SettingInfo(QStringLiteral("Sound"), QStringLiteral("Text")), &window);
    button->move(20, 20);
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Clicks the middle of the 24 by 24 button, in the button's own coordinates.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(12, 12));
    ASSERT_TRUE(button->popup()->isVisible());
    // With the popup open the press goes to the popup, which closes; it must not reach the button
    // again and reopen it.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_FALSE(button->popup()->isVisible());
    EXPECT_FALSE(*button->info().presented());
}

TEST(SwitchWidgetTest, BindsBothWaysAndIsNamedByItsLabel)
{
    bool stored = true;
    int writes = 0;
    SwitchWidget control({[&] { return stored; },
                          [&](bool on) {
                              stored = on;
                              ++writes;
                          },
                          QStringLiteral("Play Sound")});
    // The label is used only as the accessible name; the switch itself shows no text.
    EXPECT_TRUE(control.text().isEmpty());
    EXPECT_EQ(control.accessibleName(), QStringLiteral("Play Sound"));
    EXPECT_TRUE(control.isChecked());
    // A click writes the inverted value through the setter exactly once.
    control.click();
    EXPECT_FALSE(stored);
    EXPECT_EQ(writes, 1);
    // A change from elsewhere is shown without being written back.
    stored = true;
    // refresh reads the getter and updates the check state without calling the setter, so writes
    // stays at 1.
    control.refresh();
    EXPECT_TRUE(control.isChecked());
    EXPECT_EQ(writes, 1);
}

} // namespace
