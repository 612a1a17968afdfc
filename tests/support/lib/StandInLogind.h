#pragma once

// logind and a screen saver played on private buses, for tests of the sleep and lock notices:
// StandInLogind owns "org.freedesktop.login1", names the caller's session through the "auto"
// session's Id and GetSession, and sends PrepareForSleep and the session's Lock when the test says;
// StandInScreenSaver owns "org.freedesktop.ScreenSaver" and sends ActiveChanged. Forger sends the
// same signals from a connection that owns no name, as another program on the bus could.
//
// Each send ends with a round trip to the bus, so a signal sent before another one from a second
// connection has been routed (or dropped) by the time the second is sent.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariant>

namespace TestSupport {

inline const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
inline const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
inline const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
inline const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
inline const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");

// A connection to a private bus under a name of the test's choosing, with the signals the stand-ins
// send.
class BusPeer {
public:
    BusPeer(const QString& address, const QString& connectionName)
        : m_name(connectionName), m_connection(QDBusConnection::connectToBus(address, connectionName))
    {
    }
    ~BusPeer() { QDBusConnection::disconnectFromBus(m_name); }
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    QDBusConnection& connection() { return m_connection; }

    void signal(const QString& path, const QString& interface, const QString& name,
                const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
        message.setArguments(arguments);
        m_connection.send(message);
        m_connection.interface()->registeredServiceNames(); // the round trip
    }

    void prepareForSleep(bool start) { signal(kLogindPath, kManagerInterface, "PrepareForSleep", {start}); }
    void lock(const QString& sessionPath) { signal(sessionPath, kSessionInterface, "Lock", {}); }
    void activeChanged(bool active)
    {
        signal(kScreenSaverPath, kScreenSaverInterface, "ActiveChanged", {active});
    }

private:
    QString m_name;
    QDBusConnection m_connection;
};

class StandInLogind : public QDBusVirtualObject {
public:
    QString sessionId = QStringLiteral("7");
    QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_37");
    bool hasSession = true; // false: the caller belongs to no session
    int sessionQueries = 0;

    explicit StandInLogind(const QString& address) : m_peer(address, QStringLiteral("stand-in-logind"))
    {
        m_serving = m_peer.connection().isConnected() &&
                    m_peer.connection().registerVirtualObject(kLogindPath, this, QDBusConnection::SubPath) &&
                    m_peer.connection().registerService(QStringLiteral("org.freedesktop.login1"));
    }
    ~StandInLogind() override { m_peer.connection().unregisterObject(kLogindPath); }

    bool serving() const { return m_serving; }
    BusPeer& peer() { return m_peer; }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
            message.member() == QLatin1String("Get") &&
            message.path() == QLatin1String("/org/freedesktop/login1/session/auto")) {
            ++sessionQueries;
            connection.send(hasSession ? message.createReply(QVariant::fromValue(QDBusVariant(sessionId)))
                                       : message.createErrorReply(
                                             QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                                             QStringLiteral("Caller does not belong to any known session")));
            return true;
        }
        if (message.interface() == kManagerInterface && message.member() == QLatin1String("GetSession")) {
            connection.send(
                message.arguments().value(0).toString() == sessionId
                    ? message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath)))
                    : message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                                               QStringLiteral("No such session")));
            return true;
        }
        return false;
    }

private:
    BusPeer m_peer;
    bool m_serving = false;
};

class StandInScreenSaver {
public:
    explicit StandInScreenSaver(const QString& address)
        : m_peer(address, QStringLiteral("stand-in-screensaver"))
    {
        m_serving = m_peer.connection().isConnected() &&
                    m_peer.connection().registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }

    bool serving() const { return m_serving; }
    BusPeer& peer() { return m_peer; }

private:
    BusPeer m_peer;
    bool m_serving = false;
};

} // namespace TestSupport
