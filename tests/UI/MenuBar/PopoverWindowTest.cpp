#include "UI/MenuBar/PopoverWindow.h"
#include "App/VarnoletApp.h"
#include "UI/CodeCard/CodeCardWidget.h"
#include "UI/Components/ActionButtonWidget.h"
#include "UI/Components/ControlStyle.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/Components/ExpiryRingWidget.h"
#include "UI/Components/Motion.h"
#include "UI/Components/ServiceIconWidget.h"
#include "UI/Components/Theme.h"
#include "UI/MenuBar/CodeRow.h"
#include "UI/MenuBar/CodeRowWidget.h"
#include "UI/MenuBar/MenuBarPopover.h"
#include "UI/MenuBar/MenuContentWidget.h"
#include "UI/MenuBar/SelectionHighlight.h"
#include "UI/Scenes.h"

#include "PopoverOnTheDisplay.h"

#include "AppModelFixture.h"
#include "Async.h"
#include "QtPrinters.h"
#include "System/Clipboard.h"
#include "XCaughtUp.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <cstring>

// Xlib last: its macros clash with Qt's and GoogleTest's names.
#include "XClient.h"

namespace {

using namespace ModelTest;
using namespace std::chrono_literals;

QString readSelection(const char* selection)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QLatin1String(selection)});
    // xclip asks this process, whose event loop must answer meanwhile.
    TestSupport::spinUntil([&] { return xclip.state() == QProcess::NotRunning; }, 5s);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

void ownPrimaryElsewhere(const QString& marker)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("primary")});
    xclip.write(marker.toUtf8());
    xclip.closeWriteChannel();
    xclip.waitForFinished(5000);
}

TEST_F(PopoverOnTheDisplay, OpensUnderTheIconAndClosesWhenLeft)
{
    const QRect icon = app->trayIcon()->geometry();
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
    ASSERT_TRUE(TestSupport::caughtUpWithX(window()));

    // Inside the menu's own event loop: once whatever its opening did to the activation has been
    // handled, the popover is still there; then the menu closes.
    QMenu* menu = window().content()->overflowMenu();
    bool stayed = false;
    bool menuStayed = false;
    QTimer::singleShot(0, menu, [&] {
        EXPECT_TRUE(TestSupport::spinUntil([&] { return menu->isVisible(); }, 5s));
        EXPECT_TRUE(TestSupport::caughtUpWithX(*menu));
        stayed = window().isVisible();
        menuStayed = menu->isVisible();
        menu->close();
    });
    menu->exec(window().mapToGlobal(QPoint(300, 300)));
    EXPECT_TRUE(stayed) << "its own menu keeps it open";
    EXPECT_TRUE(menuStayed) << "the menu closed by itself";
    EXPECT_TRUE(TestSupport::caughtUpWithX(window()));
    EXPECT_TRUE(window().isVisible()) << "and it stays once the menu closed";
}

TEST_F(PopoverOnTheDisplay, EscapeClosesAndATrayClickToggles)
{
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window(), Qt::Key_Escape);
    EXPECT_FALSE(window().isVisible());
    ASSERT_TRUE(closed());
    emit app->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window().isVisible()) << "the click that took the activation away closes, and stays closed";
    clock.advance(400); // past the guard against that click
    emit app->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(opened());
    emit app->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window().isVisible());
}

// An XEmbed tray shows the application's own menu: the shortcuts read as the welcome window and
// the settings write them, not in Qt's words ("Meta+Ctrl+Alt+F"), and go with the hot keys.
TEST_F(PopoverOnTheDisplay, TheTrayMenuWritesTheHotKeyInTheApplicationsWords)
{
    QMenu* menu = app->trayIcon()->contextMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->platformMenu(), nullptr) << "the icon went to a StatusNotifierItem host";
    const auto texts = [&] {
        QStringList list;
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                list << action->text();
            }
        }
        return list;
    };
    ASSERT_FALSE(texts().isEmpty());
    EXPECT_EQ(texts().front(), QStringLiteral("Show Codes\tCtrl+Alt+Super+F"));
    EXPECT_TRUE(texts().contains("Clear Code\tCtrl+Backspace")) << texts().join(u'|').toStdString();
    set(Prefs::Key::hotkeys, false);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return texts().front() == "Show Codes"; }, 5s))
        << "a key that does nothing is not shown: " << texts().front().toStdString();
}

// The Search Codes key and a link open it with the field focused; Return copies into CLIPBOARD
// and leaves another client's PRIMARY alone.
TEST_F(PopoverOnTheDisplay, SearchOpensItFocusedAndReturnCopiesToTheClipboardOnly)
{
    unlock();
    ingest(text("a", 10));
    ownPrimaryElsewhere(QStringLiteral("marker-of-another-client"));
    m().searchCodes();
    ASSERT_TRUE(opened());
    QLineEdit* field = window().content()->searchField();
    EXPECT_TRUE(TestSupport::spinUntil([&] { return field->hasFocus(); }, 3s));
    EXPECT_TRUE(field->isVisible()) << "shown with a single item";
    window().hide();
    ASSERT_TRUE(closed());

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
        ingest(text(QStringLiteral("t%1").arg(index), 10 + 60 * index,
                    QStringLiteral("Your code is %1.").arg(300000 + index)));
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
        ingest(text(QStringLiteral("k%1").arg(index), 10 + 60 * index,
                    QStringLiteral("Your code is %1.").arg(500000 + index)));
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
    EXPECT_TRUE(std::none_of(m().items().begin(), m().items().end(),
                             [&](const CodeItem& item) { return item.id == second; }));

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
        ingest(text(QStringLiteral("h%1").arg(index), 10 + 60 * index,
                    QStringLiteral("Your code is %1.").arg(600000 + index)));
    }
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    MenuContentWidget& content = *window().content();
    SelectionHighlight& panel = *content.selectionHighlight();
    QLineEdit* field = content.searchField();
    field->setFocus();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return field->hasFocus(); }, 3s));
    EXPECT_FALSE(panel.isVisible()) << "the latest item is on the card, which draws its own border";

    const auto rowOf = [&](int index) {
        return content.rowWidget(app->content().orderedResults().at(index).id);
    };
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
    ingest(text(QStringLiteral("h-new"), 0, QStringLiteral("Your code is 699999.")));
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
        ingest(
            text(QStringLiteral("w%1").arg(index), 10 + 60 * index,
                 QStringLiteral("Northwind Savings and Loan Association of the Valley: your code is 6604%1")
                     .arg(10 + index)));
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
        ingest(text(QStringLiteral("h%1").arg(index), 10 + 60 * index,
                    QStringLiteral("Your code is %1.").arg(500000 + index)));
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

namespace {

// Mail senders as long as users get them: 27, 33 and 51 characters.
const char* const kLongSenders[] = {
    "Amazon.com Customer Service",
    "Fabrikam Payments Account Support",
    "Northwind Traders Customer Security Operations Team",
};

// What a label paints: an eliding label's shown text, a plain label's whole text.
QString painted(const QLabel& label)
{
    const auto* elided = dynamic_cast<const ElidedLabel*>(&label);
    return elided ? elided->shownText() : label.text();
}

class PopoverWithALongSender : public PopoverOnTheDisplay, public testing::WithParamInterface<const char*> {};

// A long sender in the card: the name and the origination end in "…" where they do not fit, and the
// card, the rows and the list are never wider than the list's viewport.
TEST_P(PopoverWithALongSender, ElidesTheNameAndKeepsTheListToTheViewport)
{
    unlock();
    const QString sender = QString::fromUtf8(GetParam());
    ingest(
        codeMailFrom(QStringLiteral("Short Sender"), QStringLiteral("older"), 200, QStringLiteral("271828")));
    ingest(codeMailFrom(sender, QStringLiteral("long"), 10, QStringLiteral("384912")));
    ASSERT_EQ(m().items().front().service, sender);
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    QCoreApplication::processEvents();

    MenuContentWidget& content = *window().content();
    QScrollArea* list = content.list();
    const int room = list->viewport()->width();
    EXPECT_EQ(window().width(), 380);
    EXPECT_LE(list->widget()->width(), room) << "the list is no wider than its viewport";
    CodeCardWidget* card = content.cardWidget();
    ASSERT_NE(card, nullptr);
    const QRect cardBox(card->mapTo(list->viewport(), QPoint(0, 0)), card->size());
    EXPECT_GE(cardBox.left(), 0);
    EXPECT_LE(cardBox.right(), room - 1) << "the card stays inside the viewport";
    for (QWidget* part : std::initializer_list<QWidget*>{card->primaryButton(), card->ageLabel()}) {
        EXPECT_LE(part->mapTo(list->viewport(), QPoint(part->width() - 1, 0)).x(), room - 1)
            << part->metaObject()->className();
    }
    QWidget* row = content.rowWidget(m().items().at(1).id);
    ASSERT_NE(row, nullptr);
    EXPECT_LE(row->mapTo(list->viewport(), QPoint(row->width() - 1, 0)).x(), room - 1);

    QLabel* service = card->serviceLabel();
    const bool fits = service->fontMetrics().horizontalAdvance(sender) <= service->contentsRect().width();
    EXPECT_EQ(painted(*service), fits ? sender
                                      : service->fontMetrics().elidedText(sender, Qt::ElideRight,
                                                                          service->contentsRect().width()));
    if (!fits) {
        EXPECT_TRUE(painted(*service).endsWith(QChar(0x2026))) << painted(*service).toStdString();
    }
    QLabel* origination = card->originationLabel();
    EXPECT_LE(origination->fontMetrics().horizontalAdvance(painted(*origination)),
              origination->contentsRect().width());
}

INSTANTIATE_TEST_SUITE_P(Senders, PopoverWithALongSender, testing::ValuesIn(kLongSenders),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return "Length" + std::to_string(std::strlen(info.param));
                         });

// A failed unlock from the footer: its text stays on one line beside the button, elided, whole in the
// tool tip; the footer keeps its height and stays below the list, inside the window.
TEST_F(PopoverOnTheDisplay, TheUnlockErrorStaysOnOneLine)
{
    for (int index = 0; index < 4; ++index) {
        ingest(text(QStringLiteral("u%1").arg(index), 10 + 60 * index,
                    QStringLiteral("Your code is %1.").arg(710000 + index)));
    }
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    MenuContentWidget& content = *window().content();
    const int footerHeight = content.footer()->height();
    const QString failure =
        QStringLiteral("The authentication agent refused the request because no agent is registered for this "
                       "session and the "
                       "polkit daemon could not find another way to ask for your password on this display.");
    QTest::mouseClick(content.lockButton(), Qt::LeftButton);
    ASSERT_EQ(prompts.size(), 1u);
    prompt().answer(std::make_exception_ptr(std::runtime_error(failure.toStdString())));
    QLabel* error = content.unlockErrorLabel();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return error->isVisible(); }, 3s));
    ASSERT_TRUE(TestSupport::caughtUpWithX(window()));

    EXPECT_FALSE(painted(*error).contains(QLatin1Char('\n'))) << "one line";
    EXPECT_LE(error->height(), content.lockButton()->height()) << "no taller than the button beside it";
    EXPECT_TRUE(painted(*error).endsWith(QChar(0x2026))) << painted(*error).toStdString();
    EXPECT_TRUE(error->toolTip().contains(failure.left(60))) << error->toolTip().toStdString();
    EXPECT_TRUE(error->toolTip().contains(QStringLiteral("this display.")));
    EXPECT_EQ(content.footer()->height(), footerHeight);
    const QRect listBox(content.list()->mapTo(&window(), QPoint(0, 0)), content.list()->size());
    const QRect footerBox(content.footer()->mapTo(&window(), QPoint(0, 0)), content.footer()->size());
    EXPECT_GT(footerBox.top(), listBox.bottom()) << "the footer stays below the list";
    EXPECT_LE(footerBox.bottom(), window().height() - 1) << "and inside the window";
}

// The first opening of a fresh popover has the laid-out height already: a second opening finds it
// the same, and the window is as high as its content.
TEST_F(PopoverOnTheDisplay, TheFirstOpeningHasTheLaidOutHeight)
{
    // A new user's first sight: every source off (the attention strip) and the test code on the card.
    m().showTestCode();
    awaitReadings();
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    ASSERT_TRUE(TestSupport::caughtUpWithX(window())); // a late layout pass or resize is in
    const int first = window().height();
    MenuContentWidget& content = *window().content();
    EXPECT_EQ(first,
              content.heightForWidth(380) > 0 ? content.heightForWidth(380) : content.sizeHint().height());
    window().hide();
    ASSERT_TRUE(closed());
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    ASSERT_TRUE(TestSupport::caughtUpWithX(window()));
    EXPECT_EQ(window().height(), first) << "the second opening";
    const QRect card(content.cardWidget()->mapTo(&window(), QPoint(0, 0)), content.cardWidget()->size());
    const QRect footer(content.footer()->mapTo(&window(), QPoint(0, 0)), content.footer()->size());
    EXPECT_LT(card.bottom(), footer.top()) << "the card ends above the footer";
}

// The application's own tile (the test item) drawn at 1.2 × over the 38 px header, whole.
TEST_F(PopoverOnTheDisplay, TheApplicationTileOverflowsTheHeaderWhole)
{
    m().showTestCode();
    awaitReadings();
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    QCoreApplication::processEvents();
    CodeCardWidget* card = window().content()->cardWidget();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->header()->height(), 38);
    ServiceIconWidget* icon = card->serviceIcon();
    EXPECT_EQ(icon->height(), qCeil(38 * ServiceIcon::applicationRatio));
    EXPECT_EQ(icon->visibleRegion().boundingRect(), icon->rect()) << "no part of the tile is cut";
}

} // namespace

namespace {

// Where a control sits in the window, for reading order.
QRect boxIn(QWidget& window, QWidget* control)
{
    return QRect(control->mapTo(&window, QPoint(0, 0)), control->size());
}

// Reading order: a row above comes first; on one row (boxes overlapping vertically), the left one.
bool readsBefore(const QRect& a, const QRect& b)
{
    if (a.bottom() < b.top() || b.bottom() < a.top()) {
        return a.top() < b.top();
    }
    return a.left() < b.left();
}

// Tab walks the popover's controls in the order they are seen, top to bottom and left to right in the
// footer, and stops only where a control shows its focus.
TEST_F(PopoverOnTheDisplay, TabWalksTheControlsInTheOrderTheyAreSeen)
{
    m().showTestCode(); // locked: the card's Unlock; every source off: the strip's "Fix…"
    awaitReadings();
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    MenuContentWidget& content = *window().content();
    ASSERT_TRUE(content.strip()->isVisible());
    QWidget* start = content.lockButton();
    start->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return start->hasFocus(); }, 3s));

    std::vector<QWidget*> stops{start};
    for (int step = 0; step < 30; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        if (now == start) {
            break;
        }
        stops.push_back(now);
    }
    ASSERT_EQ(QApplication::focusWidget(), start) << "Tab comes round again";
    std::vector<std::string> names;
    for (QWidget* stop : stops) {
        names.push_back(stop->metaObject()->className() + (": " + stop->accessibleName().toStdString()));
        EXPECT_TRUE(stop->isVisible()) << names.back();
        EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(stop), nullptr)
            << "no stop without a focus mark: " << names.back();
        EXPECT_NE(stop, content.list()->viewport()) << names.back();
    }
    std::string chain;
    for (const std::string& name : names) {
        chain += name + " → ";
    }
    SCOPED_TRACE(chain);
    // From the first control seen, the stops read in order.
    const auto first = std::min_element(stops.begin(), stops.end(), [&](QWidget* a, QWidget* b) {
        return readsBefore(boxIn(window(), a), boxIn(window(), b));
    });
    std::rotate(stops.begin(), first, stops.end());
    for (std::size_t index = 1; index < stops.size(); ++index) {
        EXPECT_TRUE(readsBefore(boxIn(window(), stops[index - 1]), boxIn(window(), stops[index])))
            << stops[index - 1]->metaObject()->className() << " before "
            << stops[index]->metaObject()->className() << " (stop " << index << ")";
    }
    EXPECT_EQ(stops.back(), content.moreButton()) << "the footer ends the round";
}

// The window's keys, Ctrl+, (Settings…) and Ctrl+Backspace (Clear Code), act as before and after the
// "…" menu, which shows the same keys beside its entries, has been opened.
TEST_F(PopoverOnTheDisplay, TheWindowsKeysActAfterItsMenuWasOpened)
{
    int settingsOpened = 0;
    Scenes::add(Scenes::settings, [&] { ++settingsOpened; });
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    QMenu* menu = window().content()->overflowMenu();
    XClient input;
    ASSERT_TRUE(input.ok());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(TestSupport::spinUntil([&] { return window().isActiveWindow(); }, 3s));
        input.chord({XK_Control_L, XK_comma});
        EXPECT_TRUE(TestSupport::spinUntil([&] { return settingsOpened == round + 1; }, 3s));
        // The menu runs its own event loop: it closes from inside it.
        QTimer::singleShot(0, menu, [&] {
            EXPECT_TRUE(TestSupport::spinUntil([&] { return menu->isVisible(); }, 3s));
            menu->close();
        });
        menu->exec(window().mapToGlobal(QPoint(300, 300)));
        window().activateWindow();
    }
    Scenes::add(Scenes::settings, {});
}

// The "…" button: once its menu closes with the pointer elsewhere it is drawn flat again.
TEST_F(PopoverOnTheDisplay, TheMoreButtonDropsItsFrameWhenItsMenuCloses)
{
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    QToolButton* more = window().content()->moreButton();
    QMenu* menu = window().content()->overflowMenu();
    XClient input;
    ASSERT_TRUE(input.ok());
    const QPoint button = more->mapToGlobal(more->rect().center());
    // Twice: the first menu must leave nothing behind.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        input.move(button.x(), button.y());
        ASSERT_TRUE(TestSupport::spinUntil([&] { return more->underMouse(); }, 3s));
        // The menu runs its own event loop: once it is on the screen the pointer moves onto it, and
        // once it has seen the pointer arrive Escape closes it from there.
        bool shown = false;
        QTimer::singleShot(0, menu, [&] {
            shown = TestSupport::spinUntil([&] { return menu->isVisible(); }, 3s) &&
                    TestSupport::caughtUpWithX(*menu);
            const QPoint onMenu = menu->geometry().center();
            input.move(onMenu.x(), onMenu.y());
            EXPECT_TRUE(TestSupport::spinUntil([&] { return menu->underMouse(); }, 3s));
            input.chord({XK_Escape});
        });
        more->showMenu();
        ASSERT_TRUE(shown);
        ASSERT_TRUE(TestSupport::caughtUpWithX(window())); // the crossing events of the closing menu are in
        EXPECT_FALSE(menu->isVisible());
        EXPECT_FALSE(more->isDown());
        EXPECT_FALSE(more->underMouse()) << "the pointer is on the menu's place, not on the button";
    }
}

// Qt's style-sheet style and its rich-text documents each bring a large part of Qt into memory
// for the whole run: the popover's field, its "…" button and its day titles are drawn without them.
TEST_F(PopoverOnTheDisplay, DrawsWithoutStyleSheetsOrRichText)
{
    ingest(text(QStringLiteral("today"), 10));
    ingest(text(QStringLiteral("earlier"), 3 * 86400, QStringLiteral("Your code is 314159.")));
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    QStringList titles;
    for (const QWidget* widget : window().findChildren<QWidget*>()) {
        SCOPED_TRACE(widget->metaObject()->className());
        EXPECT_STRNE(widget->style()->metaObject()->className(), "QStyleSheetStyle");
        if (const auto* label = qobject_cast<const QLabel*>(widget); label && label->isVisible()) {
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            EXPECT_FALSE(rich) << label->text().toStdString();
            titles << label->text();
        }
    }
    EXPECT_TRUE(titles.contains(QStringLiteral("1 code")))
        << "the earlier day's title: " << titles.join(u'|').toStdString();
}

} // namespace

namespace {

// A plain tray click opens the popover with nothing focused and nothing drawn selected (not the
// latest card either); Tab reaches the search field, which then selects the card. (A search request
// focusing the field: SearchOpensItFocusedAndReturnCopiesToTheClipboardOnly.)
class PopoverOpenedPlainly : public PopoverOnTheDisplay {
protected:
    void SetUp() override
    {
        unlock();
        for (int index = 0; index < 6; ++index) {
            ingest(text(QStringLiteral("f%1").arg(index), 10 + 60 * index,
                        QStringLiteral("Your code is %1.").arg(700000 + index)));
        }
        emit app->trayIcon()->activated(QSystemTrayIcon::Trigger);
        ASSERT_TRUE(opened());
        // By the time the activation has handed the focus to any widget, it would have been the field.
        ASSERT_TRUE(TestSupport::spinUntil([] { return QApplication::focusWidget() != nullptr; }, 3s))
            << "no widget of the popover took the focus";
        MenuContent& presenter = app->content();
        QWidget* focused = QApplication::focusWidget();
        EXPECT_FALSE(focused->focusPolicy() & Qt::TabFocus)
            << "a control holds the focus: " << focused->metaObject()->className();
        EXPECT_TRUE(field()->isVisible()) << "six items show the field";
        EXPECT_FALSE(field()->hasFocus()) << "the field's cursor blinks";
        EXPECT_FALSE(presenter.searchFocused());
        EXPECT_EQ(presenter.highlightedID(), std::nullopt);
        ASSERT_NE(content().cardWidget(), nullptr);
        for (const CodeItem& item : presenter.orderedResults()) {
            if (CodeRowWidget* row = content().rowWidget(item.id)) {
                EXPECT_FALSE(row->row().selected());
            }
        }
    }

    MenuContentWidget& content() { return *window().content(); }
    QLineEdit* field() { return content().searchField(); }
};

TEST_F(PopoverOpenedPlainly, TabReachesTheFieldAndTheNextOpeningStartsUnfocused)
{
    MenuContent& presenter = app->content();
    // Tab goes through the controls as they are seen: the strip's "Fix…" (every source is off), then
    // the field.
    for (int step = 0; step < 2 && !field()->hasFocus(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_TRUE(field()->hasFocus()) << "Tab reaches the field";
    ASSERT_FALSE(presenter.orderedResults().empty());
    EXPECT_EQ(presenter.highlightedID(), presenter.orderedResults().front().id)
        << "the latest card is selected";

    // Closed from the focused field: the next activation hands the focus to the content again.
    QTest::keyClick(field(), Qt::Key_Escape);
    ASSERT_FALSE(window().isVisible());
    EXPECT_EQ(window().focusWidget(), &content());
    EXPECT_FALSE(presenter.searchFocused());
    EXPECT_EQ(presenter.highlightedID(), std::nullopt);
}

} // namespace

namespace {

// Eight codes from different senders (one of 60 characters, the oldest expired) and a sign-in link,
// locked, every source off: the strip, the field, the card with its "Unlock", "Show 3 Older" and
// the footer's "Can’t find your code?".
// The application's own look (ControlStyle over Fusion, as the program and the scenes install it),
// set before the first widget is made and given back after the last has gone.
class InTheApplicationsLook {
protected:
    InTheApplicationsLook() : m_style(QApplication::style()->name())
    {
        QApplication::setStyle(new ControlStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    }
    ~InTheApplicationsLook() { QApplication::setStyle(m_style); }

private:
    const QString m_style;
};

// Drawn in the application's own look, which the other popover tests of this program do without.
class PopoverWithEightCodes : public InTheApplicationsLook, public PopoverOnTheDisplay {
protected:
    void SetUp() override
    {
        const char* const senders[] = {
            "Contoso Bank",  "Northwind Traders Customer Security Operations Team Division",
            "Fabrikam",      "Litware",
            "Tailspin Toys", "Adatum",
            "Proseware",     "Woodgrove"};
        for (int index = 0; index < 8; ++index) {
            ingest(codeMailFrom(QString::fromLatin1(senders[index]), QStringLiteral("c%1").arg(index),
                                index == 7 ? 900 : 40 + 50 * index, QString::number(482913 + 1111 * index)));
        }
        ingest(mail(QStringLiteral("link"), 120));
        ASSERT_EQ(m().items().size(), 9u);
        // The previous fixture's trayer may be seen to go only now, after this one's came, and the
        // icon is embedded again: the popover opens under the icon once the tray is back.
        ASSERT_TRUE(TestSupport::spinUntil(
            [&] {
                return QSystemTrayIcon::isSystemTrayAvailable() && app->trayIcon() &&
                       !app->trayIcon()->geometry().isEmpty();
            },
            10s));
        ASSERT_TRUE(window().open());
        ASSERT_TRUE(opened());
        ASSERT_TRUE(TestSupport::caughtUpWithX(window()));
        ASSERT_GT(window().geometry().top(), app->trayIcon()->geometry().bottom())
            << "under the tray's panel";
    }

    MenuContentWidget& content() { return *window().content(); }

    // The parts of the content, top to bottom, as laid out now.
    std::vector<std::pair<QWidget*, QRect>> parts()
    {
        std::vector<std::pair<QWidget*, QRect>> shown;
        QLayout* layout = content().layout();
        for (int index = 0; index < layout->count(); ++index) {
            QWidget* part = layout->itemAt(index)->widget();
            if (part && part->isVisible()) {
                shown.emplace_back(part, part->geometry());
            }
        }
        return shown;
    }
};

// The height of a part laid out at its width.
int wantedHeight(const QWidget& part)
{
    return part.hasHeightForWidth() ? part.heightForWidth(part.width()) : part.sizeHint().height();
}

// Typing a query, a query that finds nothing, and clearing it: at every step the window is as high
// as its content, every part as high as it wants with nothing between the parts, the list ends at
// its last row, and the search row keeps its size and place; cleared, everything is where it was.
TEST_F(PopoverWithEightCodes, TheWindowFollowsItsContentThroughASearch)
{
    QLineEdit* field = content().searchField();
    const auto before = parts();
    const int opened = window().height();
    const QRect searchRow = content().searchRow()->geometry();
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return field->hasFocus(); }, 3s));

    struct Step {
        const char* name;
        std::function<void()> act;
        bool card;
    };
    const Step steps[] = {
        {"a query", [&] { QTest::keyClicks(field, QStringLiteral("o")); }, false},
        {"more of it", [&] { QTest::keyClicks(field, QStringLiteral("n")); }, false},
        {"no match", [&] { QTest::keyClicks(field, QStringLiteral("zzq")); }, false},
        {"cleared by its button",
         [&] {
             auto* clear = content().searchRow()->findChild<QToolButton*>();
             ASSERT_NE(clear, nullptr);
             ASSERT_TRUE(clear->isVisible());
             QTest::mouseClick(clear, Qt::LeftButton);
         },
         true},
        {"typed again", [&] { QTest::keyClicks(field, QStringLiteral("a")); }, false},
        {"cleared by Backspace", [&] { QTest::keyClick(field, Qt::Key_Backspace); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        ASSERT_TRUE(TestSupport::caughtUpWithX(window()));
        EXPECT_EQ(content().cardWidget()->isVisible(), step.card);
        const auto now = parts();
        ASSERT_FALSE(now.empty());
        int top = 0;
        for (const auto& [part, box] : now) {
            SCOPED_TRACE(part->metaObject()->className());
            EXPECT_EQ(box.top(), top) << "nothing between the parts";
            if (part == content().list()) {
                EXPECT_EQ(box.height(), part->minimumHeight());
            } else {
                EXPECT_EQ(box.height(), wantedHeight(*part)) << "no part stretched";
            }
            top = box.bottom() + 1;
        }
        EXPECT_EQ(top, content().height()) << "the footer ends the content";
        EXPECT_EQ(content().height(), window().height());
        EXPECT_EQ(window().height(), content().contentHeight()) << "the window is as high as its content";
        EXPECT_EQ(content().searchRow()->geometry(), searchRow) << "the search row keeps its size and place";

        // Short of the list's limit, the list ends at its last shown widget.
        QScrollArea* list = content().list();
        if (list->verticalScrollBar()->maximum() == 0) {
            int last = 0;
            for (QWidget* inside :
                 list->widget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (inside->isVisible() && inside != content().selectionHighlight()) {
                    last = std::max(last, inside->geometry().bottom() + 1);
                }
            }
            EXPECT_EQ(last, list->height()) << "no blank space above the footer";
        }
    }
    EXPECT_EQ(window().height(), opened) << "cleared, the window is as high as when it opened";
    const auto after = parts();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t index = 0; index < after.size(); ++index) {
        EXPECT_EQ(after[index].second, before[index].second) << after[index].first->metaObject()->className();
    }
}

// Runs xprop on the root window of the test display; true when it exited with 0.
bool xpropRoot(const QStringList& arguments)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), QStringList{QStringLiteral("-root")} + arguments);
    return xprop.waitForFinished(5000) && xprop.exitStatus() == QProcess::NormalExit && xprop.exitCode() == 0;
}

// On a screen too low for the whole list the list scrolls. A query that finds nothing leaves the
// list a few pixels high; cleared, the card is highlighted again while the list still has that
// height, and the window grows only afterwards: the list must be back at its top, the card whole.
TEST_F(PopoverWithEightCodes, OnALowScreenAClearedSearchShowsTheCardWhole)
{
    window().hide();
    ASSERT_TRUE(closed());
    QScreen* screen = window().screen();
    const QRect full = screen->availableGeometry();
    // The work area a panel at the foot of the screen would leave; the bare display has no window
    // manager to rewrite it.
    const QRect low(full.left(), full.top(), full.width(), 560);
    ASSERT_TRUE(xpropRoot(
        {"-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
         QStringLiteral("%1, %2, %3, %4").arg(low.x()).arg(low.y()).arg(low.width()).arg(low.height())}));
    const auto restore = qScopeGuard([&] {
        EXPECT_TRUE(xpropRoot({"-remove", "_NET_WORKAREA"}));
        EXPECT_TRUE(TestSupport::spinUntil([&] { return screen->availableGeometry() == full; }, 5s));
    });
    ASSERT_TRUE(TestSupport::spinUntil([&] { return screen->availableGeometry() == low; }, 5s));
    ASSERT_TRUE(window().open());
    ASSERT_TRUE(opened());
    ASSERT_TRUE(TestSupport::caughtUpWithX(window()));

    QScrollArea* list = content().list();
    ASSERT_GT(list->verticalScrollBar()->maximum(), 0) << "the list scrolls on this screen";
    const auto cardWhole = [&] {
        const QRect card(content().cardWidget()->mapTo(list->viewport(), QPoint(0, 0)),
                         content().cardWidget()->size());
        return list->viewport()->rect().contains(card);
    };
    ASSERT_EQ(list->verticalScrollBar()->value(), 0);
    ASSERT_TRUE(cardWhole());

    QLineEdit* field = content().searchField();
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return field->hasFocus(); }, 3s));
    struct Step {
        const char* name;
        const char* typed;
    };
    for (const Step& step : {Step{"cleared by its button", nullptr}, Step{"cleared by Backspace", "\b"}}) {
        SCOPED_TRACE(step.name);
        QTest::keyClicks(field, QStringLiteral("zzq"));
        ASSERT_TRUE(TestSupport::caughtUpWithX(window()));
        ASSERT_FALSE(content().cardWidget()->isVisible());
        if (step.typed) {
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Backspace);
        } else {
            auto* clear = content().searchRow()->findChild<QToolButton*>();
            ASSERT_NE(clear, nullptr);
            QTest::mouseClick(clear, Qt::LeftButton);
        }
        ASSERT_TRUE(TestSupport::caughtUpWithX(window()));
        ASSERT_TRUE(content().cardWidget()->isVisible());
        EXPECT_EQ(list->verticalScrollBar()->value(), 0) << "the list is back at its top";
        EXPECT_TRUE(cardWhole()) << "the card shows whole";
        EXPECT_LE(window().frameGeometry().bottom(), low.bottom()) << "inside the work area";
    }
}

} // namespace

namespace {

// How much of `before` changed visibly in `after` (the same place of the window): the pixels whose
// two colours stand at least 1.5:1 apart.
int visiblyChanged(const QImage& before, const QImage& after)
{
    int changed = 0;
    for (int y = 0; y < std::min(before.height(), after.height()); ++y) {
        for (int x = 0; x < std::min(before.width(), after.width()); ++x) {
            if (Theme::contrast(before.pixelColor(x, y), after.pixelColor(x, y)) >= 1.5) {
                ++changed;
            }
        }
    }
    return changed;
}

// Every stop of Tab in the popover shows that it has the focus: the place of the control (and of the
// panel it stands on) is drawn visibly otherwise than with the focus elsewhere, over at least a line
// as long as the control is wide (a ring, not a text cursor).
TEST_F(PopoverWithEightCodes, EveryTabStopShowsItsFocus)
{
    ASSERT_TRUE(app->content().olderButton().has_value());
    QWidget* parked = &content(); // where an opening leaves the focus: it draws no mark
    ASSERT_TRUE(parked->hasFocus());
    const auto around = [&](QWidget* stop) {
        return QRect(stop->mapTo(&window(), QPoint(0, 0)), stop->size()).adjusted(-12, -12, 12, 12) &
               window().rect();
    };
    std::vector<QWidget*> stops;
    for (int step = 0; step < 30; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* stop = QApplication::focusWidget();
        ASSERT_NE(stop, nullptr);
        if (!stops.empty() && stop == stops.front()) {
            break;
        }
        stops.push_back(stop);
        ASSERT_TRUE(TestSupport::caughtUpWithX(window()));
        const QRect place = around(stop);
        const QImage focused = window().grab(place).toImage();
        parked->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage unfocused = window().grab(place).toImage();
        stop->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const std::string name =
            stop->metaObject()->className() + (": " + stop->accessibleName().toStdString()) + " / " +
            (qobject_cast<QAbstractButton*>(stop) ? qobject_cast<QAbstractButton*>(stop)->text().toStdString()
                                                  : std::string());
        EXPECT_GE(visiblyChanged(unfocused, focused), stop->width()) << "no visible focus on " << name;
    }
    EXPECT_GE(stops.size(), 8u)
        << "the field, the card's Unlock, Open, Show Older, Unlock, Can't find, gear, …";
}

class ShowOlder : public PopoverWithEightCodes {
protected:
    QPushButton* older()
    {
        for (QPushButton* button : content().findChildren<QPushButton*>()) {
            if (button->text().startsWith(QStringLiteral("Show "))) {
                return button;
            }
        }
        return nullptr;
    }
};

// A pointer click on "Show 3 Older" lists them and leaves the focus where it was: not in the field,
// so the card takes no accent ring.
TEST_F(ShowOlder, APointerClickMovesNoFocus)
{
    MenuContent& presenter = app->content();
    QWidget* before = QApplication::focusWidget();
    ASSERT_EQ(before, &content());
    QPushButton* older = this->older();
    ASSERT_TRUE(older && older->isVisible());
    XClient input;
    ASSERT_TRUE(input.ok());
    const QPoint at = older->mapToGlobal(older->rect().center());
    input.click(at.x(), at.y());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !older->isVisible(); }, 3s))
        << "the click listed the older items";
    ASSERT_TRUE(TestSupport::caughtUpWithX(window()));
    EXPECT_EQ(QApplication::focusWidget(), before);
    EXPECT_FALSE(content().searchField()->hasFocus());
    EXPECT_FALSE(presenter.searchFocused());
    EXPECT_EQ(presenter.highlightedID(), std::nullopt) << "the card takes no accent ring";
}

// Pressed from the keyboard, the button hands the focus on to the next control (the footer's
// "Unlock"), not round to the search field.
TEST_F(ShowOlder, PressedFromTheKeyboardItHandsTheFocusOn)
{
    QPushButton* older = this->older();
    ASSERT_TRUE(older && older->isVisible());
    older->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(older->hasFocus());
    QTest::keyClick(older, Qt::Key_Space);
    ASSERT_FALSE(older->isVisible()) << "the key listed the older items";
    EXPECT_EQ(QApplication::focusWidget(), content().lockButton());
    EXPECT_FALSE(app->content().searchFocused());
    EXPECT_EQ(app->content().highlightedID(), std::nullopt);
}

// What the X server shows of the popover: the corners cut round to what lies behind, and the
// hairline all round the panel, along the card and the list as along the header and the footer.
TEST_F(PopoverWithEightCodes, TheHairlineGoesRoundTheRoundedPanel)
{
    const QRect frame = window().geometry();
    const QImage shown =
        window().screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    ASSERT_EQ(shown.size(), frame.size());
    const QColor fill = window().palette().color(QPalette::Window);
    for (const QPoint corner : {QPoint(0, 0), QPoint(frame.width() - 1, 0), QPoint(0, frame.height() - 1),
                                QPoint(frame.width() - 1, frame.height() - 1)}) {
        EXPECT_GE(Theme::contrast(shown.pixelColor(corner), fill), 1.5)
            << "corner " << corner.x() << "," << corner.y() << " cut away";
    }
    const int straight = int(PopoverWindow::cornerRadius) + 1;
    const QColor hairline = shown.pixelColor(0, frame.height() / 2);
    EXPECT_NE(hairline, fill);
    int breaks = 0;
    const auto edge = [&](int x, int y) {
        if (shown.pixelColor(x, y) != hairline) {
            ++breaks;
        }
    };
    for (int y = straight; y < frame.height() - straight; ++y) {
        edge(0, y);
        edge(frame.width() - 1, y);
    }
    for (int x = straight; x < frame.width() - straight; ++x) {
        edge(x, 0);
        edge(x, frame.height() - 1);
    }
    EXPECT_EQ(breaks, 0) << "edge pixels without the hairline";
    const QRect list(content().list()->mapTo(&window(), QPoint(0, 0)), content().list()->size());
    EXPECT_EQ(shown.pixelColor(0, list.center().y()), hairline) << "beside the list";
}

} // namespace
