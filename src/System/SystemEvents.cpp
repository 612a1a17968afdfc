/*
 * Turns logind's signals on the system bus and the screen savers' signals on the session bus into
 * calls of the observer's Handlers. observe subscribes to PrepareForSleep and watches who owns
 * logind's name; each new owner runs logindAppeared, which looks up the session's own object
 * (watchSession) and takes a delay inhibitor (inhibit). The inhibitor's descriptor is held while
 * awake and dropped when the willSleep handler calls ready, which lets the sleep go on; a new one
 * is taken at wake. A generation counter makes replies from a logind that has since restarted be
 * ignored, and a sleep counter ties each ready to the sleep it was given for.
 */
#include "SystemEvents.h"

#include <QCoroDBus>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>

#include <atomic>

namespace {

// logind's manager object, the interfaces used on it and on the session's object, and the standard
// properties interface whose Get and PropertiesChanged are used.
constexpr auto login1Path = "/org/freedesktop/login1";
constexpr auto managerInterface = "org.freedesktop.login1.Manager";
constexpr auto sessionInterface = "org.freedesktop.login1.Session";
constexpr auto propertiesInterface = "org.freedesktop.DBus.Properties";
// logind's name for "the caller's session, else the caller's user's graphical session".
constexpr auto autoSessionPath = "/org/freedesktop/login1/session/auto";

// One screen saver's bus name, object path and interface; observe subscribes to ActiveChanged on
// each entry of screenSavers.
struct ScreenSaver {
    QLatin1StringView service;
    const char* path;
    const char* interface;
};
constexpr ScreenSaver screenSavers[] = {
    {SystemEvents::screenSaverService, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {SystemEvents::gnomeScreenSaverService, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

// Each call gives a new name, e.g. "varnolet-system-events-system-1" and then
// "varnolet-system-events-session-2". Separate names keep each instance's private connections
// apart, since the destructor disconnects by name; the counter is atomic, so concurrent calls
// still get distinct numbers.
QString connectionName(const char* bus)
{
    static std::atomic<quint64> instances{0};
    return QStringLiteral("varnolet-system-events-%1-%2").arg(QLatin1String(bus)).arg(++instances);
}

} // namespace

// Without an address the shared session bus is used; otherwise a private connection under `name`,
// whose success observe checks with isConnected.
QDBusConnection SystemEvents::connect(const std::optional<QString>& address, const QString& name)
{
    if (!address) {
        return QDBusConnection::sessionBus();
    }
    return QDBusConnection::connectToBus(*address, name);
}

// m_sessionName stays empty here, so the destructor leaves the shared session bus connected.
SystemEvents::SystemEvents(QObject* parent)
    : QObject(parent), m_system(QString()), m_session(QDBusConnection::sessionBus()),
      m_systemName(connectionName("system"))
{
    m_system = connect(QString(systemBusAddress), m_systemName);
}

// Both buses are private, named connections, and the destructor disconnects both.
SystemEvents::SystemEvents(const QString& systemBusAddress, const QString& sessionBusAddress, QObject* parent)
    : QObject(parent), m_system(QString()), m_session(QString()), m_systemName(connectionName("system")),
      m_sessionName(connectionName("session"))
{
    m_system = connect(systemBusAddress, m_systemName);
    m_session = connect(sessionBusAddress, m_sessionName);
}

SystemEvents::~SystemEvents()
{
    // The watcher is deleted before the system connection it watches is closed.
    delete m_logindWatcher;
    QDBusConnection::disconnectFromBus(m_systemName);
    if (!m_sessionName.isEmpty()) {
        QDBusConnection::disconnectFromBus(m_sessionName);
    }
}

void SystemEvents::observe(Handlers handlers)
{
    // Handlers are replaced at every call, but the subscriptions below are made only once.
    m_handlers = std::move(handlers);
    if (m_observing) {
        return;
    }
    m_observing = true;
    // Without a system bus, sleep, wake and session locks are never reported; only the screen
    // savers are.
    if (m_system.isConnected()) {
        m_system.connect(QString(login1Service), QString::fromLatin1(login1Path),
                         QString::fromLatin1(managerInterface), QStringLiteral("PrepareForSleep"), this,
                         SLOT(prepareForSleep(bool)));
        // Registered before the first look-up, so an owner that comes while it runs is not missed
        // (a second look-up then does no harm).
        m_logindWatcher = new QDBusServiceWatcher(QString(login1Service), m_system,
                                                  QDBusServiceWatcher::WatchForOwnerChange, this);
        QObject::connect(m_logindWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                         [this](const QString&, const QString&, const QString& owner) {
                             // An empty new owner means logind left; only a new owner sets the
                             // session watch and the inhibitor up again.
                             if (!owner.isEmpty()) {
                                 logindAppeared();
                             }
                         });
        logindAppeared();
    }
    if (m_session.isConnected()) {
        // Both screen saver interfaces are subscribed, so a desktop serving both may report one
        // lock twice.
        for (const ScreenSaver& saver : screenSavers) {
            m_session.connect(QString(saver.service), QString::fromLatin1(saver.path),
                              QString::fromLatin1(saver.interface), QStringLiteral("ActiveChanged"), this,
                              SLOT(screenSaverActiveChanged(bool)));
        }
    }
}

// A new logind knows nothing of the old one's inhibitors, and its session objects are new objects.
void SystemEvents::logindAppeared()
{
    // The new generation makes the lookups and the Inhibit call still waiting on the old logind
    // drop their replies.
    ++m_logindGeneration;
    unwatchSession();
    m_inhibitor = QDBusUnixFileDescriptor();
    // Resetting this lets the inhibit below start, although a call to the old logind may still be
    // pending.
    m_inhibiting = false;
    m_watch = watchSession();
    // While asleep no inhibitor is taken; the wake takes one.
    if (!m_asleep) {
        m_inhibit = inhibit();
    }
}

void SystemEvents::unwatchSession()
{
    if (m_sessionPath.isEmpty()) {
        return;
    }
    m_system.disconnect(QString(login1Service), m_sessionPath, QString::fromLatin1(sessionInterface),
                        QStringLiteral("Lock"), this, SLOT(sessionLock()));
    m_system.disconnect(QString(login1Service), m_sessionPath, QString::fromLatin1(propertiesInterface),
                        QStringLiteral("PropertiesChanged"), this,
                        SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    m_sessionPath.clear();
    // Reset so that a new session's first LockedHint of true counts as a lock.
    m_lockedHint = false;
}

// Two steps: the Id of the "auto" session, then GetSession for its real path. After each await the
// object may be gone or logind replaced, so both are checked again.
QCoro::Task<void> SystemEvents::watchSession()
{
    const QPointer<SystemEvents> self(this);
    const quint64 generation = m_logindGeneration;
    QDBusMessage idCall =
        QDBusMessage::createMethodCall(QString(login1Service), QString::fromLatin1(autoSessionPath),
                                       QString::fromLatin1(propertiesInterface), QStringLiteral("Get"));
    idCall << QString::fromLatin1(sessionInterface) << QStringLiteral("Id");
    const QDBusPendingCall idPending = m_system.asyncCall(idCall);
    const QDBusMessage idReply = co_await idPending;
    if (!self || generation != m_logindGeneration || idReply.type() != QDBusMessage::ReplyMessage ||
        idReply.arguments().size() != 1) {
        co_return;
    }
    const QString id = qvariant_cast<QDBusVariant>(idReply.arguments().first()).variant().toString();
    if (id.isEmpty()) {
        co_return;
    }

    // The signals come from the session's own object, so its path is needed, not "auto".
    QDBusMessage pathCall =
        QDBusMessage::createMethodCall(QString(login1Service), QString::fromLatin1(login1Path),
                                       QString::fromLatin1(managerInterface), QStringLiteral("GetSession"));
    pathCall << id;
    const QDBusPendingCall pathPending = m_system.asyncCall(pathCall);
    const QDBusMessage pathReply = co_await pathPending;
    if (!self || generation != m_logindGeneration || pathReply.type() != QDBusMessage::ReplyMessage ||
        pathReply.arguments().size() != 1) {
        co_return;
    }
    const QString path = qvariant_cast<QDBusObjectPath>(pathReply.arguments().first()).path();
    if (path.isEmpty()) {
        co_return;
    }
    // Dropping the earlier subscriptions first leaves only one set when two lookups finish one
    // after another.
    unwatchSession();
    const bool lock = m_system.connect(QString(login1Service), path, QString::fromLatin1(sessionInterface),
                                       QStringLiteral("Lock"), this, SLOT(sessionLock()));
    const bool hint = m_system.connect(QString(login1Service), path, QString::fromLatin1(propertiesInterface),
                                       QStringLiteral("PropertiesChanged"), this,
                                       SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    // The path is kept only when both subscriptions were made.
    if (lock && hint) {
        m_sessionPath = path;
    }
}

QCoro::Task<void> SystemEvents::inhibit()
{
    // At most one Inhibit call is in flight, and none is made while a descriptor is held.
    if (m_inhibiting || m_inhibitor.isValid()) {
        co_return;
    }
    const QPointer<SystemEvents> self(this);
    const quint64 generation = m_logindGeneration;
    m_inhibiting = true;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString(login1Service), QString::fromLatin1(login1Path),
                                       QString::fromLatin1(managerInterface), QStringLiteral("Inhibit"));
    // In "delay" mode logind holds the sleep until the descriptor is closed, or until its own
    // delay limit passes.
    call << QStringLiteral("sleep") << QStringLiteral("Varnolet")
         << QStringLiteral("Locking the saved codes and clearing the clipboard") << QStringLiteral("delay");
    const QDBusPendingCall pending = m_system.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    if (!self || generation != m_logindGeneration) {
        co_return; // dropping the reply closes its descriptor
    }
    m_inhibiting = false;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        co_return;
    }
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
    // Taken while the machine went to sleep: holding it would only make the sleep wait for nothing.
    if (!m_asleep && descriptor.isValid()) {
        m_inhibitor = descriptor;
    }
}

// `start` is true before the machine sleeps and false once it has woken.
void SystemEvents::prepareForSleep(bool start)
{
    if (start) {
        m_asleep = true;
        // Example: the third sleep gives 3; if its ready arrives after the wake has raised
        // m_sleeps to 4, it is ignored.
        const quint64 sleep = ++m_sleeps;
        if (!m_handlers.willSleep) {
            // With no handler, the inhibitor is released at once.
            ready(sleep);
            return;
        }
        // The QPointer makes a ready that arrives after this object is destroyed do nothing.
        m_handlers.willSleep([self = QPointer<SystemEvents>(this), sleep] {
            if (self) {
                self->ready(sleep);
            }
        });
        return;
    }
    m_asleep = false;
    ++m_sleeps; // a `ready` of the sleep that just ended must not release the next inhibitor
    // This takes the inhibitor for the next sleep.
    m_inhibit = inhibit();
    if (m_handlers.didWake) {
        m_handlers.didWake();
    }
}

void SystemEvents::ready(quint64 sleep)
{
    // A repeated ready of the current sleep finds the descriptor already empty and does nothing
    // more.
    if (sleep == m_sleeps && m_asleep) {
        m_inhibitor = QDBusUnixFileDescriptor(); // closes our copy: logind lets the sleep go on
    }
}

void SystemEvents::sessionLock()
{
    if (m_handlers.screenLocked) {
        m_handlers.screenLocked();
    }
}

void SystemEvents::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                            const QStringList&)
{
    // Only the Session interface's LockedHint is read; other properties and interfaces are
    // ignored.
    if (interface != QLatin1String(sessionInterface)) {
        return;
    }
    const auto hint = changed.find(QStringLiteral("LockedHint"));
    if (hint == changed.end()) {
        return;
    }
    const bool locked = hint->toBool();
    // Only a change from false to true counts, so a hint repeated as true reports no second lock.
    const bool became = locked && !m_lockedHint;
    m_lockedHint = locked;
    if (became) {
        sessionLock();
    }
}

void SystemEvents::screenSaverActiveChanged(bool active)
{
    // Only activation is reported; the screen saver's ending is ignored.
    if (active && m_handlers.screenLocked) {
        m_handlers.screenLocked();
    }
}
