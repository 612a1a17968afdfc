// On the X display: the surface counts a compositor as running exactly while some client owns the
// screen's _NET_WM_CM_S<n> selection, which this test takes and drops from a connection of its own.

#include "UI/Components/GlassBackground.h"
#include "UI/Components/GlassBackgroundWidget.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace {

TEST(GlassCompositorTest, FollowsTheCompositingSelection)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EXPECT_FALSE(GlassBackground::compositorRunning()) << "Xvfb runs no compositing manager";

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int screen = DefaultScreen(display);
    const Window owner = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1, 1, 0, 0, 0);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    const Atom selection = XInternAtom(display, name.constData(), False);
    XSetSelectionOwner(display, selection, owner, CurrentTime);
    XSync(display, False);

    EXPECT_TRUE(GlassBackground::compositorRunning());
    GlassBackgroundWidget surface({24, 14, 6});
    EXPECT_TRUE(surface.translucent());
    EXPECT_TRUE(surface.testAttribute(Qt::WA_TranslucentBackground));

    XDestroyWindow(display, owner);
    XCloseDisplay(display);
    // The selection goes with its owner's window.
    EXPECT_FALSE(GlassBackground::compositorRunning());
}

} // namespace
