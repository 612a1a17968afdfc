#include "UI/MenuBar/MenuBarPopover.h"

#include "AppModelFixture.h"
#include "Async.h"
#include "System/Desktop.h"

#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using namespace ModelTest;

class MenuBarPopoverTest : public ModelFixture {};

// Ten retries after the first attempt, the last about 2 s after it.
TEST_F(MenuBarPopoverTest, ElevenAttemptsInAll)
{
    MenuBarPopover popover(m());
    int attempts = 0;
    QElapsedTimer since;
    qint64 last = 0;
    bool pastTheLast = false;
    popover.setWindow([&] {
        if (attempts == 0) {
            since.start();
        }
        ++attempts;
        last = since.elapsed();
        if (attempts == MenuBarPopover::retries + 1) {
            QTimer::singleShot(2 * MenuBarPopover::retryDelayMs, [&pastTheLast] { pastTheLast = true; });
        }
        return false;
    });
    popover.open(QStringLiteral("bank"), MenuBarPopover::retries);
    EXPECT_EQ(m().searchRequest(), QStringLiteral("bank"));
    // Started in the last attempt with twice the delay, the timer falls due after any retry that
    // attempt would have scheduled.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return pastTheLast; }, std::chrono::seconds(30)));
    EXPECT_EQ(attempts, 11);
    EXPECT_GE(last, 1900);
}

TEST_F(MenuBarPopoverTest, AShownWindowEndsTheRetries)
{
    MenuBarPopover popover(m());
    int attempts = 0;
    bool pastTheLast = false;
    popover.setWindow([&] {
        if (++attempts == 3) {
            QTimer::singleShot(2 * MenuBarPopover::retryDelayMs, [&pastTheLast] { pastTheLast = true; });
        }
        return attempts == 3;
    });
    popover.show(MenuBarPopover::retries);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return pastTheLast; }, std::chrono::seconds(30)));
    EXPECT_EQ(attempts, 3);
}

// Hiding the application leaves the ordinary windows: the desktop has no way to bring them back.
TEST(DesktopHide, HidesOnlyTheFloatingWindows)
{
    QWidget window;
    QWidget tool(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window.show();
    tool.show();
    Desktop().hideApplication();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(tool.isVisible());
}

} // namespace
