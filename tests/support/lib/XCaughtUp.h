#pragma once

// For checks that something did not happen in reply to the X server (a window closed, a late
// resize, a show): waits until this process has handled every event the server sent it so far, and
// what Qt posted while handling them. It changes a property of one of the process's own windows and
// waits for Qt to hand on the notice of that change: the server sends it after every event it sent
// before, and Qt handles them in order. A zero timer queued after that runs once the events Qt
// posted meanwhile (an activation change, a layout request) were delivered. Uses xcb only, so it
// can be included before Xlib.

#include "PostedEvents.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>

namespace TestSupport {

inline bool caughtUpWithX(const QWidget& window, std::chrono::milliseconds deadline = std::chrono::seconds(5))
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        return false;
    }
    xcb_connection_t* connection = x11->connection();
    static const xcb_atom_t marker = [connection] {
        const char name[] = "_VARNOLET_TEST_CAUGHT_UP";
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }();

    struct Watch : QAbstractNativeEventFilter {
        xcb_window_t window = 0;
        quint32 value = 0;
        bool seen = false;
        bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
        {
            if (type != "xcb_generic_event_t") {
                return false;
            }
            const auto* event = static_cast<const xcb_generic_event_t*>(message);
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                seen = seen || (notify->window == window && notify->atom == marker);
            }
            return false;
        }
    } watch;
    static quint32 rounds = 0;
    watch.window = xcb_window_t(window.winId());
    watch.value = ++rounds;
    qGuiApp->installNativeEventFilter(&watch);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, watch.window, marker, XCB_ATOM_CARDINAL, 32, 1,
                        &watch.value);
    xcb_flush(connection);
    const bool seen = spinUntil([&] { return watch.seen; }, deadline);
    qGuiApp->removeNativeEventFilter(&watch);
    return postedEventsDelivered(deadline) && seen;
}

} // namespace TestSupport
