#pragma once

// fprintd's manager and its default device played on a private bus, for the tests of how the user
// unlocks: the device lists the enrolled fingers the test gives, or answers that none are enrolled,
// or the manager answers that there is no reader.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>

#include <optional>

class StandInFprint : public QDBusVirtualObject {
public:
    std::optional<QStringList> fingers; // absent: the device answers NoEnrolledPrints
    bool hasDevice = true;

    static constexpr const char* service = "net.reactivated.Fprint";
    static constexpr const char* managerPath = "/net/reactivated/Fprint/Manager";
    static constexpr const char* devicePath = "/net/reactivated/Fprint/Device/0";

    // Connects to the bus under `connectionName` and takes fprintd's name there.
    bool serveOn(const QString& busAddress, const QString& connectionName)
    {
        QDBusConnection connection = QDBusConnection::connectToBus(busAddress, connectionName);
        return connection.isConnected() &&
               connection.registerVirtualObject(QString::fromLatin1(managerPath), this) &&
               connection.registerVirtualObject(QString::fromLatin1(devicePath), this) &&
               connection.registerService(QString::fromLatin1(service));
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("GetDefaultDevice")) {
            connection.send(hasDevice ? message.createReply(QVariant::fromValue(QDBusObjectPath(devicePath)))
                                      : message.createErrorReply(
                                            QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice"),
                                            QStringLiteral("No devices available")));
            return true;
        }
        if (message.member() == QLatin1String("ListEnrolledFingers") &&
            message.path() == QLatin1String(devicePath)) {
            connection.send(fingers ? message.createReply(*fingers)
                                    : message.createErrorReply(
                                          QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"),
                                          QStringLiteral("Failed to discover prints")));
            return true;
        }
        return false;
    }
};
