#pragma once

// A real window manager on the test display for the length of a test, for what needs one:
// minimizing, frames around windows, workspaces. openbox unless the test asks for another one of the
// managers users run (xfwm4, KWin), each of which reads the EWMH hints in its own way. Include it
// last: the X11 headers define macros (None, Bool, KeyPress...) that clash with names in Qt and
// GoogleTest.

#include "PrivateBus.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <csignal>
#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

class WindowManager {
public:
    enum class Kind { openbox, xfwm4, kwin };

    static const char* name(Kind kind)
    {
        switch (kind) {
        case Kind::openbox:
            return "openbox";
        case Kind::xfwm4:
            return "xfwm4";
        case Kind::kwin:
            return "kwin_x11";
        }
        return "";
    }

    // Every kind, for a test run under each of them; the name of a test case run under one (CTest
    // runs each in a process of its own by it: "*/kwin").
    static constexpr Kind kinds[] = {Kind::openbox, Kind::xfwm4, Kind::kwin};
    static std::string caseName(Kind kind) { return kind == Kind::kwin ? "kwin" : name(kind); }

    explicit WindowManager(Kind kind = Kind::openbox) : m_kind(kind)
    {
        if (Display* display = XOpenDisplay(nullptr)) {
            m_rootProperties = rootProperties(display);
            XCloseDisplay(display);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QStringList arguments;
        switch (kind) {
        case Kind::openbox:
            arguments = {QStringLiteral("--sm-disable")};
            break;
        case Kind::xfwm4:
            // Its compositor only slows the test display down; workspaces work without it.
            arguments = {QStringLiteral("--replace"), QStringLiteral("--compositor=off")};
            break;
        case Kind::kwin:
            arguments = {QStringLiteral("--replace")};
            environment.insert(QStringLiteral("KWIN_COMPOSE"), QStringLiteral("N"));
            break;
        }
        if (kind != Kind::openbox) {
            // A bus of its own that starts no services: on the test's bus xfwm4 would start xfconfd
            // and the accessibility bus, KWin kglobalaccel (which grabs KWin's shortcuts on the
            // display), all outliving them. Both run on their defaults without.
            m_bus = std::make_unique<PrivateBus>();
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
        }
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QString::fromLatin1(name(kind)), arguments);
        // KWin loads its effects and scripts before its event loop runs.
        m_ready = m_process.waitForStarted(10'000) && (!m_bus || !m_bus->address().isEmpty()) &&
                  roundTrip(kind == Kind::kwin ? 30'000 : 10'000);
    }
    ~WindowManager() { stop(); }

    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool ready() const { return m_ready; }

    // Waits until it has handled everything sent to it before, for its answer to a request of our
    // own, which it handles after them: its check window comes early in its start, and a window
    // mapped before its event loop runs is never exposed, so the constructor waits for this too. A
    // window of ours asks for its frame extents until the answer, a property set on that window,
    // comes; until then the request goes nowhere (no window manager) or waits in the queue of one
    // still starting. KWin answers no such request: the window is mapped once KWin has taken the
    // screen, and the answer is the WM_STATE KWin gives the window as it shows it.
    bool roundTrip(qint64 timeoutMs = 10'000)
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            return false;
        }
        const Window root = DefaultRootWindow(display);
        const Window probe = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, probe, PropertyChangeMask);
        const bool kwin = m_kind == Kind::kwin;
        const Atom answer = XInternAtom(display, kwin ? "WM_STATE" : "_NET_FRAME_EXTENTS", False);
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        bool mapped = false;
        const auto ask = [&] {
            if (kwin) {
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                if (!mapped &&
                    XGetWindowProperty(display, root, check, 0, 1, False, AnyPropertyType, &type, &format,
                                       &count, &after, &data) == Success &&
                    count == 1) {
                    XMapWindow(display, probe);
                    mapped = true;
                }
                if (data) {
                    XFree(data);
                }
            } else {
                XEvent request{};
                request.xclient.type = ClientMessage;
                request.xclient.window = probe;
                request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
                request.xclient.format = 32;
                XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
            }
            XFlush(display);
        };
        bool answered = false;
        QDeadlineTimer deadline(timeoutMs);
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        while (!answered && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
            ask();
            ::poll(&connection, 1, int(std::min<qint64>(deadline.remainingTime(), 100)));
            while (!answered && XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                answered = event.type == PropertyNotify && event.xproperty.window == probe &&
                           event.xproperty.atom == answer;
            }
        }
        XDestroyWindow(display, probe);
        XCloseDisplay(display);
        return answered;
    }
    // The states a window manager keeps for a window in its _NET_WM_STATE, by name, read on a
    // connection of the test's own.
    static std::vector<std::string> states(unsigned long window)
    {
        std::vector<std::string> names;
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            return names;
        }
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False,
                               XA_ATOM, &type, &format, &count, &after, &data) == Success &&
            data) {
            // Xlib hands 32-bit items back as longs.
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count && format == 32; ++i) {
                if (char* name = XGetAtomName(display, atoms[i])) {
                    names.emplace_back(name);
                    XFree(name);
                }
            }
            XFree(data);
        }
        XCloseDisplay(display);
        return names;
    }

    // What it printed, for a test's failure message.
    QByteArray output() { return m_output += m_process.readAll(); }

    // Ends it; true when it went as asked: told to, it leaves with status 0 (KWin with the number of
    // the signal that told it).
    bool stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10'000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
            forgetRootProperties();
        }
        const int told = m_kind == Kind::kwin ? SIGTERM : 0;
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == told;
    }

private:
    static std::vector<Atom> rootProperties(Display* display)
    {
        int count = 0;
        Atom* atoms = XListProperties(display, DefaultRootWindow(display), &count);
        std::vector<Atom> listed(atoms, atoms + count);
        if (atoms) {
            XFree(atoms);
        }
        std::sort(listed.begin(), listed.end());
        return listed;
    }

    // xfwm4 and KWin leave what they said of themselves on the root window (_NET_SUPPORTED, the
    // check window, the workspaces); the next test program's Qt would read it and, among others, ask
    // a window manager that is gone for every activation. The display is shared by the whole run:
    // what the manager put there goes with it.
    void forgetRootProperties()
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            return;
        }
        for (Atom atom : rootProperties(display)) {
            if (!std::binary_search(m_rootProperties.begin(), m_rootProperties.end(), atom)) {
                XDeleteProperty(display, DefaultRootWindow(display), atom);
            }
        }
        XSync(display, False);
        XCloseDisplay(display);
    }

    Kind m_kind;
    std::vector<Atom> m_rootProperties;
    std::unique_ptr<PrivateBus> m_bus;
    QProcess m_process;
    QByteArray m_output;
    bool m_ready = false;
};
