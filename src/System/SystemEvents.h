#pragma once

#include "SystemEventService.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QLatin1StringView>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class QDBusServiceWatcher;

// The system's sleep, wake and screen-lock notices, as logind and the screen savers send them over
// D-Bus:
//   - logind's Manager.PrepareForSleep(true) on the system bus: about to sleep; (false): woke up;
//   - for the logind session this process belongs to (logind's "auto" session: our own, else the
//     user's graphical one), on the system bus: its Lock request, and its LockedHint property
//     becoming true (GNOME's lock screen sets it);
//   - org.freedesktop.ScreenSaver's and org.gnome.ScreenSaver's ActiveChanged(true) on the session
//     bus: the screen saver, and with it the lock screen, came on.
// Every subscription names the sending service, so the bus hands us only what its current owner
// sends: another program on the bus cannot forge a notice.
//
// While awake the service holds a logind "sleep" inhibitor in "delay" mode, so that logind waits
// for the observer's `ready` after PrepareForSleep(true) (for InhibitDelayMaxSec at most) before the
// machine sleeps: the lock and the clipboard clear then happen before the sleep, not after the
// resume. The inhibitor is released on `ready` and taken again on wake.
//
// logind may start after us or restart: whenever its name gets a new owner, the session is looked
// up and subscribed to again and the inhibitor is taken again.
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
    static constexpr QLatin1StringView gnomeScreenSaverService{"org.gnome.ScreenSaver"};

    // On the system bus and this session's bus.
    explicit SystemEvents(QObject* parent = nullptr);
    // On the buses at these addresses instead.
    SystemEvents(const QString& systemBusAddress, const QString& sessionBusAddress,
                 QObject* parent = nullptr);
    ~SystemEvents() override;

    void observe(Handlers handlers) override;

    // The object path of the logind session whose Lock and LockedHint are watched, once logind has
    // named it; empty before, and when there is no logind or no session.
    QString sessionPath() const { return m_sessionPath; }

    // True while a sleep inhibitor from logind is held.
    bool inhibiting() const { return m_inhibitor.isValid(); }

private slots:
    void prepareForSleep(bool start);
    void sessionLock();
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList& invalidated);
    void screenSaverActiveChanged(bool active);

private:
    void logindAppeared();
    QCoro::Task<void> watchSession();
    QCoro::Task<void> inhibit();
    void unwatchSession();
    void ready(quint64 sleep);
    static QDBusConnection connect(const std::optional<QString>& address, const QString& name);

    QDBusConnection m_system;
    QDBusConnection m_session;
    QString m_systemName;
    QString m_sessionName;
    Handlers m_handlers;
    bool m_observing = false;
    QString m_sessionPath;
    bool m_lockedHint = false;
    QDBusServiceWatcher* m_logindWatcher = nullptr;
    QDBusUnixFileDescriptor m_inhibitor;
    bool m_inhibiting = false; // an Inhibit call is under way
    bool m_asleep = false;     // between PrepareForSleep(true) and (false)
    quint64 m_sleeps = 0;      // counts sleep notices, so a late `ready` cannot release a newer inhibitor
    quint64 m_logindGeneration = 0;
    std::optional<QCoro::Task<void>> m_watch;
    std::optional<QCoro::Task<void>> m_inhibit;
};
