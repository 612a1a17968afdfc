// The states a window asks for before its mapping, on the test display without a window manager,
// where nothing takes them away between two mappings: added to those Qt sets itself, each of them
// once however often the window is shown again.

#include "System/X11WindowState.h"

#include <QTest>
#include <QWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "XWindowManager.h"

namespace {

TEST(X11WindowState, AddsToWhatTheWindowHoldsEachStateOnce)
{
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setGeometry(10, 10, 60, 40);
    for (const int mapping : {1, 2, 3}) {
        SCOPED_TRACE(mapping);
        X11WindowState::leaveOutOfTaskList(window.winId());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_THAT(WindowManager::states(window.winId()),
                    testing::UnorderedElementsAre("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STAYS_ON_TOP",
                                                  "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"));
        window.hide();
    }
}

} // namespace
