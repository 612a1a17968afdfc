/*
 * Tests MenuBarLabel, both the static label() computed from the model and the object that signals
 * iconChanged and toolTipChanged. A table of arranged model states shows when the menu bar carries
 * a code: an unlocked, unused, unblurred code under 180 s old, with codeInMenuBar on. The tool tip
 * is a title line followed by that code or by "Locked". A second test checks that ticks and
 * unlocking signal only on real changes, and that a failed source raises the warning.
 */
#include "UI/MenuBar/MenuBarLabel.h"

#include "AppModelFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace ModelTest;

struct LabelCase {
    const char* name;
    std::function<void(ModelFixture&)> arrange;
    // The code expected in the menu bar, or nullopt when it shows none.
    std::optional<QString> code;
    // Whether the lock corner is expected on the icon.
    bool lock;
    QString toolTip;
};

class MenuBarLabelTest : public ModelFixture, public testing::WithParamInterface<LabelCase> {};

TEST_P(MenuBarLabelTest, ShowsTheNewCodeOnlyInTheToolTip)
{
    const LabelCase& row = GetParam();
    row.arrange(*this);
    const MenuBarLabel::Label label = MenuBarLabel::label(m());
    EXPECT_EQ(label.code, row.code);
    EXPECT_EQ(label.lock, row.lock);
    // No case sets a failing source, so the warning stays off throughout.
    EXPECT_FALSE(label.warning);
    EXPECT_EQ(label.toolTip(), row.toolTip);
}

void unlocked(ModelFixture& f)
{
    f.unlock();
}

// The menu bar separates digit groups with a thin space (U+2009), where the rows use an en space.
const QString thin = QStringLiteral("\u2009");

INSTANTIATE_TEST_SUITE_P(
    Rows, MenuBarLabelTest,
    testing::Values(
        LabelCase{"Arrived179sAgo", [](ModelFixture& f) { unlocked(f); f.ingest(text("a", 179)); f.m().tick(); },
                  QStringLiteral("482") + thin + QStringLiteral("913"), false, QStringLiteral("Varnolet\n482") + thin + QStringLiteral("913")},
        LabelCase{"Arrived180sAgo", [](ModelFixture& f) { unlocked(f); f.ingest(text("a", 180)); f.m().tick(); },
                  std::nullopt, false, QStringLiteral("Varnolet")},
        LabelCase{"Used",
                  [](ModelFixture& f) {
                      unlocked(f);
                      f.ingest(text("a", 10));
                      // Copying marks the item used, which takes the code out of the menu bar.
                      f.m().copy(f.item(), kStart);
                  },
                  std::nullopt, false, QStringLiteral("Varnolet")},
        LabelCase{"Blurred",
                  [](ModelFixture& f) { f.set(Prefs::Key::blurCodes, true); unlocked(f); f.ingest(text("a", 10)); },
                  std::nullopt, false, QStringLiteral("Varnolet")},
        LabelCase{"SwitchedOff",
                  [](ModelFixture& f) { f.set(Prefs::Key::codeInMenuBar, false); unlocked(f); f.ingest(text("a", 10)); },
                  std::nullopt, false, QStringLiteral("Varnolet")},
        LabelCase{"LockedWithAnUnexpiredItem",
                  [](ModelFixture& f) { f.set(Prefs::Key::codeInMenuBar, false); f.ingest(text("a", 10)); },
                  std::nullopt, true, QStringLiteral("Varnolet\nLocked")},
        LabelCase{"LockedWithNothingUnexpired", [](ModelFixture& f) { f.ingest(text("a", 700)); },
                  std::nullopt, false, QStringLiteral("Varnolet")},
        LabelCase{"NewestALinkOlderACode",
                  [](ModelFixture& f) {
                      unlocked(f);
                      f.ingest(text("a", 100));
                      f.ingest(mail("m", 5));
                  },
                  QStringLiteral("482") + thin + QStringLiteral("913"), false, QStringLiteral("Varnolet\n482") + thin + QStringLiteral("913")},
        LabelCase{"EightDigits",
                  [](ModelFixture& f) { unlocked(f); f.ingest(text("a", 10, QStringLiteral("Your code is 12345678."))); },
                  QStringLiteral("1234") + thin + QStringLiteral("5678"), false, QStringLiteral("Varnolet\n1234") + thin + QStringLiteral("5678")},
        LabelCase{"SevenDigits",
                  [](ModelFixture& f) { unlocked(f); f.ingest(text("a", 10, QStringLiteral("Your code is 1234567."))); },
                  QStringLiteral("1234567"), false, QStringLiteral("Varnolet\n1234567")}),
    [](const auto& info) { return std::string(info.param.name); });

// The tray is told only of changes: the tick that takes the code away changes the tool tip once,
// and no tick sets the icon again.
TEST(MenuBarLabelChanges, TicksDoNotSetTheIconAgain)
{
    // A local subclass so that the fixture can be used in a plain TEST: TestBody is pure in
    // testing::Test.
    struct Fixture : ModelFixture {
        void TestBody() override {}
    } f;
    f.set(Prefs::Key::autoCopy, false); // the unlock would copy the code, which then is used
    // The item is 170 s old and the model is still locked, so the label starts out with the lock
    // corner.
    f.ingest(text("a", 170));
    MenuBarLabel label(f.m());
    int icons = 0;
    QStringList tips;
    QObject::connect(&label, &MenuBarLabel::iconChanged, [&] { ++icons; });
    QObject::connect(&label, &MenuBarLabel::toolTipChanged, [&](const QString& tip) { tips << tip; });
    EXPECT_TRUE(label.current().lock);
    f.unlock();
    // Unlocking changes the icon once, dropping the lock corner, and sets one tool tip carrying
    // the code.
    EXPECT_EQ(icons, 1) << "the lock corner went";
    ASSERT_EQ(tips.size(), 1);
    EXPECT_TRUE(tips[0].contains(QStringLiteral("913")));
    // Twenty one-second ticks carry the age from 170 s to 190 s. Only the crossing of 180 s
    // changes the tool tip, and no tick changes the icon.
    for (int second = 0; second < 20; ++second) {
        f.clock.advance(1000);
        f.m().tick();
    }
    EXPECT_EQ(icons, 1);
    EXPECT_EQ(tips, (QStringList{tips[0], QStringLiteral("Varnolet")})) << "once, at 180 s";

    SourceHealth health;
    health.status = SourceStatus::failed(QStringLiteral("Connection closed"));
    // A failed source makes the second icon change, turns the warning on and adds an attention
    // line to the tool tip.
    f.monitor.setHealth({{QStringLiteral("messages"), health}});
    EXPECT_EQ(icons, 2);
    EXPECT_TRUE(label.current().warning);
    EXPECT_EQ(tips.last(), QStringLiteral("Varnolet\nA source needs attention"));
}

} // namespace
