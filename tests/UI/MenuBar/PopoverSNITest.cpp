#include "App/VarnoletApp.h"
#include "UI/MenuBar/MenuBarPopover.h"
#include "UI/MenuBar/PopoverWindow.h"

#include "AppModelFixture.h"
#include "Async.h"
#include "XCaughtUp.h"

#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include "XWindowManager.h"

#include <X11/Xutil.h>

namespace {

using namespace ModelTest;
using namespace std::chrono_literals;

// A StatusNotifierItem host (the stand-in watcher), so the tray icon has no geometry, the
// application's tray on it, and the pointer near the top of the screen, where a click on such an
// icon would leave it.
class PopoverWithStatusNotifierItems : public ModelFixture {
protected:
    void SetUp() override
    {
        watcher.start(QStringLiteral(VARNOLET_STAND_IN_WATCHER), {});
        ASSERT_TRUE(watcher.waitForStarted(10'000));
        QByteArray said;
        ASSERT_TRUE(TestSupport::spinUntil(
            [&] {
                said += watcher.readAllStandardOutput();
                return said.contains("ready");
            },
            10s));
        app.emplace(m(), popover);
        ASSERT_TRUE(TestSupport::spinUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10s));
        ASSERT_NE(app->trayIcon(), nullptr);
        ASSERT_TRUE(app->trayIcon()->geometry().isEmpty()) << "a StatusNotifierItem icon has no geometry";
        QCursor::setPos(1000, 10);
        ASSERT_TRUE(TestSupport::spinUntil([] { return QCursor::pos() == QPoint(1000, 10); }));
    }

    void TearDown() override
    {
        if (app) {
            app->popoverWindow().hide();
        }
        app.reset();
        watcher.terminate();
        EXPECT_TRUE(watcher.waitForFinished(5000));
    }

    QProcess watcher;
    MenuBarPopover popover{m()};
    std::optional<VarnoletApp> app;
};

TEST_F(PopoverWithStatusNotifierItems, OpensAtThePointer)
{
    ASSERT_TRUE(app->popoverWindow().open());
    const QRect frame = app->popoverWindow().geometry();
    EXPECT_EQ(frame.top(), 10 + 1 + PopoverPlacement::gap) << "under the pointer near the top";
    EXPECT_EQ(frame.center().x(), 1000 - (frame.width() % 2 == 0 ? 1 : 0)) << "centred on it";
}

// Where the X server has a window, and where its WM_NORMAL_HINTS ask for it (a position set with
// USPosition or PPosition), on a connection of the test's own.
struct ServerPlace {
    QPoint at;
    std::optional<QPoint> asked;
};

ServerPlace serverPlace(const QWidget& window)
{
    ServerPlace place;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return place;
    }
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(display, Window(window.winId()), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    place.at = QPoint(x, y);
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(display, Window(window.winId()), &hints, &supplied) &&
        (hints.flags & (USPosition | PPosition))) {
        place.asked = QPoint(hints.x, hints.y);
    }
    XCloseDisplay(display);
    return place;
}

// A fresh start's first click on a StatusNotifierItem icon under openbox: the popover, the first
// window the process maps, stays at the pointer once openbox has framed it (a test process of its
// own). While openbox frames a
// window it has just mapped, the window's position reads as the frame's inside, (0, 0), for a
// moment; a refit that took that x asked for it, and openbox moved the popover to the left edge.
TEST_F(PopoverWithStatusNotifierItems, UnderOpenboxTheFirstOpeningStaysAtThePointer)
{
    WindowManager manager;
    ASSERT_TRUE(manager.ready());
    PopoverWindow& window = app->popoverWindow();
    ASSERT_TRUE(window.open());
    ASSERT_TRUE(window.placement().has_value());
    const QPoint placed = window.placement()->frame.topLeft();
    EXPECT_EQ(placed.x(), 1000 - 190) << "centred on the pointer";

    // Framed, and every refit that followed handled by the window manager.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return QTest::qWaitForWindowExposed(&window, 100); }, 10s));
    ASSERT_TRUE(TestSupport::caughtUpWithX(window));
    ASSERT_TRUE(manager.roundTrip());
    ASSERT_TRUE(TestSupport::caughtUpWithX(window));
    const ServerPlace place = serverPlace(window);
    EXPECT_EQ(place.at, placed) << "the popover ended at " << place.at.x() << "," << place.at.y();
    if (place.asked) {
        EXPECT_EQ(*place.asked, placed)
            << "the window asked for " << place.asked->x() << "," << place.asked->y();
    }
    EXPECT_EQ(window.geometry().topLeft(), placed);
    window.hide();
    EXPECT_TRUE(manager.stop());
}

// With no tray host at all (bare Xvfb), the popover opens at the top right of the screen.
TEST(PopoverWithoutATray, OpensAtTheTopRight)
{
    struct Fixture : ModelFixture {
        void TestBody() override {}
    } f;
    MenuBarPopover popover(f.m());
    VarnoletApp app(f.m(), popover);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        GTEST_SKIP() << "a tray host is still registered";
    }
    ASSERT_TRUE(app.popoverWindow().open());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = app.popoverWindow().geometry();
    EXPECT_EQ(frame.right(), screen.right());
    EXPECT_EQ(frame.top(), screen.top());
}

} // namespace
