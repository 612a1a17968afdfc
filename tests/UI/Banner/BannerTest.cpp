// The banner's timing through its injected timer, its window on the test environment's Xvfb
// display: where it goes, that it never takes the focus, that the first click on it copies (read
// back with xclip), and that it asks to be on every workspace.

#include "CodeViewsSupport.h"

#include "Async.h"

#include "System/Clipboard.h"
#include "UI/Banner/Banner.h"
#include "UI/Banner/BannerCard.h"
#include "UI/Banner/BannerWindow.h"
#include "UI/CodeCard/CodeCardWidget.h"
#include "UI/Components/ActionButtonWidget.h"
#include "UI/Components/GlyphButtonWidget.h"
#include "UI/Components/IconStore.h"
#include "UI/Components/OriginBadge.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// Xlib last: its macros clash with Qt's and GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace CodeViews;
using namespace std::chrono_literals;

class BannerFixture : public CodeViewsFixture {
public:
    BannerFixture() : icons(defaults, home.filePath("Icons"))
    {
        defaults.set(Prefs::Key::serviceIcons, false);
        parkPointer();
    }

    // Earlier tests on the shared display may have left the pointer where the banner appears, which
    // would hold it as a hover does.
    static void parkPointer()
    {
        if (Display* display = XOpenDisplay(nullptr)) {
            XTestFakeMotionEvent(display, -1, 0, 0, CurrentTime);
            XSync(display, False);
            XCloseDisplay(display);
        }
    }

    ~BannerFixture() override
    {
        if (model) {
            model->setBanner(nullptr);
        }
        banner.reset();
    }

    Banner& b(bool reduceMotion = true)
    {
        if (!banner) {
            Banner::Options options;
            options.schedule = [this](std::chrono::milliseconds delay, Banner::Work work) {
                timers.emplace_back(delay, std::move(work));
            };
            options.reduceMotion = [this] {
                return still;
            };
            options.clock = clock.function();
            options.icons = &icons;
            options.badges = &badges;
            still = reduceMotion;
            banner = std::make_unique<Banner>(m(), options);
            m().setBanner(banner.get());
        }
        return *banner;
    }

    // The pending hide's delay in milliseconds, or -1 when none is pending.
    qint64 pending() { return b().hideTask().pending() ? b().hideTask().delay().count() : -1; }

    // Runs every timer that has come due (all of them: the test has moved past their delays).
    void fire()
    {
        auto due = std::move(timers);
        timers.clear();
        for (auto& [delay, work] : due) {
            work();
        }
    }

    IconStore icons;
    OriginBadge badges{
        OriginBadge::Lookups{[](const QString&) { return std::optional<Desktop::Application>(); },
                             [](const QString&) {
                                 return std::optional<Desktop::Application>();
                             }}};
    bool still = true;
    std::vector<std::pair<std::chrono::milliseconds, Banner::Work>> timers;
    std::unique_ptr<Banner> banner;
};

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
            m().ingest(text(QStringLiteral("m%1").arg(arrivals), 5 - arrivals,
                            QStringLiteral("Your code is %1.").arg(100000 + arrivals)));
            EXPECT_EQ(b().card()->item().id, item(0).id);
            break;
        case Op::arriveLink:
            m().ingest(mail(QStringLiteral("l%1").arg(++arrivals), 1));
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
    m().ingest(text("m1", 1));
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

    QWidget focus;
    auto* field = new QLineEdit(&focus);
    new QVBoxLayout(&focus);
    focus.layout()->addWidget(field);
    focus.setGeometry(100, 300, 300, 80);
    focus.show();
    focus.activateWindow();
    field->setFocus();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return QApplication::activeWindow() == &focus; }));

    b(true);
    m().ingest(text("m1", 1));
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
    EXPECT_EQ(QApplication::activeWindow(), &focus);

    // On every workspace.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11->display();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, Window(window->winId()), XInternAtom(display, "_NET_WM_DESKTOP", False), 0, 1,
                       False, XA_CARDINAL, &type, &format, &count, &after, &data);
    ASSERT_EQ(count, 1u);
    // Xlib hands 32-bit items back as longs.
    EXPECT_EQ(*reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFUL, 0xFFFFFFFFUL);
    XFree(data);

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
    EXPECT_EQ(QApplication::activeWindow(), &focus);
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
    m().ingest(text("m1", 1));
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
