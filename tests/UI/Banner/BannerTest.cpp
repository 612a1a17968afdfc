// The banner's timing through its injected timer, its window on the test environment's Xvfb
// display: where it goes, that it never takes the focus, that the first click on it copies (read
// back with xclip), and that it asks to be on every workspace.

#include "CodeViewsSupport.h"

#include "Async.h"
#include "XCaughtUp.h"

#include "System/Clipboard.h"
#include "System/Desktop.h"
#include "UI/Banner/Banner.h"
#include "UI/Banner/BannerCard.h"
#include "UI/Banner/BannerWindow.h"
#include "UI/CodeCard/CodeCardWidget.h"
#include "UI/Components/ActionButtonWidget.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/Components/GlyphButtonWidget.h"
#include "UI/Components/IconStore.h"
#include "UI/Components/OriginBadge.h"
#include "UI/Components/ServiceIconWidget.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// Xlib last: its macros clash with Qt's and GoogleTest's names.
#include "BannerFixture.h"

#include <X11/Xatom.h>

namespace {

using namespace CodeViews;
using namespace std::chrono_literals;

// One step of a banner script and what the pending hide is afterwards.
enum class Op { arrive, arriveLink, enter, leave, copy, open, dismiss, copyLatest, fire, removeItem };
struct Step {
    Op op;
    qint64 pending; // -1: nothing pending
    Banner::State state;
};
struct TimingCase {
    const char* name;
    std::vector<Step> steps;
};

using S = Banner::State;

const TimingCase kTimingCases[] = {
    {"ShowArmsTwentyFiveSeconds", {{Op::arrive, 25000, S::shown}, {Op::fire, -1, S::hidden}}},
    {"HoverHoldsLeaveHidesSixSecondsLater",
     {{Op::arrive, 25000, S::shown},
      {Op::enter, -1, S::shown},
      {Op::fire, -1, S::shown},
      {Op::leave, 6000, S::shown},
      {Op::enter, -1, S::shown},
      {Op::leave, 6000, S::shown},
      {Op::fire, -1, S::hidden}}},
    {"CopyHidesAfterOneSecond",
     {{Op::arrive, 25000, S::shown}, {Op::copy, 1000, S::shown}, {Op::fire, -1, S::hidden}}},
    {"OpenHidesAfterThreeTenths", {{Op::arriveLink, 25000, S::shown}, {Op::open, 300, S::shown}}},
    {"DismissHidesAtOnce",
     {{Op::arrive, 25000, S::shown},
      {Op::enter, -1, S::shown},
      {Op::dismiss, 0, S::shown},
      {Op::fire, -1, S::hidden}}},
    {"CopyLatestKeyShowsForOneAndAHalfSeconds",
     {{Op::arrive, 25000, S::shown}, {Op::copyLatest, 1500, S::shown}}},
    {"ASecondArrivalRestartsTheTimer",
     {{Op::arrive, 25000, S::shown}, {Op::copy, 1000, S::shown}, {Op::arrive, 25000, S::shown}}},
    {"AnItemLeavingTheListHidesAtOnce", {{Op::arrive, 25000, S::shown}, {Op::removeItem, -1, S::hidden}}},
};

class BannerTimingTest : public BannerFixture, public testing::WithParamInterface<TimingCase> {};

TEST_P(BannerTimingTest, FollowsTheScript)
{
    unlock();
    b();
    int arrivals = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(int(step.op));
        switch (step.op) {
        case Op::arrive:
            ++arrivals;
            ingest(text(QStringLiteral("m%1").arg(arrivals), 5 - arrivals,
                        QStringLiteral("Your code is %1.").arg(100000 + arrivals)));
            EXPECT_EQ(b().card()->item().id, item(0).id);
            break;
        case Op::arriveLink:
            ingest(mail(QStringLiteral("l%1").arg(++arrivals), 1));
            break;
        case Op::enter:
            b().card()->setHoveringCard(true);
            break;
        case Op::leave:
            b().card()->setHoveringCard(false);
            break;
        case Op::copy:
            b().card()->copy();
            break;
        case Op::open:
            b().card()->open();
            break;
        case Op::dismiss:
            EXPECT_TRUE(b().card()->showsDismiss());
            b().card()->dismiss();
            break;
        case Op::copyLatest:
            m().copyLatest();
            break;
        case Op::fire:
            fire();
            break;
        case Op::removeItem:
            m().dismiss(item(0));
            break;
        }
        EXPECT_EQ(pending(), step.pending);
        EXPECT_EQ(b().state(), step.state);
        EXPECT_EQ(b().window()->isVisible(), step.state != S::hidden);
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, BannerTimingTest, testing::ValuesIn(kTimingCases),
                         [](const testing::TestParamInfo<TimingCase>& info) {
                             return std::string(info.param.name);
                         });

class BannerTest : public BannerFixture {};

TEST_F(BannerTest, AnUnknownItemIsNotShown)
{
    b().show(QUuid::createUuid());
    EXPECT_EQ(b().state(), S::hidden);
    EXPECT_EQ(pending(), -1);
}

TEST_F(BannerTest, HoverDuringTheSlideOutBringsTheCardBack)
{
    b(false);
    ingest(text("m1", 1));
    BannerWindow* window = b().window();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return b().state() == S::shown; }));
    const QPoint shown = window->pos();
    fire();
    EXPECT_EQ(b().state(), S::fadingOut);
    EXPECT_TRUE(window->sliding());
    b().card()->setHoveringCard(true);
    EXPECT_EQ(b().state(), S::shown);
    EXPECT_FALSE(window->sliding());
    EXPECT_EQ(window->pos(), shown);
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
    EXPECT_TRUE(window->isVisible());
    // Left again, it slides out to the right and goes.
    b().card()->setHoveringCard(false);
    fire();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return b().state() == S::hidden; }));
    EXPECT_EQ(window->pos(), shown + QPoint(24, 0));
    EXPECT_FALSE(window->isVisible());
}

// Dismissed with its close button, the banner slides out; the pointer leaving the card on the way
// (the card moves away under it) does not bring it back.
TEST_F(BannerTest, ADismissedBannerStaysDismissedWhenThePointerLeavesOnTheWay)
{
    b(false);
    ingest(text("m1", 1));
    BannerWindow* window = b().window();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return b().state() == S::shown; }));
    b().card()->setHoveringCard(true);
    b().card()->dismiss();
    fire();
    ASSERT_EQ(b().state(), S::fadingOut);
    b().card()->setHoveringCard(false);
    EXPECT_EQ(b().state(), S::fadingOut) << "still on its way out";
    EXPECT_TRUE(window->sliding());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return b().state() == S::hidden; }));
    EXPECT_FALSE(window->isVisible());
    fire(); // the hide the leave asked for finds nothing to do
    EXPECT_EQ(b().state(), S::hidden);
    EXPECT_FALSE(window->isVisible());
}

// Counts the times a window is mapped.
class ShowCounter : public QObject {
public:
    int shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            ++shows;
        }
        return false;
    }
};

// A banner the application hid (Return in the popover, an open that leaves the menu) is hidden: its
// own 25-second hide does not show the window again to slide it out.
TEST_F(BannerTest, ABannerTheApplicationHidIsNotShownAgainByItsOwnHide)
{
    b(false);
    ingest(text("m1", 1));
    BannerWindow* window = b().window();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return b().state() == S::shown; }));
    ShowCounter counter;
    window->installEventFilter(&counter);
    Desktop().hideApplication();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(b().state(), S::hidden);
    fire();
    // A hide that showed the window again would have done it at once, to slide it out from there.
    EXPECT_FALSE(window->sliding()) << "no slide-out began";
    ASSERT_TRUE(TestSupport::caughtUpWithX(*window));
    EXPECT_EQ(counter.shows, 0) << "not shown again";
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(b().state(), S::hidden);
    window->removeEventFilter(&counter);

    // The next arrival shows it as usual.
    clock.advance(1000);
    ingest(text("m2", 0, QStringLiteral("Your code is 202020.")));
    EXPECT_TRUE(TestSupport::spinUntil([&] { return window->isVisible() && b().state() == S::shown; }));
}

// What a label paints: an eliding label's shown text, a plain label's whole text.
QString painted(const QLabel& label)
{
    const auto* elided = dynamic_cast<const ElidedLabel*>(&label);
    return elided ? elided->shownText() : label.text();
}

// Long mail senders in the banner's card: elided with "…" inside the 356 px card.
TEST_F(BannerTest, LongSendersAreElidedInTheCard)
{
    b(true);
    for (const char* name : {"Amazon.com Customer Service", "Fabrikam Payments Account Support",
                             "Northwind Traders Customer Security Operations Team"}) {
        const QString sender = QString::fromUtf8(name);
        SCOPED_TRACE(name);
        // Each newer than the last.
        clock.advance(1000);
        const IncomingMessage message =
            codeMailFrom(sender, QStringLiteral("s") + sender, -double(kStart.secsTo(clock.now())),
                         QString::number(300000 + sender.size()));
        ingest(message);
        ASSERT_EQ(item(0).service, sender);
        BannerWindow* window = b().window();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return window->isVisible(); }));
        QCoreApplication::processEvents();
        CodeCardWidget* card = window->cardWidget();
        EXPECT_EQ(card->width(), BannerCard::width);
        EXPECT_EQ(window->width(), BannerCard::windowWidth);
        QLabel* service = card->serviceLabel();
        const int room = service->contentsRect().width();
        EXPECT_LE(service->mapTo(card, QPoint(service->width(), 0)).x(), card->width());
        const bool fits = service->fontMetrics().horizontalAdvance(sender) <= room;
        EXPECT_EQ(painted(*service),
                  fits ? sender : service->fontMetrics().elidedText(sender, Qt::ElideRight, room));
        if (!fits) {
            EXPECT_TRUE(painted(*service).endsWith(QChar(0x2026)));
        }
        EXPECT_LE(card->ageLabel()->mapTo(card, QPoint(card->ageLabel()->width(), 0)).x(), card->width() - 16)
            << "the age keeps its place at the card's edge";
    }
}

// The application's own tile (the test item) at 1.2 × over the card's 38 px header, drawn whole.
TEST_F(BannerTest, TheApplicationTileIsDrawnWhole)
{
    b(true);
    m().showTestCode();
    awaitReadings();
    BannerWindow* window = b().window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return window->isVisible(); }));
    QCoreApplication::processEvents();
    CodeCardWidget* card = window->cardWidget();
    EXPECT_EQ(card->header()->height(), 38);
    ServiceIconWidget* icon = card->serviceIcon();
    EXPECT_EQ(icon->height(), qCeil(38 * ServiceIcon::applicationRatio));
    EXPECT_EQ(icon->visibleRegion().boundingRect(), icon->rect());
}

QString readSelection(const QString& selection)
{
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", selection});
    // Our own process serves the selection: the event loop must run while xclip asks.
    TestSupport::spinUntil([&] { return xclip.state() == QProcess::NotRunning; });
    return xclip.exitCode() == 0 ? QString::fromUtf8(xclip.readAllStandardOutput()) : QString();
}

// The pointer moved and clicked through XTest on a connection of its own, as a user's would.
void clickAt(const QPoint& global)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XTestFakeMotionEvent(display, -1, global.x(), global.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

TEST_F(BannerTest, StandsTopRightNeverTakesTheFocusAndTheFirstClickCopies)
{
    Clipboard real(defaults, [](std::chrono::milliseconds, Clipboard::Check) {});
    clipboardService = &real;
    unlock();

    focusElsewhere();

    b(true);
    ingest(text("m1", 1));
    BannerWindow* window = b().window();
    ASSERT_TRUE(window);
    // Reduce motion and no compositor: put in place at once.
    EXPECT_EQ(b().state(), S::shown);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(
        TestSupport::spinUntil([&] { return window->isVisible() && window->isActiveWindow() == false; }));
    EXPECT_EQ(window->geometry().topLeft(),
              QPoint(area.right() + 1 - BannerCard::windowWidth, area.top() - 2));
    EXPECT_EQ(window->width(), BannerCard::windowWidth);
    EXPECT_EQ(QApplication::activeWindow(), &user);

    // On every workspace: sticky, beside the states Qt sets itself as it maps the window (above the
    // others), and no workspace number of its own, which window managers read differently.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11->display();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, Window(window->winId()), XInternAtom(display, "_NET_WM_STATE", False), 0, 64,
                       False, XA_ATOM, &type, &format, &count, &after, &data);
    ASSERT_NE(data, nullptr);
    // Xlib hands 32-bit items back as longs.
    const std::vector<unsigned long> states(reinterpret_cast<unsigned long*>(data),
                                            reinterpret_cast<unsigned long*>(data) + count);
    XFree(data);
    for (const char* name : {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_ABOVE"}) {
        EXPECT_EQ(std::count(states.begin(), states.end(), XInternAtom(display, name, False)), 1) << name;
    }
    XGetWindowProperty(display, Window(window->winId()), XInternAtom(display, "_NET_WM_DESKTOP", False), 0, 1,
                       False, XA_CARDINAL, &type, &format, &count, &after, &data);
    EXPECT_EQ(type, 0u) << "a workspace number set before mapping";
    if (data) {
        XFree(data);
    }

    // Another client's PRIMARY, which the click must leave alone (the shared display keeps whatever
    // earlier tests selected).
    QProcess marker;
    marker.start("xclip", {"-i", "-selection", "primary"});
    marker.write("marker-of-another-client");
    marker.closeWriteChannel();
    ASSERT_TRUE(marker.waitForFinished(5000));
    ASSERT_EQ(readSelection("primary"), "marker-of-another-client");

    ActionButtonWidget* copy = window->cardWidget()->primaryButton();
    const QPoint target = copy->mapToGlobal(copy->rect().center());
    clickAt(target);
    ASSERT_TRUE(
        TestSupport::spinUntil([&] { return !clipboard.copies.empty() || real.copied().has_value(); }));
    EXPECT_EQ(readSelection("clipboard"), kCode);
    EXPECT_EQ(readSelection("primary"), "marker-of-another-client");
    EXPECT_EQ(QApplication::activeWindow(), &user);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(pending(), 1000);
    // The model refers to the real clipboard: it goes before the clipboard does.
    m().setBanner(nullptr);
    banner.reset();
    model.reset();
    clipboardService = &clipboard;
}

TEST_F(BannerTest, ThePointerOnTheCardHoldsTheBannerAndLeavingItHidesItSixSecondsLater)
{
    b(true);
    ingest(text("m1", 1));
    BannerWindow* window = b().window();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(pending(), 25000);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const QPoint inside = window->cardWidget()->mapToGlobal(QPoint(60, 20));
    XTestFakeMotionEvent(display, -1, inside.x(), inside.y(), CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return b().card()->hoveringCard(); }));
    EXPECT_EQ(pending(), -1);
    EXPECT_TRUE(window->cardWidget()->dismissButton()->isVisible());
    XTestFakeMotionEvent(display, -1, 50, 900, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !b().card()->hoveringCard(); }));
    EXPECT_EQ(pending(), 6000);
}

} // namespace
