// The arrival banner as a screen reader meets it, on the test display with Qt's AT-SPI bridge up:
// announced as a notification that says what arrived, the focus left where it was, and its code
// well a button that copies.

#include "AccessibleTree.h"

#include "UI/Banner/BannerWindow.h"
#include "UI/CodeCard/CodeCardWidget.h"

#include <QAccessibleActionInterface>
#include <QApplication>

#include <gtest/gtest.h>

// Xlib last: its macros clash with Qt's and GoogleTest's names.
#include "BannerFixture.h"

namespace {

using namespace CodeViews;
using namespace AccessibleTree;
using namespace std::chrono_literals;

class BannerHeard : public BannerFixture {
public:
    static void SetUpTestSuite() { ASSERT_TRUE(bridgeUp()) << "Qt's AT-SPI bridge never connected"; }

    // The banner shown for a new text, the window up.
    BannerWindow* arrive(const QString& id, const QString& body)
    {
        b(true);
        ingest(text(id, 0, body));
        BannerWindow* window = b().window();
        EXPECT_TRUE(window && TestSupport::spinUntil([&] { return window->isVisible(); }));
        return window;
    }
};

struct ArrivalCase {
    const char* name;
    bool unlocked;
    const char* first;
    const char* second;
};

const ArrivalCase kArrivalCases[] = {
    {"Unlocked", true, "+15550100, Code 4 8 2 9 1 3", "+15550100, Code 1 0 0 0 0 2"},
    {"Locked", false, "+15550100, Locked", "+15550100, Locked"},
};

class BannerArrivalTest : public BannerHeard, public testing::WithParamInterface<ArrivalCase> {};

// Each arrival is announced, also one that replaces the code of a banner still up; the keyboard stays
// in the user's window.
TEST_P(BannerArrivalTest, IsAnnouncedAndLeavesTheFocusWhereItWas)
{
    const ArrivalCase& c = GetParam();
    if (c.unlocked) {
        unlock();
    }
    focusElsewhere();
    Recorder recorder;
    BannerWindow* window = arrive("m1", kCodeText);
    ASSERT_TRUE(window);
    QAccessibleInterface* made = of(window);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->role(), QAccessible::Notification);
    EXPECT_EQ(made->text(QAccessible::Name), c.first);
    EXPECT_EQ(made->text(QAccessible::Description), "");
    EXPECT_GE(recorder.count(QAccessible::ObjectShow, window), 1);
    EXPECT_FALSE(made->state().focused);
    EXPECT_EQ(QApplication::activeWindow(), &user);
    EXPECT_EQ(QApplication::focusWidget(), field);
    // The focus goes nowhere inside it either.
    EXPECT_TRUE(recorder.objects(QAccessible::Focus).empty());

    recorder.clear();
    EXPECT_EQ(arrive("m2", QStringLiteral("Your code is 100002.")), window) << "the same window, still up";
    EXPECT_EQ(made->text(QAccessible::Name), c.second);
    EXPECT_EQ(recorder.count(QAccessible::ObjectShow, window), 1);
    EXPECT_EQ(QApplication::focusWidget(), field);
}

INSTANTIATE_TEST_SUITE_P(States, BannerArrivalTest, testing::ValuesIn(kArrivalCases),
                         [](const testing::TestParamInfo<ArrivalCase>& info) {
                             return std::string(info.param.name);
                         });

class BannerHeardTest : public BannerHeard {};

// The code well: a button named by the code text, the help text its description; its press asks for
// the unlock first, then copies; the window's name follows the unlock.
TEST_F(BannerHeardTest, TheCodeWellIsAButtonThatCopiesAfterTheUnlock)
{
    BannerWindow* window = arrive("m1", kCodeText);
    ASSERT_TRUE(window);
    QAccessibleInterface* well = of(window->cardWidget()->well());
    ASSERT_NE(well, nullptr);
    EXPECT_EQ(well->role(), QAccessible::Button);
    EXPECT_EQ(well->text(QAccessible::Name), "Code \u2022 \u2022 \u2022 \u2022 \u2022 \u2022");
    EXPECT_EQ(well->text(QAccessible::Description), "Click to unlock");
    ASSERT_NE(well->actionInterface(), nullptr);
    ASSERT_EQ(well->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});

    Recorder recorder;
    well->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(prompts.size(), 1u) << "the unlock is asked first";
    EXPECT_TRUE(clipboard.copies.empty());
    prompt().answer();
    EXPECT_EQ(copiedTexts(), QStringList{kCode});
    EXPECT_EQ(well->text(QAccessible::Name), "Code 4 8 2 9 1 3");
    EXPECT_EQ(well->text(QAccessible::Description), "Click to copy");
    EXPECT_GE(recorder.count(QAccessible::NameChanged, window->cardWidget()->well()), 1);
    EXPECT_GE(recorder.count(QAccessible::DescriptionChanged, window->cardWidget()->well()), 1);
    EXPECT_EQ(of(window)->text(QAccessible::Name), "+15550100, Code 4 8 2 9 1 3");
    EXPECT_GE(recorder.count(QAccessible::NameChanged, window), 1);
}

// Every control of the banner is named in words.
TEST_F(BannerHeardTest, EveryControlIsNamedInWords)
{
    unlock();
    BannerWindow* window = arrive("m1", kCodeText);
    ASSERT_TRUE(window);
    int controls = 0;
    for (QAccessibleInterface* made : descendants(of(window))) {
        SCOPED_TRACE(describe(made));
        const QString said = made->text(QAccessible::Name);
        if (made->state().focusable || made->role() == QAccessible::Button) {
            ++controls;
            EXPECT_FALSE(said.trimmed().isEmpty()) << "an unnamed control";
        }
        EXPECT_EQ(unspeakable(said), std::nullopt);
    }
    EXPECT_GE(controls, 2) << "the well and Copy at least";
}

} // namespace
