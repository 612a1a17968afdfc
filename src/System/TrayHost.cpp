#include "TrayHost.h"

#include "System/X11Atom.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

// Whether the watcher says a host is registered: the question Qt asks before it makes a
// StatusNotifierItem. Not started on demand: asking must not start a watcher that would then stand
// there with no host.
QDBusMessage hostQuestion()
{
    QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    get.setAutoStartService(false);
    return get;
}

bool saysYes(const QDBusMessage& answer)
{
    return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() &&
           answer.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace

TrayHost::TrayHost(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        m_watcher =
            new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& owner) {
                    if (!owner.isEmpty()) {
                        askWatcher();
                    }
                });
        // Followed through the name, whichever process owns it.
        bus.connect(watcherService, watcherPath, watcherService,
                    QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(hostRegistered()));
        m_statusNotifierHost = saysYes(bus.call(hostQuestion()));
    }

    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->display() && x11->connection()) {
        xcb_connection_t* connection = x11->connection();
        m_manager = X11Atom::intern(connection, "MANAGER");
        const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(x11->display()));
        m_selection = X11Atom::intern(connection, selection.constData());
        xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, m_selection), nullptr);
        m_xembedTray = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        // Qt listens on the root window for these itself (its own XEmbed icons follow a new tray).
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
}

TrayHost::~TrayHost()
{
    if (m_filterInstalled && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

void TrayHost::askWatcher()
{
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(hostQuestion()), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &TrayHost::watcherAnswered);
}

void TrayHost::watcherAnswered(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    if (saysYes(call->reply())) {
        set(m_statusNotifierHost);
    }
}

void TrayHost::hostRegistered()
{
    set(m_statusNotifierHost);
}

void TrayHost::set(bool& which)
{
    const bool before = present();
    which = true;
    if (!before) {
        emit arrived();
    }
}

bool TrayHost::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || m_selection == XCB_ATOM_NONE) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
        return false;
    }
    const auto* manager = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (manager->type == m_manager && manager->format == 32 && manager->data.data32[1] == m_selection) {
        // Once Qt has handled the message too: an XEmbed icon made while it does is embedded, then at
        // once taken out and embedded again by Qt's own follow-up of the new tray.
        QMetaObject::invokeMethod(
            this, [this] { set(m_xembedTray); }, Qt::QueuedConnection);
    }
    return false;
}
