// The banner on the workspace in use, under the window managers users run (openbox, xfwm4, KWin) on
// the test display with three workspaces: each banner maps where the user is and stays there when
// the user moves to another workspace, and the next banner, after the user moved on while none was
// shown, maps on the new one, also while another window of the application is left on the first
// workspace. The window manager says where a window is in its _NET_WM_DESKTOP (0xFFFFFFFF: every
// workspace) and by mapping it or not; an ordinary window of another client on the first workspace
// shows when a switch has been carried out (it is unmapped with it).

#include "Async.h"

#include "UI/Banner/BannerWindow.h"

#include <QWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BannerFixture.h"
#include "XWindowManager.h"

#include <X11/Xatom.h>

namespace {

using namespace CodeViews;
using namespace std::chrono_literals;

constexpr unsigned long everyWorkspace = 0xFFFFFFFFUL;

// The test's own connection, for what the window manager writes and for asking it as a pager would.
class Desktops {
public:
    Desktops() : m_display(XOpenDisplay(nullptr)) {}
    ~Desktops()
    {
        if (m_display) {
            XCloseDisplay(m_display);
        }
    }
    Desktops(const Desktops&) = delete;
    Desktops& operator=(const Desktops&) = delete;

    bool ok() const { return m_display != nullptr; }

    std::optional<unsigned long> cardinal(Window window, const char* name) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<unsigned long> value;
        if (XGetWindowProperty(m_display, window, atom(name), 0, 1, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success &&
            data) {
            if (count == 1 && format == 32) {
                // Xlib hands 32-bit items back as longs.
                value = *reinterpret_cast<const unsigned long*>(data) & 0xFFFFFFFFUL;
            }
            XFree(data);
        }
        return value;
    }

    std::optional<unsigned long> current() const { return cardinal(root(), "_NET_CURRENT_DESKTOP"); }
    std::optional<unsigned long> count() const { return cardinal(root(), "_NET_NUMBER_OF_DESKTOPS"); }
    // The workspace the window manager keeps the window on.
    std::optional<unsigned long> desktopOf(const QWidget& window) const
    {
        return cardinal(Window(window.winId()), "_NET_WM_DESKTOP");
    }

    std::optional<unsigned long> desktopOf(Window window) const
    {
        return cardinal(window, "_NET_WM_DESKTOP");
    }

    // Mapped with its frame: what the user sees on the workspace in use.
    bool viewable(Window window) const
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable;
    }
    bool viewable(const QWidget& window) const { return viewable(Window(window.winId())); }

    // An ordinary window of another application, mapped on the workspace in use.
    Window mapWindow()
    {
        const Window window = XCreateSimpleWindow(m_display, root(), 200, 300, 200, 100, 0, 0, 0);
        XStoreName(m_display, window, "Another application");
        XMapWindow(m_display, window);
        XSync(m_display, False);
        return window;
    }

    // The requests a pager sends to the root window.
    void ask(const char* message, unsigned long value) const
    {
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = root();
        request.xclient.message_type = atom(message);
        request.xclient.format = 32;
        request.xclient.data.l[0] = long(value);
        request.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
        XSync(m_display, False);
    }

private:
    Window root() const { return DefaultRootWindow(m_display); }
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }

    Display* m_display;
};

class BannerOnWorkspaces : public BannerFixture, public testing::WithParamInterface<WindowManager::Kind> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(manager.ready()) << WindowManager::name(GetParam())
                                     << " did not start: " << manager.output().toStdString();
        ASSERT_TRUE(desktops.ok());
        desktops.ask("_NET_NUMBER_OF_DESKTOPS", 3);
        ASSERT_TRUE(TestSupport::spinUntil([&] { return desktops.count() == 3u; }, 10s))
            << "the window manager keeps " << desktops.count().value_or(0) << " workspaces";
        ASSERT_NO_FATAL_FAILURE(switchTo(0));
        // An ordinary window on the first workspace, there to show when a switch was carried out.
        marker = desktops.mapWindow();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return desktops.viewable(marker); }, 10s));
        ASSERT_TRUE(TestSupport::spinUntil([&] { return desktops.desktopOf(marker) == 0u; }, 10s));
        unlock();
        b(true);
    }

    void TearDown() override
    {
        if (banner) {
            banner->window()->hide();
        }
        EXPECT_TRUE(manager.stop()) << WindowManager::name(GetParam())
                                    << " did not end cleanly: " << manager.output().toStdString();
    }

    // Moves to a workspace as a pager would and waits until the window manager has: the marker is
    // shown on the first workspace alone.
    void switchTo(unsigned long workspace)
    {
        desktops.ask("_NET_CURRENT_DESKTOP", workspace);
        ASSERT_TRUE(TestSupport::spinUntil(
            [&] {
                return desktops.current() == workspace &&
                       (marker == 0 || desktops.viewable(marker) == (workspace == 0));
            },
            10s))
            << "still on workspace " << desktops.current().value_or(99);
    }

    // A code arrives and its banner is mapped where the user is, on every workspace.
    void arrive(const char* id, const char* code)
    {
        clock.advance(1000);
        ingest(text(QString::fromLatin1(id), 0,
                    QStringLiteral("Your code is %1.").arg(QString::fromLatin1(code))));
        BannerWindow* window = b().window();
        ASSERT_TRUE(window);
        EXPECT_TRUE(TestSupport::spinUntil(
            [&] { return desktops.viewable(*window) && desktops.desktopOf(*window) == everyWorkspace; }, 10s))
            << "on workspace " << desktops.current().value_or(99) << " the banner is "
            << (desktops.viewable(*window) ? "shown" : "not shown") << ", kept on workspace "
            << desktops.desktopOf(*window).value_or(99);
    }

    WindowManager manager{GetParam()};
    Desktops desktops;
    Window marker = 0;
};

TEST_P(BannerOnWorkspaces, ShowsWhereTheUserIsAndFollowsThem)
{
    ASSERT_NO_FATAL_FAILURE(arrive("m1", "111111"));
    BannerWindow* window = b().window();

    // The user moves on while it is shown: it stays in sight.
    ASSERT_NO_FATAL_FAILURE(switchTo(1));
    EXPECT_TRUE(desktops.viewable(*window)) << "left behind on the first workspace";

    // It goes; the user moves on again; the next code's banner maps on that workspace.
    fire();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !window->isVisible() && !desktops.viewable(*window); }));
    ASSERT_NO_FATAL_FAILURE(switchTo(2));
    ASSERT_NO_FATAL_FAILURE(arrive("m2", "222222"));

    // A banner shown while the last one still is (no new mapping) stays on every workspace, here too.
    ASSERT_NO_FATAL_FAILURE(arrive("m3", "333333"));
    ASSERT_NO_FATAL_FAILURE(switchTo(0));
    EXPECT_TRUE(desktops.viewable(*window)) << "left behind on the last workspace";
    EXPECT_EQ(desktops.desktopOf(*window), everyWorkspace);
}

// A window of the application's own (the settings, say) left on the first workspace: the banner is
// no dialog of it, and shows where the user is. (KWin keeps a transient window of an application on
// the workspace of its other windows, and minimizes it while none of them is shown.)
TEST_P(BannerOnWorkspaces, ShowsAwayFromTheApplicationsOtherWindows)
{
    QWidget settings;
    settings.setWindowTitle(QStringLiteral("Settings"));
    settings.setGeometry(500, 300, 300, 200);
    settings.show();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return desktops.viewable(settings); }, 10s));
    ASSERT_NO_FATAL_FAILURE(switchTo(1));
    ASSERT_FALSE(desktops.viewable(settings));
    ASSERT_NO_FATAL_FAILURE(arrive("m1", "111111"));
    fire();
    BannerWindow* window = b().window();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !window->isVisible() && !desktops.viewable(*window); }));
    ASSERT_NO_FATAL_FAILURE(switchTo(2));
    ASSERT_NO_FATAL_FAILURE(arrive("m2", "222222"));
}

// The banner is no window of its own to the desktop: neither its task list nor its pager shows it, at
// the first mapping and at the next (a withdrawn window loses its states), and it is still on every
// workspace in its states where the manager keeps that there (openbox keeps it in _NET_WM_DESKTOP
// alone).
TEST_P(BannerOnWorkspaces, StaysOutOfTheTaskListAndThePager)
{
    std::vector<std::string> wanted = {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
    if (GetParam() != WindowManager::Kind::openbox) {
        wanted.emplace_back("_NET_WM_STATE_STICKY");
    }
    // The first banner and, once it has gone, the next one.
    for (const auto& [id, code] : {std::pair{"m1", "111111"}, std::pair{"m2", "222222"}}) {
        SCOPED_TRACE(id);
        // Shown on every workspace: the manager has taken it in and written the states it keeps.
        ASSERT_NO_FATAL_FAILURE(arrive(id, code));
        BannerWindow* window = b().window();
        const auto states = [&] {
            return WindowManager::states(Window(window->winId()));
        };
        TestSupport::spinUntil([&] { return testing::Value(states(), testing::IsSupersetOf(wanted)); }, 5s);
        EXPECT_THAT(states(), testing::IsSupersetOf(wanted));
        fire();
        ASSERT_TRUE(
            TestSupport::spinUntil([&] { return !window->isVisible() && !desktops.viewable(*window); }));
        // The manager is done withdrawing it (KWin clears the states as it does), as it is long
        // before a user's next code.
        ASSERT_TRUE(manager.roundTrip());
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, BannerOnWorkspaces, testing::ValuesIn(WindowManager::kinds),
                         [](const auto& info) { return WindowManager::caseName(info.param); });

} // namespace
