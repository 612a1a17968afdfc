// The popover as a screen reader meets it, on the test display with Qt's AT-SPI bridge up: the list
// and its items, what the arrow keys tell it, the items' actions, and the names of its controls.

#include "PopoverOnTheDisplay.h"

#include "AccessibleTree.h"

#include "UI/CodeCard/CodeCardWidget.h"
#include "UI/Components/ExpiryRingWidget.h"
#include "UI/MenuBar/CodeRow.h"
#include "UI/MenuBar/CodeRowWidget.h"
#include "UI/MenuBar/MenuContent.h"
#include "UI/MenuBar/MenuContentWidget.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

using namespace ModelTest;
using namespace AccessibleTree;
using namespace std::chrono_literals;

class PopoverHeard : public PopoverOnTheDisplay {
public:
    static void SetUpTestSuite() { ASSERT_TRUE(bridgeUp()) << "Qt's AT-SPI bridge never connected"; }

    // `count` codes a minute apart, the newest ten seconds old and the last to arrive (copied as it
    // came); the popover open, the search field focused (shown from six items on).
    void openWith(int count)
    {
        for (int index = count - 1; index >= 0; --index) {
            ingest(text(QStringLiteral("a%1").arg(index), 10 + 60 * index,
                        QStringLiteral("Your code is %1.").arg(500000 + index)));
        }
        ASSERT_TRUE(window().open());
        ASSERT_TRUE(opened());
        field()->setFocus();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return field()->hasFocus() && field()->isVisible(); }, 3s));
    }

    MenuContentWidget& content() { return *window().content(); }
    QLineEdit* field() { return content().searchField(); }
    QWidget* list() { return content().list()->widget(); }

    // The widgets that stand for the shown results, in their order: the card for the first.
    std::vector<QObject*> entries()
    {
        std::vector<QObject*> shown;
        for (const CodeItem& result : app->content().orderedResults()) {
            CodeCardWidget* card = content().cardWidget();
            if (card && card->isVisible() && card->card().item().id == result.id) {
                shown.push_back(card);
            } else {
                shown.push_back(content().rowWidget(result.id));
            }
        }
        return shown;
    }

    // The list's items as a screen reader reads them, top to bottom.
    std::vector<QAccessibleInterface*> items()
    {
        std::vector<QAccessibleInterface*> found;
        QAccessibleInterface* made = of(list());
        for (int index = 0; made && index < made->childCount(); ++index) {
            QAccessibleInterface* child = made->child(index);
            if (child && child->role() == QAccessible::ListItem) {
                found.push_back(child);
            }
        }
        return found;
    }
};

TEST_F(PopoverHeard, TheListHoldsTheCardAndTheRowsAsItemsNamedByWhatTheyShow)
{
    unlock();
    openWith(6);
    QAccessibleInterface* listed = of(list());
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->role(), QAccessible::List);

    const std::vector<QAccessibleInterface*> shown = items();
    const std::vector<QObject*> expected = entries();
    ASSERT_EQ(shown.size(), expected.size());
    ASSERT_EQ(expected.size(), 6u);
    for (std::size_t index = 0; index < shown.size(); ++index) {
        SCOPED_TRACE(describe(shown[index]));
        EXPECT_EQ(shown[index]->object(), expected[index]) << "item " << index << " out of place";
        // Each item knows its list, so that a screen reader says where in it the item stands.
        ASSERT_NE(shown[index]->parent(), nullptr);
        EXPECT_EQ(shown[index]->parent()->object(), list());
        const int at = listed->indexOfChild(shown[index]);
        ASSERT_GE(at, 0);
        EXPECT_EQ(listed->child(at)->object(), expected[index]);
        EXPECT_TRUE(shown[index]->state().selectable);
        EXPECT_TRUE(shown[index]->state().focusable);
    }
    EXPECT_EQ(shown[0]->object(), content().cardWidget());
    EXPECT_EQ(shown[0]->text(QAccessible::Name), "+15550100, Code 5 0 0 0 0 0, now, Copied");
    EXPECT_EQ(shown[0]->text(QAccessible::Description), "Click to copy");
    EXPECT_EQ(shown[1]->text(QAccessible::Name), "+15550100, Code 5 0 0 0 0 1, 1 min");
    EXPECT_EQ(shown[2]->text(QAccessible::Name), "+15550100, Code 5 0 0 0 0 2, 2 min");
    EXPECT_EQ(shown[1]->text(QAccessible::Description), "Your code is 500001.");

    // The rings are progress bars that say the time left.
    const QList<ExpiryRingWidget*> rings = window().findChildren<ExpiryRingWidget*>();
    ASSERT_FALSE(rings.isEmpty());
    for (ExpiryRingWidget* ring : rings) {
        if (!ring->isVisible()) {
            continue;
        }
        QAccessibleInterface* made = of(ring);
        EXPECT_EQ(made->role(), QAccessible::ProgressBar);
        EXPECT_TRUE(made->text(QAccessible::Name).startsWith("Expires in ")) << describe(made);
        EXPECT_EQ(made->text(QAccessible::Description), "");
    }
}

// The arrow keys move the selection; the entry it lands on is selected and focused (the focus event
// is what a screen reader reads out), the others are neither. An arrow key that cannot move it says
// the entry again; typing gives the focus back to the field.
TEST_F(PopoverHeard, DownAndUpSelectAndFocusTheEntryTheyLandOn)
{
    unlock();
    openWith(6);
    Recorder recorder;
    const std::vector<QObject*> shown = entries();
    ASSERT_EQ(shown.size(), 6u);

    // Each entry's state: S for selected, F for focused.
    const auto states = [&] {
        std::string out;
        for (QAccessibleInterface* item : items()) {
            out +=
                std::string(item->state().selected ? "S" : "-") + (item->state().focused ? "F" : "-") + " ";
        }
        return out;
    };
    const auto only = [](std::size_t lands) {
        std::string out;
        for (std::size_t index = 0; index < 6; ++index) {
            out += index == lands ? "SF " : "-- ";
        }
        return out;
    };
    EXPECT_EQ(states(), "S- -- -- -- -- -- ")
        << "the first entry is selected for Return, the field keeps the focus";

    struct Step {
        Qt::Key key;
        std::size_t lands; // the entry selected afterwards
    };
    const Step steps[] = {
        {Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 3},
        {Qt::Key_Down, 4}, {Qt::Key_Down, 5}, {Qt::Key_Down, 5}, // at the end: said again
        {Qt::Key_Up, 4},   {Qt::Key_Up, 3},   {Qt::Key_Up, 2},
        {Qt::Key_Up, 1},   {Qt::Key_Up, 0},   {Qt::Key_Up, 0},
    };
    const QObject* before = shown[0];
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.key == Qt::Key_Down ? "Down to " : "Up to ") +
                     std::to_string(step.lands));
        recorder.clear();
        QTest::keyClick(field(), step.key);
        EXPECT_EQ(states(), only(step.lands));
        EXPECT_EQ(recorder.objects(QAccessible::Focus), std::vector<QObject*>{shown[step.lands]});
        if (before != shown[step.lands]) {
            EXPECT_EQ(recorder.count(QAccessible::SelectionAdd, shown[step.lands]), 1);
            EXPECT_EQ(recorder.count(QAccessible::SelectionRemove, before), 1);
        }
        EXPECT_TRUE(field()->hasFocus()) << "the keys stay the field's";
        before = shown[step.lands];
    }

    // Typing: the field has the focus again, the selected entry drops its focused state and says so.
    QTest::keyClick(field(), Qt::Key_Down);
    recorder.clear();
    QTest::keyClicks(field(), QStringLiteral("5"));
    ASSERT_EQ(app->content().query(), "5");
    bool dropped = false;
    for (const Event& event : recorder.events) {
        dropped |=
            event.type == QAccessible::StateChanged && event.object == shown[1] && event.changed.focused;
    }
    EXPECT_TRUE(dropped);
    for (QAccessibleInterface* item : items()) {
        EXPECT_FALSE(item->state().focused) << describe(item);
    }
}

// A failed unlock is heard as it shows: the failure beside the button is a notification named by its
// words, shown anew at the next failure. Pressed from the keyboard, the button has the focus again
// once the unlock has ended (disabled while it runs, it lost it to the next control), so the next
// press is a second try.
TEST_F(PopoverHeard, AFailedUnlockIsHeard)
{
    openWith(6);
    QLabel* error = content().unlockErrorLabel();
    QPushButton* unlock = content().lockButton();
    const QString failure = QStringLiteral("polkit is not available on this system");
    unlock->setFocus(Qt::TabFocusReason);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        Recorder recorder;
        ASSERT_TRUE(unlock->hasFocus());
        QTest::keyClick(unlock, Qt::Key_Space);
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_FALSE(unlock->isEnabled()) << "while the unlock runs";
        prompt().answer(std::make_exception_ptr(std::runtime_error(failure.toStdString())));
        prompts.clear();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return error->isVisible(); }, 3s));
        QAccessibleInterface* made = of(error);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->role(), QAccessible::Notification) << describe(made);
        EXPECT_EQ(made->text(QAccessible::Name), failure);
        EXPECT_EQ(recorder.count(QAccessible::ObjectShow, error), 1);
        EXPECT_TRUE(unlock->hasFocus())
            << (QApplication::focusWidget() ? describe(of(QApplication::focusWidget())) : "no focus");
    }
}

// A row, the card and the card's code well each have the press a click has: while locked it asks
// for the unlock first and copies once the user allowed it; the names then say the code.
enum class Target { row, card, well };

struct PressCase {
    const char* name;
    Target target;
};

const PressCase kPressCases[] = {
    {"Row", Target::row},
    {"Card", Target::card},
    {"CardWell", Target::well},
};

class PopoverPressTest : public PopoverHeard, public testing::WithParamInterface<PressCase> {};

TEST_P(PopoverPressTest, CopiesAfterTheUnlock)
{
    const PressCase& c = GetParam();
    openWith(6);
    const std::vector<QObject*> shown = entries();
    ASSERT_EQ(shown.size(), 6u);
    QObject* target = c.target == Target::row    ? shown[1]
                      : c.target == Target::card ? shown[0]
                                                 : content().cardWidget()->well();
    const QUuid id = app->content().orderedResults().at(c.target == Target::row ? 1 : 0).id;
    QAccessibleInterface* made = of(target);
    ASSERT_NE(made, nullptr);
    QAccessibleActionInterface* actions = made->actionInterface();
    ASSERT_NE(actions, nullptr) << describe(made);
    ASSERT_FALSE(actions->actionNames().isEmpty());
    EXPECT_EQ(actions->actionNames().first(), QAccessibleActionInterface::pressAction())
        << "the default action";
    const QString code = c.target == Target::row ? "Code 5 0 0 0 0 1" : "Code 5 0 0 0 0 0";
    if (c.target == Target::well) {
        EXPECT_EQ(made->role(), QAccessible::Button);
        EXPECT_EQ(made->text(QAccessible::Name), "Code \u2022 \u2022 \u2022 \u2022 \u2022 \u2022");
        EXPECT_EQ(made->text(QAccessible::Description), "Click to unlock");
    } else {
        EXPECT_EQ(made->text(QAccessible::Name).contains("Locked"), true) << describe(made);
    }

    Recorder recorder;
    actions->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(prompts.size(), 1u) << "the unlock is asked first";
    EXPECT_FALSE(realClipboard.copied().has_value());
    prompt().answer();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return realClipboard.copied().has_value(); }, 5s));
    EXPECT_EQ(realClipboard.copied()->id, id);

    // Unlocked, the names say the code, and the screen reader was told.
    EXPECT_TRUE(made->text(QAccessible::Name).contains(code)) << describe(made);
    EXPECT_GE(recorder.count(QAccessible::NameChanged, target), 1);
    if (c.target == Target::well) {
        EXPECT_EQ(made->text(QAccessible::Description), "Click to copy");
        EXPECT_GE(recorder.count(QAccessible::DescriptionChanged, target), 1);
    }
    // Unlocked, a press copies at once.
    prompts.clear();
    realClipboard.copy(QStringLiteral("elsewhere"), std::nullopt);
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(prompts.empty());
    ASSERT_TRUE(realClipboard.copied().has_value());
    EXPECT_EQ(realClipboard.copied()->id, id);
}

INSTANTIATE_TEST_SUITE_P(Targets, PopoverPressTest, testing::ValuesIn(kPressCases),
                         [](const testing::TestParamInfo<PressCase>& info) {
                             return std::string(info.param.name);
                         });

// Every control a user can reach or click is named by what it does, and no name is read out as a
// glyph's code point or as markup: locked with the test code (the strip's "Fix…"), with codes, and
// searching (the clear button, the search's footer).
enum class Scene { locked, unlocked, searching };

struct NamedCase {
    const char* name;
    Scene scene;
};

const NamedCase kNamedCases[] = {
    {"Locked", Scene::locked},
    {"Unlocked", Scene::unlocked},
    {"Searching", Scene::searching},
};

class PopoverNamesTest : public PopoverHeard, public testing::WithParamInterface<NamedCase> {
public:
    void show(Scene scene)
    {
        if (scene == Scene::locked) {
            m().showTestCode();
            awaitReadings();
            ASSERT_TRUE(window().open());
            ASSERT_TRUE(opened());
            return;
        }
        unlock();
        ingest(mail(QStringLiteral("link"), 900));
        openWith(6);
        if (scene == Scene::searching) {
            QTest::keyClicks(field(), QStringLiteral("nothing like it"));
            ASSERT_EQ(app->content().orderedResults().size(), 0u);
        }
    }
};

TEST_P(PopoverNamesTest, EveryControlIsNamedInWords)
{
    show(GetParam().scene);
    EXPECT_EQ(name(field()), "Search");
    int controls = 0;
    bool clearButton = false;
    for (QAccessibleInterface* made : descendants(of(&window()))) {
        const QString said = made->text(QAccessible::Name);
        SCOPED_TRACE(describe(made));
        const QAccessible::Role role = made->role();
        const bool control = made->state().focusable || role == QAccessible::Button ||
                             role == QAccessible::Link || role == QAccessible::ListItem;
        if (control) {
            ++controls;
            EXPECT_FALSE(said.trimmed().isEmpty()) << "an unnamed control";
        }
        EXPECT_EQ(unspeakable(said), std::nullopt);
        clearButton |= said == "Clear search";
    }
    EXPECT_GE(controls, 5);
    EXPECT_EQ(clearButton, GetParam().scene == Scene::searching) << "the clear button shows with a query";
}

// The descriptions are the help texts in plain words, no markup: also those of the header's and the
// footer's buttons, which come from their tool tips.
TEST_P(PopoverNamesTest, NoDescriptionCarriesMarkup)
{
    show(GetParam().scene);
    for (QAccessibleInterface* made : descendants(of(&window()))) {
        SCOPED_TRACE(describe(made));
        EXPECT_EQ(unspeakable(made->text(QAccessible::Description)), std::nullopt)
            << made->text(QAccessible::Description).toStdString();
    }
}

// The descriptions this popover gives its own items and controls.
TEST_P(PopoverNamesTest, TheItemsDescriptionsArePlain)
{
    show(GetParam().scene);
    for (QAccessibleInterface* made : descendants(of(&window()))) {
        const QAccessible::Role role = made->role();
        if (role == QAccessible::ListItem || role == QAccessible::ProgressBar ||
            role == QAccessible::EditableText || qobject_cast<CodeRowWidget*>(made->object())) {
            SCOPED_TRACE(describe(made));
            EXPECT_EQ(unspeakable(made->text(QAccessible::Description)), std::nullopt);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, PopoverNamesTest, testing::ValuesIn(kNamedCases),
                         [](const testing::TestParamInfo<NamedCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
