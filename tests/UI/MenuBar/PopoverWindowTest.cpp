#include "App/VarnoletApp.h"
#include "UI/MenuBar/MenuBarPopover.h"
#include "UI/MenuBar/CodeRow.h"
#include "UI/MenuBar/CodeRowWidget.h"
#include "UI/MenuBar/MenuContentWidget.h"
#include "UI/MenuBar/PopoverWindow.h"
#include "UI/MenuBar/SelectionHighlight.h"
#include "UI/Components/ExpiryRingWidget.h"
#include "UI/Components/Motion.h"

#include "AppModelFixture.h"
#include "Async.h"
#include "System/Clipboard.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

using namespace ModelTest;
using namespace std::chrono_literals;

QString readSelection(const char* selection)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QLatin1String(selection)});
    // xclip asks this process, whose event loop must answer meanwhile.
    TestSupport::spinUntil([&] { return xclip.state() == QProcess::NotRunning; }, 5s);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

void ownPrimaryElsewhere(const QString& marker)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("primary")});
    xclip.write(marker.toUtf8());
    xclip.closeWriteChannel();
    xclip.waitForFinished(5000);
}

// The application's tray and popover on the test display, the icon embedded by trayer in a panel
// at the top right, the model on the real clipboard.
class PopoverOnTheDisplay : public ModelFixture {
public:
    PopoverOnTheDisplay() : realClipboard(defaults)
    {
        clipboardService = &realClipboard;
        tray.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                              "120", "--height", "24"});
        EXPECT_TRUE(tray.waitForStarted(10'000));
        popover = std::make_unique<MenuBarPopover>(m());
        m().setPopover(popover.get());
        // The tray host needs a moment before Qt sees it.
        EXPECT_TRUE(TestSupport::spinUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10s));
        app = std::make_unique<VarnoletApp>(m(), *popover);
        app->content().clock = clock.function();
        EXPECT_TRUE(TestSupport::spinUntil([&] { return !app->trayIcon().geometry().isEmpty(); }, 10s))
            << "trayer did not embed the icon";
    }

    ~PopoverOnTheDisplay() override
    {
        app.reset();
        m().setPopover(nullptr);
        tray.terminate();
        tray.waitForFinished(5000);
    }

    PopoverWindow& window() { return app->popoverWindow(); }

    bool opened()
    {
        return TestSupport::spinUntil([&] { return window().isVisible() && window().isActiveWindow(); }, 5s);
    }

    // Another window of the application takes the activation.
    void activateElsewhere(QWidget& other)
    {
        other.resize(200, 100);
        other.move(50, 500);
        other.show();
        other.raise();
        other.activateWindow();
        TestSupport::spinUntil([&] { return other.isActiveWindow(); }, 5s);
        QTest::qWait(100);
    }

    Clipboard realClipboard;
    QProcess tray;
    std::unique_ptr<MenuBarPopover> popover;
    std::unique_ptr<VarnoletApp> app;
};

TEST_F(PopoverOnTheDisplay, OpensUnderTheIconAndClosesWhenLeft)
{
    const QRect icon = app->trayIcon().geometry();
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    const QRect frame = window().frameGeometry();
    const QRect screen = window().screen()->availableGeometry();
    EXPECT_EQ(frame.width(), 380);
    EXPECT_GT(frame.top(), icon.bottom()) << "under the panel";
    EXPECT_LE(frame.top(), icon.bottom() + 1 + PopoverPlacement::gap);
    EXPECT_LE(frame.right(), screen.right()) << "clamped at the right edge";
    EXPECT_EQ(window().placement()->kept, PopoverPlacement::Edge::top);

    QWidget other;
    activateElsewhere(other);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return !window().isVisible(); }, 3s)) << "closes when left";
}

TEST_F(PopoverOnTheDisplay, StaysWhileAnUnlockWaitsAndWhileItsMenuIsOpen)
{
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    app->content().pressLock();
    ASSERT_EQ(prompts.size(), 1u);
    QWidget other;
    activateElsewhere(other);
    EXPECT_TRUE(window().isVisible()) << "the unlock's prompt may take the focus";
    prompt().answer();
    EXPECT_TRUE(TestSupport::spinUntil([&] { return window().isActiveWindow(); }, 3s))
        << "takes the activation back once the unlock ended";

    QMenu* menu = window().content()->overflowMenu();
    QTimer::singleShot(300, menu, [menu] { menu->close(); });
    bool stayed = false;
    QTimer::singleShot(200, &window(), [&] { stayed = window().isVisible() && menu->isVisible(); });
    menu->exec(window().mapToGlobal(QPoint(300, 300)));
    EXPECT_TRUE(stayed) << "its own menu keeps it open";
    QTest::qWait(100);
    EXPECT_TRUE(window().isVisible());
}

TEST_F(PopoverOnTheDisplay, EscapeClosesAndATrayClickToggles)
{
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window(), Qt::Key_Escape);
    EXPECT_FALSE(window().isVisible());
    QTest::qWait(400); // past the guard against the click that closed it
    emit app->trayIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(opened());
    emit app->trayIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window().isVisible());
}

// The Search Codes key and a link open it with the field focused; Return copies into CLIPBOARD
// and leaves another client's PRIMARY alone.
TEST_F(PopoverOnTheDisplay, SearchOpensItFocusedAndReturnCopiesToTheClipboardOnly)
{
    unlock();
    m().ingest(text("a", 10));
    ownPrimaryElsewhere(QStringLiteral("marker-of-another-client"));
    m().searchCodes();
    ASSERT_TRUE(opened());
    QLineEdit* field = window().content()->searchField();
    EXPECT_TRUE(TestSupport::spinUntil([&] { return field->hasFocus(); }, 3s));
    EXPECT_TRUE(field->isVisible()) << "shown with a single item";
    window().hide();
    QTest::qWait(400); // a moment later (bare Xvfb has no window manager to hand the focus back at once)

    popover->handle(*VarnoletCore::URL::parse("varnolet:?q=messages"));
    ASSERT_TRUE(opened());
    EXPECT_EQ(field->text(), QStringLiteral("messages"));
    EXPECT_TRUE(TestSupport::spinUntil([&] { return field->hasFocus(); }, 3s));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return !window().isVisible(); }, 3s)) << "hidden after the copy";
    EXPECT_EQ(readSelection("clipboard"), kCode);
    EXPECT_EQ(readSelection("primary"), QStringLiteral("marker-of-another-client"));
}

TEST_F(PopoverOnTheDisplay, ATickBuildsNoWidget)
{
    unlock();
    for (int index = 0; index < 8; ++index) {
        m().ingest(text(QStringLiteral("t%1").arg(index), 10 + 60 * index, QStringLiteral("Your code is %1.").arg(300000 + index)));
    }
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    QWidget* row = window().content()->rowWidget(m().items().at(2).id);
    ASSERT_NE(row, nullptr);
    const int made = window().content()->widgetsMade();
    const QRect placed = row->geometry();
    for (int second = 0; second < 5; ++second) {
        clock.advance(1000);
        m().tick();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(window().content()->widgetsMade(), made);
    EXPECT_EQ(window().content()->rowWidget(m().items().at(2).id), row);
    EXPECT_EQ(row->geometry(), placed);
}

} // namespace

namespace {

// Keys of the search field: Down moves the highlight by id, Shift+Down does not, Ctrl+Backspace
// clears the selected code (and only while that is allowed).
TEST_F(PopoverOnTheDisplay, FieldKeysMoveTheSelectionAndClear)
{
    unlock();
    for (int index = 0; index < 6; ++index) {
        m().ingest(text(QStringLiteral("k%1").arg(index), 10 + 60 * index, QStringLiteral("Your code is %1.").arg(500000 + index)));
    }
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    QLineEdit* field = window().content()->searchField();
    field->setFocus();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return field->hasFocus(); }, 3s));
    MenuContent& content = app->content();
    const QUuid first = content.orderedResults().at(0).id;
    const QUuid second = content.orderedResults().at(1).id;
    EXPECT_EQ(content.highlightedID(), first);
    QTest::keyClick(field, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(content.highlightedID(), first) << "Shift+Down is the field's";
    QTest::keyClick(field, Qt::Key_Down, Qt::KeypadModifier);
    EXPECT_EQ(content.highlightedID(), second);
    EXPECT_TRUE(window().content()->rowWidget(second)->row().selected());

    QTest::keyClick(field, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(m().items().size(), 5u) << "the selected code cleared";
    EXPECT_TRUE(std::none_of(m().items().begin(), m().items().end(), [&](const CodeItem& item) { return item.id == second; }));

    QTest::keyClicks(field, QStringLiteral("50000"));
    const std::size_t before = m().items().size();
    QTest::keyClick(field, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(m().items().size(), before) << "not while searching";
}

} // namespace

namespace {

// The selection panel behind the rows: it appears in place on the first selected row, travels on
// its spring from row to row (through the places between), ends inside the list's side margins,
// follows its row when a new item pushes the row down, and jumps where motion is off.
TEST_F(PopoverOnTheDisplay, TheSelectionPanelTravelsFromRowToRow)
{
    unlock();
    for (int index = 0; index < 5; ++index) {
        m().ingest(text(QStringLiteral("h%1").arg(index), 10 + 60 * index, QStringLiteral("Your code is %1.").arg(600000 + index)));
    }
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    MenuContentWidget& content = *window().content();
    SelectionHighlight& panel = *content.selectionHighlight();
    QLineEdit* field = content.searchField();
    field->setFocus();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return field->hasFocus(); }, 3s));
    EXPECT_FALSE(panel.isVisible()) << "the latest item is on the card, which draws its own border";

    const auto rowOf = [&](int index) { return content.rowWidget(app->content().orderedResults().at(index).id); };
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(panel.row(), rowOf(1));
    EXPECT_FALSE(panel.moving()) << "no row was selected before: it appears in place";
    EXPECT_TRUE(panel.isVisible());
    const QRect first = panel.geometry();
    EXPECT_EQ(first, rowOf(1)->geometry().adjusted(6, 0, -6, 0)) << "inside the list's side margins";

    QTest::keyClick(field, Qt::Key_Down);
    ASSERT_TRUE(panel.moving());
    panel.travel()->pause();
    const QRect second = panel.target();
    EXPECT_EQ(panel.geometry(), first) << "it leaves from the row it was on";
    panel.travel()->setCurrentTime(panel.travel()->duration() / 4);
    EXPECT_GT(panel.geometry().top(), first.top());
    EXPECT_LT(panel.geometry().top(), second.top() + 2) << "on its way (a spring may pass a little)";
    panel.travel()->resume();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !panel.moving(); }, 5s));
    EXPECT_EQ(panel.geometry(), second);

    // A new item above pushes the selected row down; the panel stays with it.
    const QUuid selected = *app->content().highlightedID();
    clock.advance(1000);
    m().ingest(text(QStringLiteral("h-new"), 0, QStringLiteral("Your code is 699999.")));
    ASSERT_EQ(app->content().highlightedID(), selected) << "the selection is kept by id";
    EXPECT_EQ(panel.row(), content.rowWidget(selected));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return panel.target().top() > second.top(); }, 5s));
    EXPECT_TRUE(TestSupport::spinUntil([&] { return panel.geometry() == panel.target(); }, 5s));

    Motion::setEnabled(false);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_FALSE(panel.moving());
    EXPECT_EQ(panel.geometry(), panel.target());
    Motion::setEnabled(true);

    field->clearFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel.isVisible()) << "nothing is selected while the field is not focused";
}

} // namespace

namespace {

// A list long enough to scroll, of services with long names: the scroll bar takes its width from
// the list, so the card, the section titles and the rows all end before it.
TEST_F(PopoverOnTheDisplay, NothingRunsUnderTheScrollBar)
{
    unlock();
    for (int index = 0; index < 10; ++index) {
        m().ingest(text(QStringLiteral("w%1").arg(index), 10 + 60 * index,
                        QStringLiteral("Northwind Savings and Loan Association of the Valley: your code is 6604%1").arg(10 + index)));
    }
    app->content().showAllOlder();
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    QScrollArea* list = window().content()->list();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return list->verticalScrollBar()->isVisible(); }, 3s))
        << "items: " << m().items().size();
    const int room = list->viewport()->width();
    EXPECT_LT(room, window().content()->width());
    QWidget* inside = list->widget();
    EXPECT_LE(inside->width(), room);
    for (QWidget* child : inside->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isVisible()) {
            EXPECT_LE(child->geometry().right(), room - 1) << child->metaObject()->className();
        }
    }
}

TEST_F(PopoverOnTheDisplay, AHiddenPopoverFollowsNoTickAndCatchesUpWhenOpened)
{
    unlock();
    for (int index = 0; index < 3; ++index) {
        m().ingest(text(QStringLiteral("h%1").arg(index), 10 + 60 * index, QStringLiteral("Your code is %1.").arg(500000 + index)));
    }
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    window().hide();
    QCoreApplication::processEvents();
    CodeRowWidget* row = window().content()->rowWidget(m().items().at(1).id);
    ASSERT_NE(row, nullptr);
    auto* ring = row->findChild<ExpiryRingWidget*>();
    ASSERT_NE(ring, nullptr);
    const QDateTime shown = ring->ring().now;

    for (int second = 0; second < 5; ++second) {
        clock.advance(1000);
        m().tick();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(window().content()->isBehind());
    EXPECT_EQ(ring->ring().now, shown) << "a hidden row follows no tick";

    ASSERT_TRUE(window().open());
    EXPECT_FALSE(window().content()->isBehind());
    EXPECT_EQ(ring->ring().now, m().now()) << "caught up before the window took its size";
    EXPECT_EQ(window().content()->rowWidget(m().items().at(1).id), row);
}

} // namespace
