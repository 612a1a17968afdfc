#pragma once

// Whether the real binary's launch has finished, as seen on its session bus.

#include "App/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QString>

// Whether the process owns the application's name on the bus at `busAddress` and answers a call on
// it. It answers only from its event loop, whose first turn finishes launching (the links it was
// started with, the welcome window, shown and mapped before the call that shows it returns), so
// with no window manager an answer means every window that launching opens is on the display.
inline bool launchFinished(const QString& busAddress, qint64 processId)
{
    // A connection of its own, named after the bus.
    QDBusConnection connection = QDBusConnection::connectToBus(busAddress, busAddress);
    const QDBusReply<uint> pid = connection.interface()->servicePid(QString(SingleInstance::serviceName));
    if (!pid.isValid() || qint64(pid.value()) != processId) {
        return false;
    }
    // One plain property read, with no introspection before it: a call made just as the instance
    // starts now and then goes unanswered, and the caller asks again after 2 s instead of waiting
    // out Qt's 25 s.
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString(SingleInstance::serviceName), QString(SingleInstance::objectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString(SingleInstance::interfaceName) << QStringLiteral("SearchRequest");
    return connection.call(get, QDBus::Block, 2'000).type() == QDBusMessage::ReplyMessage;
}
