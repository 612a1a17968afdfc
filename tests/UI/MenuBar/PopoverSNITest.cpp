#include "App/VarnoletApp.h"
#include "UI/MenuBar/MenuBarPopover.h"
#include "UI/MenuBar/PopoverWindow.h"

#include "AppModelFixture.h"
#include "Async.h"

#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

using namespace ModelTest;
using namespace std::chrono_literals;

// With a StatusNotifierItem host the tray icon has no geometry: the popover opens at the pointer.
TEST(PopoverWithStatusNotifierItems, OpensAtThePointer)
{
    QProcess watcher;
    watcher.start(QStringLiteral(VARNOLET_STAND_IN_WATCHER), {});
    ASSERT_TRUE(watcher.waitForStarted(10'000));
    QByteArray said;
    ASSERT_TRUE(TestSupport::spinUntil(
        [&] {
            said += watcher.readAllStandardOutput();
            return said.contains("ready");
        },
        10s));

    struct Fixture : ModelFixture {
        void TestBody() override {}
    } f;
    MenuBarPopover popover(f.m());
    {
        VarnoletApp app(f.m(), popover);
        ASSERT_TRUE(TestSupport::spinUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10s));
        ASSERT_NE(app.trayIcon(), nullptr);
        EXPECT_TRUE(app.trayIcon()->geometry().isEmpty()) << "a StatusNotifierItem icon has no geometry";
        QCursor::setPos(1000, 10);
        ASSERT_TRUE(TestSupport::spinUntil([] { return QCursor::pos() == QPoint(1000, 10); }));
        ASSERT_TRUE(app.popoverWindow().open());
        const QRect frame = app.popoverWindow().geometry();
        EXPECT_EQ(frame.top(), 10 + 1 + PopoverPlacement::gap) << "under the pointer near the top";
        EXPECT_EQ(frame.center().x(), 1000 - (frame.width() % 2 == 0 ? 1 : 0)) << "centred on it";
        app.popoverWindow().hide();
    }
    watcher.terminate();
    watcher.waitForFinished(5000);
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
