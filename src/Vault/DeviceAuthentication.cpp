#include "DeviceAuthentication.h"

#include <QCoroDBus>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QFile>
#include <QMap>
#include <QPointer>

#include <unistd.h>

#include <atomic>
#include <limits>
#include <optional>

namespace {

using StringMap = QMap<QString, QString>;

constexpr auto polkitService = "org.freedesktop.PolicyKit1";
constexpr auto polkitPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr auto polkitInterface = "org.freedesktop.PolicyKit1.Authority";
constexpr quint32 allowUserInteraction = 0x1;

constexpr auto fprintService = "net.reactivated.Fprint";
constexpr auto fprintManagerPath = "/net/reactivated/Fprint/Manager";
constexpr auto fprintManagerInterface = "net.reactivated.Fprint.Manager";
constexpr auto fprintDeviceInterface = "net.reactivated.Fprint.Device";
// fprintd is started on demand by the bus; a sentence in a settings tab should not wait longer.
constexpr int fprintTimeoutMs = 5000;

// The user types a password into the agent's dialog while CheckAuthorization is pending: the
// call must not run into D-Bus's default 25-second reply time-out. INT_MAX means no time-out.
constexpr int noTimeout = std::numeric_limits<int>::max();

// polkit's subject "unix-process": this process, told apart from a later process that reuses
// its pid by the start time, and tied to our user by the uid.
struct Subject {
    QString kind;
    QVariantMap details;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Subject& subject)
{
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Subject& subject)
{
    argument.beginStructure();
    argument >> subject.kind >> subject.details;
    argument.endStructure();
    return argument;
}

// The answer (bba{ss}): authorised, a challenge would have been needed, details.
struct Answer {
    bool isAuthorized = false;
    bool isChallenge = false;
    StringMap details;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Answer& answer)
{
    argument.beginStructure();
    argument << answer.isAuthorized << answer.isChallenge << answer.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Answer& answer)
{
    argument.beginStructure();
    argument >> answer.isAuthorized >> answer.isChallenge >> answer.details;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(Subject)
Q_DECLARE_METATYPE(Answer)

namespace {

void registerTypes()
{
    static const bool once = [] {
        qDBusRegisterMetaType<Subject>();
        qDBusRegisterMetaType<Answer>();
        qDBusRegisterMetaType<StringMap>();
        return true;
    }();
    Q_UNUSED(once);
}

// Field 22 of /proc/self/stat, the process's start time in clock ticks since boot: the value
// polkit itself reads to check the subject. The name in field 2 may hold spaces and parentheses,
// so the fields are counted from the last ')'.
std::optional<quint64> startTime()
{
    QFile file(QStringLiteral("/proc/self/stat"));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray stat = file.readAll();
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = stat.mid(end + 1).simplified().split(' ');
    // After the name come field 3 (state) onward, so field 22 is the 20th.
    if (fields.size() < 20) {
        return std::nullopt;
    }
    bool ok = false;
    const quint64 value = fields.at(19).toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

Subject thisProcess()
{
    Subject subject{QStringLiteral("unix-process"), {}};
    subject.details.insert(QStringLiteral("pid"), QVariant::fromValue(quint32(::getpid())));
    subject.details.insert(QStringLiteral("start-time"), QVariant::fromValue(startTime().value_or(0)));
    subject.details.insert(QStringLiteral("uid"), QVariant::fromValue(qint32(::getuid())));
    return subject;
}

using Failure = DeviceAuthentication::Failure;

Failure unavailable(const QString& detail)
{
    return Failure(Failure::Kind::unavailable,
                   QStringLiteral("polkit is not available, so Varnolet cannot ask for your password (%1).")
                       .arg(detail));
}

Failure failureFromError(const QDBusMessage& reply)
{
    const QString name = reply.errorName();
    const QString text = reply.errorMessage();
    if (name == QLatin1String("org.freedesktop.PolicyKit1.Error.Cancelled")) {
        return Failure(Failure::Kind::cancelled, QStringLiteral("Authentication was cancelled."));
    }
    // polkit says so only in the text: "Action com.tolvane.varnolet.unlock is not registered".
    if (name == QLatin1String("org.freedesktop.PolicyKit1.Error.Failed") &&
        text.contains(QLatin1String("not registered"))) {
        return Failure(
            Failure::Kind::actionNotInstalled,
            QStringLiteral("The polkit action %1 is not installed. Reinstall Varnolet, then try again.")
                .arg(DeviceAuthentication::actionId));
    }
    static const QStringList noService{
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
        QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
    };
    if (noService.contains(name)) {
        return unavailable(text.isEmpty() ? name : text);
    }
    return Failure(Failure::Kind::failed,
                   QStringLiteral("Authentication did not run (%1).").arg(text.isEmpty() ? name : text));
}

} // namespace

DeviceAuthentication::Failure::Failure(Kind kind, QString message)
    : m_kind(kind), m_message(std::move(message)), m_utf8(m_message.toUtf8())
{
}

DeviceAuthentication::DeviceAuthentication(QObject* parent)
    : DeviceAuthentication(QString(systemBusAddress), parent)
{
}

DeviceAuthentication::DeviceAuthentication(const QString& busAddress, QObject* parent)
    : QObject(parent), m_busAddress(busAddress)
{
    static std::atomic<quint64> instances{0};
    m_connectionName = QStringLiteral("varnolet-device-authentication-%1").arg(++instances);
    registerTypes();
}

DeviceAuthentication::~DeviceAuthentication()
{
    cancel();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QDBusConnection DeviceAuthentication::bus()
{
    QDBusConnection connection(m_connectionName);
    if (connection.isConnected()) {
        return connection;
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    return QDBusConnection::connectToBus(m_busAddress, m_connectionName);
}

QCoro::Task<void> DeviceAuthentication::authenticate()
{
    QDBusConnection connection = bus();
    if (!connection.isConnected()) {
        throw unavailable(connection.lastError().message());
    }

    // A newer check replaces the one tracked before (which goes on untracked, as polkit allows).
    const QString cancellationId =
        QStringLiteral("varnolet-unlock-%1-%2").arg(QString::number(::getpid()), QString::number(++m_checks));
    m_pendingId = cancellationId;

    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(polkitService), QString::fromLatin1(polkitPath),
        QString::fromLatin1(polkitInterface), QStringLiteral("CheckAuthorization"));
    // The details stay empty: polkit refuses details (the dialog's message among them) from a
    // caller that is not root, so the message comes from the installed action.
    call << QVariant::fromValue(thisProcess()) << QString(actionId) << QVariant::fromValue(StringMap{})
         << allowUserInteraction << cancellationId;
    const QDBusPendingCall pending = connection.asyncCall(call, noTimeout);

    const QPointer<DeviceAuthentication> self(this);
    const QDBusMessage reply = co_await pending;
    if (self && self->m_pendingId == cancellationId) {
        self->m_pendingId.clear();
    }

    if (reply.type() == QDBusMessage::ErrorMessage) {
        throw failureFromError(reply);
    }
    const QList<QVariant> arguments = reply.arguments();
    if (arguments.size() != 1 || !arguments.first().canConvert<QDBusArgument>()) {
        throw Failure(
            Failure::Kind::failed,
            QStringLiteral("Authentication did not run (polkit gave an answer of the wrong form)."));
    }
    Answer answer;
    arguments.first().value<QDBusArgument>() >> answer;
    if (answer.isAuthorized) {
        co_return;
    }
    // We always allow interaction, so a challenge left unanswered means nobody could be asked.
    if (answer.isChallenge) {
        throw Failure(
            Failure::Kind::noAgent,
            QStringLiteral("No authentication agent is running, so Varnolet cannot ask for your password. "
                           "Start your desktop's polkit agent, then try again."));
    }
    if (answer.details.value(QStringLiteral("polkit.dismissed")) == QLatin1String("true")) {
        throw Failure(Failure::Kind::dismissed, QStringLiteral("Authentication was cancelled."));
    }
    throw Failure(Failure::Kind::denied, QStringLiteral("Authentication failed."));
}

void DeviceAuthentication::cancel()
{
    if (m_pendingId.isEmpty()) {
        return;
    }
    const QString cancellationId = std::exchange(m_pendingId, QString());
    // polkit matches the id per caller, so the cancel goes over the connection that asked.
    QDBusConnection connection(m_connectionName);
    if (!connection.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(polkitService), QString::fromLatin1(polkitPath),
        QString::fromLatin1(polkitInterface), QStringLiteral("CancelCheckAuthorization"));
    call << cancellationId;
    call.setAutoStartService(false);
    connection.asyncCall(call);
}

QCoro::Task<QString> DeviceAuthentication::unlockMethods()
{
    const QString passwordOnly = QStringLiteral("your password");
    QDBusConnection connection = bus();
    if (!connection.isConnected()) {
        co_return passwordOnly;
    }

    const QDBusMessage deviceCall = QDBusMessage::createMethodCall(
        QString::fromLatin1(fprintService), QString::fromLatin1(fprintManagerPath),
        QString::fromLatin1(fprintManagerInterface), QStringLiteral("GetDefaultDevice"));
    const QDBusPendingCall devicePending = connection.asyncCall(deviceCall, fprintTimeoutMs);
    const QDBusMessage deviceReply = co_await devicePending;
    if (deviceReply.type() != QDBusMessage::ReplyMessage || deviceReply.arguments().size() != 1) {
        co_return passwordOnly;
    }
    const QString devicePath = qvariant_cast<QDBusObjectPath>(deviceReply.arguments().first()).path();
    if (devicePath.isEmpty()) {
        co_return passwordOnly;
    }

    QDBusMessage fingersCall = QDBusMessage::createMethodCall(QString::fromLatin1(fprintService), devicePath,
                                                              QString::fromLatin1(fprintDeviceInterface),
                                                              QStringLiteral("ListEnrolledFingers"));
    fingersCall << QString(); // the empty name: the calling user
    const QDBusPendingCall fingersPending = connection.asyncCall(fingersCall, fprintTimeoutMs);
    const QDBusMessage fingersReply = co_await fingersPending;
    if (fingersReply.type() != QDBusMessage::ReplyMessage || fingersReply.arguments().size() != 1) {
        co_return passwordOnly;
    }
    if (fingersReply.arguments().first().toStringList().isEmpty()) {
        co_return passwordOnly;
    }
    co_return QStringLiteral("your fingerprint or your password");
}
