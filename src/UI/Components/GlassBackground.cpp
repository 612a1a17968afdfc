/*
 * Supplies the floating panel's colours, the room its shadow needs, and a check for a running X11
 * compositor, which decides between a translucent window and a cut window shape.
 */
#include "GlassBackground.h"

#include "UI/Components/Theme.h"

#include <QGuiApplication>

// Xlib last: its macros (None, Bool, Status) collide with Qt's names.
#include <X11/Xlib.h>

QColor GlassBackground::fill(const QPalette& palette) const
{
    return palette.color(QPalette::Window);
}

QColor GlassBackground::hairline(const QPalette& palette) const
{
    return Theme::withOpacity(Theme::primary(palette), 0.10);
}

QMargins GlassBackground::shadowMargins(bool translucent) const
{
    if (!translucent) {
        return {};
    }
    const int side = qCeil(shadowRadius);
    // The shadow is shifted down by shadowY: a radius of 14 with an offset of 6 gives margins of
    // 14 left and right, 8 on top and 20 below.
    return QMargins(side, qMax(0, qCeil(shadowRadius - shadowY)), side, qCeil(shadowRadius + shadowY));
}

bool GlassBackground::compositorRunning()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) {
        return false;
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, selection) != 0;
}
