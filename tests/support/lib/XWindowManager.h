#pragma once

// openbox on the test display for the length of a test, for what needs a window manager: minimizing,
// frames around windows. Include it last: the X11 headers define macros (None, Bool, KeyPress...)
// that clash with names in Qt and GoogleTest.

#include <QDeadlineTimer>
#include <QProcess>

#include <algorithm>

#include <poll.h>

#include <X11/Xlib.h>

class WindowManager {
public:
    // Ready once it answers from its event loop: its check window comes early in its start, and a
    // window mapped before the loop runs is never exposed. A window of our own asks for its frame
    // extents until the answer, a property set on that window, comes; until then the request goes
    // nowhere (no window manager) or waits in the queue of one still starting.
    WindowManager()
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            return;
        }
        const Window root = DefaultRootWindow(display);
        const Window probe = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, probe, PropertyChangeMask);
        const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
        const auto ask = [&] {
            XEvent request{};
            request.xclient.type = ClientMessage;
            request.xclient.window = probe;
            request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
            request.xclient.format = 32;
            XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
            XFlush(display);
        };
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (m_process.waitForStarted(10'000)) {
            QDeadlineTimer deadline(10'000);
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            while (!m_ready && !deadline.hasExpired()) {
                ask();
                ::poll(&connection, 1, int(std::min<qint64>(deadline.remainingTime(), 100)));
                while (!m_ready && XPending(display) > 0) {
                    XEvent event;
                    XNextEvent(display, &event);
                    m_ready = event.type == PropertyNotify && event.xproperty.window == probe &&
                              event.xproperty.atom == extents;
                }
            }
        }
        XDestroyWindow(display, probe);
        XCloseDisplay(display);
    }
    ~WindowManager()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    bool ready() const { return m_ready; }

private:
    QProcess m_process;
    bool m_ready = false;
};
