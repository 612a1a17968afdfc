#include "BannerWindow.h"

#include "BannerCard.h"

#include "UI/Banner/AccessibleBanner.h"
#include "UI/CodeCard/CodeCard.h"
#include "UI/CodeCard/CodeCardWidget.h"
#include "UI/Components/AccessibleFactory.h"
#include "UI/Components/AccessibleWidgets.h"
#include "UI/Components/BackingStoreRelease.h"

#include "System/X11Atom.h"
#include "System/X11WindowState.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>
#include <vector>

BannerWindow::BannerWindow(CodeCard& card, IconStore* icons, OriginBadge* badges)
    : GlassBackgroundWidget(GlassBackground{24, 14, 6}, nullptr,
                            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                Qt::WindowDoesNotAcceptFocus),
      m_card(card), m_cardWidget(new CodeCardWidget(card, nullptr, icons, badges)),
      m_animation(new QVariantAnimation(this))
{
    AccessibleFactory::install<BannerWindow, AccessibleBanner>();
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    BackingStoreRelease::onHide(*this);
    setPanelMargins(
        QMargins(BannerCard::padding, BannerCard::padding, BannerCard::padding, BannerCard::padding));
    auto* layout = new QVBoxLayout(contentArea());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_cardWidget);
    m_cardWidget->setFixedWidth(BannerCard::width);
    setFixedWidth(BannerCard::windowWidth);

    // What the banner says changes with its item and the lock (the code in place of "Locked").
    connect(&m_card, &CodeCard::changed, this, [this] {
        AccessibleWidgets::tellChange(*this, QAccessible::NameChanged, m_spokenName, m_card.accessibleName());
    });

    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        if (auto done = std::exchange(m_done, {})) {
            done();
        }
    });
}

void BannerWindow::slide(const QPoint& from, const QPoint& to, int durationMs, Fade fade,
                         std::function<void()> done)
{
    m_animation->stop();
    disconnect(m_step);
    m_done = std::move(done);
    const bool wasHidden = !isVisible();
    move(from);
    if (durationMs <= 0) {
        move(to);
        setWindowOpacity(fade == Fade::out ? 0.0 : 1.0);
        if (wasHidden && fade != Fade::out) {
            stickToAllWorkspaces();
            show();
        }
        if (auto finished = std::exchange(m_done, {})) {
            finished();
        }
        return;
    }
    if (fade == Fade::in) {
        setWindowOpacity(0.0);
    }
    if (wasHidden) {
        stickToAllWorkspaces();
        show();
    }
    m_animation->setDuration(durationMs);
    const bool leaving = fade == Fade::out || to.x() > from.x();
    m_animation->setEasingCurve(leaving ? QEasingCurve::InQuad : QEasingCurve::OutQuad);
    m_step = connect(m_animation, &QVariantAnimation::valueChanged, this,
                     [this, from, to, fade](const QVariant& value) {
                         const qreal t = value.toReal();
                         move(from + (to - from) * t);
                         if (fade == Fade::in) {
                             setWindowOpacity(t);
                         } else if (fade == Fade::out) {
                             setWindowOpacity(1.0 - t);
                         }
                     });
    m_animation->start();
}

void BannerWindow::settle(const QPoint& at)
{
    m_animation->stop();
    m_done = {};
    move(at);
    setWindowOpacity(1.0);
}

void BannerWindow::showEvent(QShowEvent* event)
{
    // Sent before each mapping: a panel of the tray application's, never a window of its own in the
    // task list or the pager.
    if (!event->spontaneous()) {
        X11WindowState::leaveOutOfTaskList(winId());
    }
    GlassBackgroundWidget::showEvent(event);
}

void BannerWindow::hideEvent(QHideEvent* event)
{
    GlassBackgroundWidget::hideEvent(event);
    if (!event->spontaneous()) {
        emit hidden();
    }
}

void BannerWindow::announce()
{
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

bool BannerWindow::sliding() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

namespace {

// _NET_WM_DESKTOP's value for every workspace.
constexpr quint32 everyWorkspace = 0xFFFFFFFFU;
// WM_HINTS: nine 32-bit fields, the first the flags, the last the window group (ICCCM 4.1.2.4).
constexpr quint32 hintsLength = 9;
constexpr quint32 windowGroupHint = 1U << 6;

xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// A property's 32-bit items, at most `length` of them; none when it is absent or of another type.
std::vector<quint32> propertyItems(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                                   xcb_atom_t type, quint32 length)
{
    std::vector<quint32> items;
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, name, type, 0, length), nullptr)) {
        if (reply->type == type && reply->format == 32) {
            const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply));
            items.assign(values, values + xcb_get_property_value_length(reply) / int(sizeof(quint32)));
        }
        std::free(reply);
    }
    return items;
}

} // namespace

void BannerWindow::stickToAllWorkspaces()
{
    xcb_connection_t* connection = x11Connection();
    if (!connection) {
        return;
    }
    const auto window = xcb_window_t(winId());
    if (!m_desktopAtom) {
        m_desktopAtom = X11Atom::intern(connection, "_NET_WM_DESKTOP");
        qGuiApp->installNativeEventFilter(this);
    }
    // A window manager may leave the workspace it gave the window on it once withdrawn, and read
    // it again at the next mapping; 0xFFFFFFFF read there means the last workspace to xfwm4 and one
    // workspace to KWin. Gone, the workspace the manager writes there as it takes the window in is
    // its answer.
    xcb_delete_property(connection, window, m_desktopAtom);

    // Sticky before the mapping, read alike by the managers that have the state (openbox, xfwm4,
    // GNOME Shell).
    X11WindowState::addBeforeMapping(winId(), {"_NET_WM_STATE_STICKY"});

    // Qt puts every window of the application in one window group, and a tool window in it as a
    // dialog of the group (transient for its leader). KWin keeps such a dialog on the workspace of the
    // group's other windows, and minimizes it while none of them is shown: with the settings window
    // left on another workspace, the banner would never be seen. The banner is a group of its own.
    std::vector<quint32> hints =
        propertyItems(connection, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, hintsLength);
    if (hints.size() == hintsLength) {
        hints.front() |= windowGroupHint;
        hints.back() = window;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS,
                            32, hintsLength, hints.data());
    }
    xcb_flush(connection);
    m_awaitingWorkspace = true;
}

bool BannerWindow::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!m_awaitingWorkspace || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
        return false;
    }
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (notify->window != xcb_window_t(internalWinId()) || notify->atom != m_desktopAtom ||
        notify->state != XCB_PROPERTY_NEW_VALUE) {
        return false;
    }
    m_awaitingWorkspace = false;
    const std::vector<quint32> workspace =
        propertyItems(x11Connection(), notify->window, m_desktopAtom, XCB_ATOM_CARDINAL, 1);
    if (workspace != std::vector<quint32>{everyWorkspace}) {
        askForEveryWorkspace();
    }
    return false;
}

void BannerWindow::askForEveryWorkspace()
{
    xcb_connection_t* connection = x11Connection();
    if (!connection) {
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) {
        return;
    }
    // The manager has taken the window in but keeps it on one workspace (KWin, which has no sticky
    // state): the request it answers for a window it manages.
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = xcb_window_t(winId());
    request.type = m_desktopAtom;
    request.data.data32[0] = everyWorkspace;
    request.data.data32[1] = 1; // asked by an application, not a pager
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(connection);
}
