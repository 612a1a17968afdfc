#include "SystemEvents.h"

#include <QCoroDBus>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QPointer>

#include <atomic>

namespace {

constexpr auto login1Path = "/org/freedesktop/login1";
constexpr auto managerInterface = "org.freedesktop.login1.Manager";
constexpr auto sessionInterface = "org.freedesktop.login1.Session";
// logind's name for "the caller's session, else the caller's user's graphical session".
constexpr auto autoSessionPath = "/org/freedesktop/login1/session/auto";
constexpr auto screenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr auto screenSaverInterface = "org.freedesktop.ScreenSaver";

QString connectionName(const char* bus)
{
    static std::atomic<quint64> instances{0};
    return QStringLiteral("varnolet-system-events-%1-%2").arg(QLatin1String(bus)).arg(++instances);
}

} // namespace

QDBusConnection SystemEvents::connect(const std::optional<QString>& address, const QString& name)
{
    if (!address) {
        return QDBusConnection::sessionBus();
    }
    return QDBusConnection::connectToBus(*address, name);
}

SystemEvents::SystemEvents(QObject* parent)
    : QObject(parent), m_system(QString()), m_session(QDBusConnection::sessionBus()),
      m_systemName(connectionName("system"))
{
    m_system = connect(QString(systemBusAddress), m_systemName);
}

SystemEvents::SystemEvents(const QString& systemBusAddress, const QString& sessionBusAddress, QObject* parent)
    : QObject(parent), m_system(QString()), m_session(QString()), m_systemName(connectionName("system")),
      m_sessionName(connectionName("session"))
{
    m_system = connect(systemBusAddress, m_systemName);
    m_session = connect(sessionBusAddress, m_sessionName);
}

SystemEvents::~SystemEvents()
{
    QDBusConnection::disconnectFromBus(m_systemName);
    if (!m_sessionName.isEmpty()) {
        QDBusConnection::disconnectFromBus(m_sessionName);
    }
}

void SystemEvents::observe(Handlers handlers)
{
    m_handlers = std::move(handlers);
    if (m_observing) {
        return;
    }
    m_observing = true;
    if (m_system.isConnected()) {
        m_system.connect(QString(login1Service), QString::fromLatin1(login1Path),
                         QString::fromLatin1(managerInterface), QStringLiteral("PrepareForSleep"), this,
                         SLOT(prepareForSleep(bool)));
        m_watch = watchSession();
    }
    if (m_session.isConnected()) {
        m_session.connect(QString(screenSaverService), QString::fromLatin1(screenSaverPath),
                          QString::fromLatin1(screenSaverInterface), QStringLiteral("ActiveChanged"), this,
                          SLOT(screenSaverActiveChanged(bool)));
    }
}

QCoro::Task<void> SystemEvents::watchSession()
{
    const QPointer<SystemEvents> self(this);
    QDBusMessage idCall = QDBusMessage::createMethodCall(
        QString(login1Service), QString::fromLatin1(autoSessionPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    idCall << QString::fromLatin1(sessionInterface) << QStringLiteral("Id");
    const QDBusPendingCall idPending = m_system.asyncCall(idCall);
    const QDBusMessage idReply = co_await idPending;
    if (!self || idReply.type() != QDBusMessage::ReplyMessage || idReply.arguments().size() != 1) {
        co_return;
    }
    const QString id = qvariant_cast<QDBusVariant>(idReply.arguments().first()).variant().toString();
    if (id.isEmpty()) {
        co_return;
    }

    // The signal comes from the session's own object, so its path is needed, not "auto".
    QDBusMessage pathCall =
        QDBusMessage::createMethodCall(QString(login1Service), QString::fromLatin1(login1Path),
                                       QString::fromLatin1(managerInterface), QStringLiteral("GetSession"));
    pathCall << id;
    const QDBusPendingCall pathPending = m_system.asyncCall(pathCall);
    const QDBusMessage pathReply = co_await pathPending;
    if (!self || pathReply.type() != QDBusMessage::ReplyMessage || pathReply.arguments().size() != 1) {
        co_return;
    }
    const QString path = qvariant_cast<QDBusObjectPath>(pathReply.arguments().first()).path();
    if (path.isEmpty()) {
        co_return;
    }
    if (m_system.connect(QString(login1Service), path, QString::fromLatin1(sessionInterface),
                         QStringLiteral("Lock"), this, SLOT(sessionLock()))) {
        m_sessionPath = path;
    }
}

void SystemEvents::prepareForSleep(bool start)
{
    const auto& handler = start ? m_handlers.willSleep : m_handlers.didWake;
    if (handler) {
        handler();
    }
}

void SystemEvents::sessionLock()
{
    if (m_handlers.screenLocked) {
        m_handlers.screenLocked();
    }
}

void SystemEvents::screenSaverActiveChanged(bool active)
{
    if (active && m_handlers.screenLocked) {
        m_handlers.screenLocked();
    }
}
