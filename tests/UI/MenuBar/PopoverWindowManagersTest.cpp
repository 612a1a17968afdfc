// The popover under the window managers users run (openbox, xfwm4, KWin), each in a process of its
// own: at every opening it takes the activation, it is the tray's own window and no window of its own
// to the desktop (neither the task list nor the pager shows it; a withdrawn window loses its states,
// so the second opening counts as much as the first), and a click on another application's window
// closes it.

#include "App/VarnoletApp.h"
#include "UI/MenuBar/MenuBarPopover.h"
#include "UI/MenuBar/PopoverWindow.h"

#include "AppModelFixture.h"
#include "Async.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "XWindowManager.h"

#include <X11/extensions/XTest.h>

namespace {

using namespace ModelTest;
using namespace std::chrono_literals;

// An ordinary window of another client, for the user to click.
class OtherApplication {
public:
    OtherApplication() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display) {
            return;
        }
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 200, 100, 0, 0, 0);
        XStoreName(m_display, m_window, "Another application");
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
    }
    ~OtherApplication()
    {
        if (m_display) {
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
    }
    OtherApplication(const OtherApplication&) = delete;
    OtherApplication& operator=(const OtherApplication&) = delete;

    bool ok() const { return m_display != nullptr; }

    // Mapped with its frame: what the user sees.
    bool viewable(Window window) const
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable;
    }
    bool viewable() const { return viewable(m_window); }

    // A click in the middle of it, as the user's, wherever the manager placed it.
    void click() const
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_display, m_window, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), attributes.width / 2,
                              attributes.height / 2, &x, &y, &child);
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display* m_display;
    Window m_window = 0;
};

class PopoverUnderAWindowManager : public ModelFixture,
                                   public testing::WithParamInterface<WindowManager::Kind> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(manager.ready()) << WindowManager::name(GetParam())
                                     << " did not start: " << manager.output().toStdString();
        app.emplace(m(), popover);
    }

    void TearDown() override
    {
        if (app) {
            app->popoverWindow().hide();
        }
        app.reset();
        EXPECT_TRUE(manager.stop()) << WindowManager::name(GetParam())
                                    << " did not end cleanly: " << manager.output().toStdString();
    }

    WindowManager manager{GetParam()};
    MenuBarPopover popover{m()};
    std::optional<VarnoletApp> app;
};

TEST_P(PopoverUnderAWindowManager, OutOfTheTaskListAndThePagerAtEveryOpening)
{
    OtherApplication other;
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return other.viewable(); }));
    PopoverWindow& window = app->popoverWindow();
    const auto states = [&] {
        return WindowManager::states(Window(window.winId()));
    };
    const std::vector<std::string> wanted = {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
    for (const int opening : {1, 2}) {
        SCOPED_TRACE(opening);
        ASSERT_TRUE(window.open());
        // Activated through the manager, which has taken it in and written the states it keeps.
        ASSERT_TRUE(TestSupport::spinUntil([&] { return window.isActiveWindow(); }))
            << "the popover did not take the activation";
        TestSupport::spinUntil([&] { return testing::Value(states(), testing::IsSupersetOf(wanted)); }, 5s);
        EXPECT_THAT(states(), testing::IsSupersetOf(wanted));

        other.click();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return !window.isVisible(); }))
            << "still open after a click on another application's window";
        ASSERT_TRUE(TestSupport::spinUntil([&] { return !other.viewable(Window(window.winId())); }));
        // The manager is done withdrawing it (KWin clears the states as it does), as it is long
        // before a user's next click on the tray icon.
        ASSERT_TRUE(manager.roundTrip());
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, PopoverUnderAWindowManager, testing::ValuesIn(WindowManager::kinds),
                         [](const auto& info) { return WindowManager::caseName(info.param); });

} // namespace
