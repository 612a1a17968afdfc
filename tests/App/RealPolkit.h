#pragma once

// polkit's own daemon on a private system bus, reading its actions from a folder of the test's: the
// daemon runs in a mount namespace of its own where that folder is mounted over
// /usr/share/polkit-1/actions (the only place it reads actions from), so what the machine has
// installed there does not count. And a stand-in authentication agent (the one fake: the dialog a
// desktop shows) that polkitd asks for the process it is registered for; polkitd takes an agent's
// answer only from root, which this test is.

#include "PrivateBus.h"

#include "Async.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QVariantMap>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

class RealPolkit {
public:
    static QString daemonPath() { return QStringLiteral("/usr/lib/polkit-1/polkitd"); }

    // Why the real daemon cannot run here, or an empty text.
    static QString unavailable()
    {
        if (!QFile::exists(daemonPath())) {
            return QStringLiteral("polkitd is not installed");
        }
        if (geteuid() != 0) {
            return QStringLiteral("polkitd starts only as root, and only root may answer for an agent");
        }
        return {};
    }

    // polkitd knowing the actions of `actions` alone.
    explicit RealPolkit(const QString& actions)
    {
        if (m_bus.address().isEmpty()) {
            m_error = m_bus.error();
            return;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_bus.address());
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start(QStringLiteral("unshare"),
                       {"--mount", "--propagation", "private", "sh", "-c",
                        "mount --bind \"$0\" /usr/share/polkit-1/actions && exec \"$1\" --no-debug", actions,
                        daemonPath()});
        if (!m_daemon.waitForStarted(5'000)) {
            m_error = QStringLiteral("polkitd did not start: ") + m_daemon.errorString();
            return;
        }
        QDBusConnection watcher = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("polkit-watcher"));
        const bool up = TestSupport::spinUntil(
            [&] {
                return watcher.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.PolicyKit1")).value() ||
                       m_daemon.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(10));
        QDBusConnection::disconnectFromBus(QStringLiteral("polkit-watcher"));
        if (!up || m_daemon.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("polkitd did not come up: ") + QString::fromLocal8Bit(m_daemon.readAll());
        }
    }

    ~RealPolkit()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5'000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(5'000);
            }
        }
    }

    RealPolkit(const RealPolkit&) = delete;
    RealPolkit& operator=(const RealPolkit&) = delete;

    const QString& error() const { return m_error; }
    QString busAddress() const { return m_bus.address(); }
    QString socketPath() const { return m_bus.address().section(u',', 0, 0).section(u'=', 1); }

private:
    PrivateBus m_bus;
    QProcess m_daemon;
    QString m_error;
};

// Field 22 of /proc/<pid>/stat: with the pid, what polkit tells one process from another.
inline quint64 processStartTime(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index) {
    }
    return std::stoull(field);
}

// The stand-in agent, registered with polkitd for one process.
class StandInAgent : public QDBusVirtualObject {
public:
    enum class Answer { authenticate, dismiss };

    struct Request {
        QString actionId;
        QString message;
        QList<uint> uids; // the identities polkitd offers for the answer
    };

    Answer answer = Answer::authenticate;
    std::vector<Request> requests;

    ~StandInAgent() override { QDBusConnection::disconnectFromBus(kConnection); }

    // Registers on polkitd's bus as the agent for the process `pid`; an empty text, else why not.
    QString registerFor(const QString& busAddress, qint64 pid)
    {
        QDBusConnection connection = QDBusConnection::connectToBus(busAddress, kConnection);
        if (!connection.isConnected() || !connection.registerVirtualObject(kPath, this)) {
            return QStringLiteral("the agent cannot serve on polkit's bus");
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kAuthority, QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                                                           QStringLiteral("org.freedesktop.PolicyKit1.Authority"),
                                                           QStringLiteral("RegisterAuthenticationAgent"));
        QDBusArgument subject;
        subject.beginStructure();
        subject << QStringLiteral("unix-process")
                << QVariantMap{{QStringLiteral("pid"), QVariant::fromValue(uint(pid))},
                               {QStringLiteral("start-time"), QVariant::fromValue(qulonglong(processStartTime(pid)))}};
        subject.endStructure();
        call << QVariant::fromValue(subject) << QStringLiteral("C.UTF-8") << kPath;
        const QDBusMessage reply = connection.call(call);
        return reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage() : QString();
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.PolicyKit1.AuthenticationAgent")) {
            return false;
        }
        if (message.member() == QLatin1String("CancelAuthentication")) {
            connection.send(message.createReply());
            return true;
        }
        if (message.member() != QLatin1String("BeginAuthentication") || message.arguments().size() != 6) {
            return false;
        }
        const QList<QVariant> arguments = message.arguments();
        Request request{arguments.at(0).toString(), arguments.at(1).toString(), {}};
        const QString cookie = arguments.at(4).toString();
        const QDBusArgument identities = arguments.at(5).value<QDBusArgument>();
        identities.beginArray();
        while (!identities.atEnd()) {
            QString kind;
            QVariantMap details;
            identities.beginStructure();
            identities >> kind >> details;
            identities.endStructure();
            if (kind == QLatin1String("unix-user")) {
                request.uids << details.value(QStringLiteral("uid")).toUInt();
            }
        }
        identities.endArray();
        requests.push_back(request);

        if (answer == Answer::dismiss || request.uids.isEmpty()) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.PolicyKit1.Error.Cancelled"),
                                                     QStringLiteral("The user dismissed the dialog")));
            return true;
        }
        // What polkit's own helper does once the password was right: it answers, as root, for the
        // cookie and the identity that proved itself; then the agent's call returns.
        QDBusMessage response = QDBusMessage::createMethodCall(
            kAuthority, QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
            QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("AuthenticationAgentResponse2"));
        QDBusArgument identity;
        identity.beginStructure();
        identity << QStringLiteral("unix-user")
                 << QVariantMap{{QStringLiteral("uid"), QVariant::fromValue(request.uids.front())}};
        identity.endStructure();
        response << QVariant::fromValue(uint(::getuid())) << cookie << QVariant::fromValue(identity);
        // polkitd looks for the answer when the agent's call returns, so the reply waits for it.
        message.setDelayedReply(true);
        QDBusConnection bus(connection);
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(response));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [bus, message](QDBusPendingCallWatcher* done) {
            bus.send(message.createReply());
            done->deleteLater();
        });
        return true;
    }

private:
    static constexpr QLatin1StringView kConnection{"stand-in-polkit-agent"};
    static constexpr QLatin1StringView kAuthority{"org.freedesktop.PolicyKit1"};
    static constexpr QLatin1StringView kPath{"/org/varnolet/test/PolkitAgent"};
};
