#pragma once

// logind and the screen savers played on private buses, for tests of the sleep and lock notices:
// StandInLogind owns "org.freedesktop.login1", names the caller's session through the "auto"
// session's Id and GetSession, hands out inhibitors (the write end of a pipe, whose closing the test
// sees at the read end) and sends PrepareForSleep, the session's Lock and its LockedHint changes when
// the test says; StandInScreenSaver owns "org.freedesktop.ScreenSaver" (or "org.gnome.ScreenSaver")
// and sends ActiveChanged. A BusPeer that owns no name sends the same signals as a forger, as another
// program on the bus could.
//
// Each send ends with a round trip to the bus, so a signal sent before another one from a second
// connection has been routed (or dropped) by the time the second is sent.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

namespace TestSupport {

inline const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
inline const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
inline const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
inline const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
inline const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
inline const QString kGnomeScreenSaverPath = QStringLiteral("/org/gnome/ScreenSaver");
inline const QString kGnomeScreenSaverInterface = QStringLiteral("org.gnome.ScreenSaver");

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
    void lockedHint(const QString& sessionPath, bool locked)
    {
        signal(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"), "PropertiesChanged",
               {kSessionInterface, QVariantMap{{QStringLiteral("LockedHint"), locked}}, QStringList{}});
    }
    void activeChanged(bool active, bool gnome = false)
    {
        signal(gnome ? kGnomeScreenSaverPath : kScreenSaverPath,
               gnome ? kGnomeScreenSaverInterface : kScreenSaverInterface, "ActiveChanged", {active});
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
    QStringList inhibitArguments; // of the last Inhibit call

    // `name` lets a test start a second logind beside a first one it then drops, as a restart.
    explicit StandInLogind(const QString& address, const QString& name = QStringLiteral("stand-in-logind"))
        : m_peer(address, name)
    {
        m_serving = m_peer.connection().isConnected() &&
                    m_peer.connection().registerVirtualObject(kLogindPath, this, QDBusConnection::SubPath) &&
                    m_peer.connection().registerService(QStringLiteral("org.freedesktop.login1"));
    }
    ~StandInLogind() override
    {
        m_peer.connection().unregisterObject(kLogindPath);
        for (int fd : m_inhibitors) {
            ::close(fd);
        }
    }

    int inhibitorsHandedOut() const { return int(m_inhibitors.size()); }
    // How many of the inhibitors handed out are still held: their pipe's write end is open somewhere.
    int inhibitorsHeld() const
    {
        int held = 0;
        for (int fd : m_inhibitors) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 0) {
                ++held; // no hang-up (and nothing is ever written)
            }
        }
        return held;
    }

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
        if (message.interface() == kManagerInterface && message.member() == QLatin1String("Inhibit")) {
            inhibitArguments.clear();
            for (const QVariant& argument : message.arguments()) {
                inhibitArguments.append(argument.toString());
            }
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                         QStringLiteral("no pipe")));
                return true;
            }
            m_inhibitors.push_back(ends[0]);
            connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
            ::close(ends[1]); // the reply took its own copy; now only the caller holds one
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
    std::vector<int> m_inhibitors; // read ends
};

class StandInScreenSaver {
public:
    explicit StandInScreenSaver(const QString& address, bool gnome = false)
        : m_peer(address, gnome ? QStringLiteral("stand-in-gnome-screensaver")
                                : QStringLiteral("stand-in-screensaver")),
          m_gnome(gnome)
    {
        m_serving =
            m_peer.connection().isConnected() &&
            m_peer.connection().registerService(gnome ? QStringLiteral("org.gnome.ScreenSaver")
                                                      : QStringLiteral("org.freedesktop.ScreenSaver"));
    }
    void activeChanged(bool active) { m_peer.activeChanged(active, m_gnome); }

    bool serving() const { return m_serving; }
    BusPeer& peer() { return m_peer; }

private:
    BusPeer m_peer;
    bool m_gnome;
    bool m_serving = false;
};

} // namespace TestSupport
