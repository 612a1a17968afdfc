#pragma once

#include "SystemEventService.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QLatin1StringView>
#include <QObject>
#include <QString>

#include <optional>

// The system's sleep, wake and screen-lock notices, as logind and the screen saver send them over
// D-Bus:
//   - logind's Manager.PrepareForSleep(true) on the system bus: about to sleep; (false): woke up;
//   - logind's Session.Lock on the system bus, for the session this process belongs to (logind's
//     "auto" session: our own, else the user's graphical one): a request to lock the screen;
//   - org.freedesktop.ScreenSaver's ActiveChanged(true) on the session bus: the screen saver,
//     and with it the lock screen, came on.
// Every subscription names the sending service, so the bus hands us only what its current owner
// sends: another program on the bus cannot forge a notice.
//
// The system bus is reached at its fixed socket path, never through DBUS_SYSTEM_BUS_ADDRESS, as the
// unlock does: an environment variable must not be able to put a bus in front of us that never
// tells us of a sleep or a lock, so that codes stay unlocked. The session bus is the session's own.
// The only other buses are those a caller names explicitly in the constructor, which only the tests
// do (their private buses run stand-in services).
//
// Lives on the main thread; the handlers run there.
class SystemEvents : public QObject, public SystemEventService {
    Q_OBJECT
public:
    static constexpr QLatin1StringView systemBusAddress{"unix:path=/var/run/dbus/system_bus_socket"};
    static constexpr QLatin1StringView login1Service{"org.freedesktop.login1"};
    static constexpr QLatin1StringView screenSaverService{"org.freedesktop.ScreenSaver"};

    // On the system bus and this session's bus.
    explicit SystemEvents(QObject* parent = nullptr);
    // On the buses at these addresses instead.
    SystemEvents(const QString& systemBusAddress, const QString& sessionBusAddress,
                 QObject* parent = nullptr);
    ~SystemEvents() override;

    void observe(Handlers handlers) override;

    // The object path of the logind session whose Lock is watched, once logind has named it; empty
    // before, and when there is no logind or no session.
    QString sessionPath() const { return m_sessionPath; }

private slots:
    void prepareForSleep(bool start);
    void sessionLock();
    void screenSaverActiveChanged(bool active);

private:
    QCoro::Task<void> watchSession();
    static QDBusConnection connect(const std::optional<QString>& address, const QString& name);

    QDBusConnection m_system;
    QDBusConnection m_session;
    QString m_systemName;
    QString m_sessionName;
    Handlers m_handlers;
    bool m_observing = false;
    QString m_sessionPath;
    std::optional<QCoro::Task<void>> m_watch;
};
