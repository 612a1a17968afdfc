#include "SingleInstance.h"

#include "System/Version.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QtDebug>

#include <elf.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Enough for a start to find the name taken, replace another build, and claim it again.
constexpr int kAttempts = 3;
// A running instance answers at once; one that does not within this time is stuck.
constexpr int kCallTimeoutMs = 10'000;
// How long a running instance may take to end once asked to quit.
constexpr int kQuitTimeoutMs = 15'000;

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The GNU build ID note among the program's notes, in hex; empty without one.
QString buildID(QFile& file)
{
    Elf64_Ehdr header{};
    if (file.read(reinterpret_cast<char*>(&header), sizeof header) != qint64(sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr)) {
        return {};
    }
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (!file.seek(qint64(header.e_phoff + i * sizeof segment)) ||
            file.read(reinterpret_cast<char*>(&segment), sizeof segment) != qint64(sizeof segment)) {
            return {};
        }
        if (segment.p_type != PT_NOTE || segment.p_filesz > 65'536 || !file.seek(qint64(segment.p_offset))) {
            continue;
        }
        const QByteArray notes = file.read(qint64(segment.p_filesz));
        qsizetype at = 0;
        while (at + qsizetype(sizeof(Elf64_Nhdr)) <= notes.size()) {
            Elf64_Nhdr note{};
            std::memcpy(&note, notes.constData() + at, sizeof note);
            const qsizetype name = at + qsizetype(sizeof note);
            const qsizetype description = name + ((qsizetype(note.n_namesz) + 3) & ~qsizetype(3));
            const qsizetype next = description + ((qsizetype(note.n_descsz) + 3) & ~qsizetype(3));
            if (next > notes.size()) {
                break;
            }
            if (note.n_type == NT_GNU_BUILD_ID && notes.mid(name, note.n_namesz) == QByteArray("GNU", 4)) {
                return QString::fromLatin1(notes.mid(description, note.n_descsz).toHex());
            }
            at = next;
        }
    }
    return {};
}

bool isError(const QDBusMessage& reply, const char* name)
{
    return reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == QLatin1String(name);
}

// A descriptor of the process itself, so that neither the wait nor a signal can reach another that
// got its number later.
int processFD(pid_t pid)
{
    return int(syscall(SYS_pidfd_open, pid, 0));
}

bool waitForEnd(int pidFD, int timeoutMs)
{
    pollfd ended{pidFD, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&ended, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready == 1;
}

} // namespace

SingleInstance::SingleInstance(Handlers handlers, QString build, QObject* parent)
    : QObject(parent), m_handlers(std::move(handlers)), m_build(std::move(build))
{
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::buildOf(const QString& executable)
{
    QFile file(executable);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString id = buildID(file);
    return id.isEmpty() ? QString() : Version::text() + u' ' + id;
}

QString SingleInstance::ownBuild()
{
    // The running program's own file, even when an update has replaced (unlinked) it since.
    static const QString build = buildOf(QStringLiteral("/proc/self/exe"));
    return build;
}

void SingleInstance::release()
{
    if (m_registered) {
        m_registered = false;
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(objectPath);
        bus.unregisterService(serviceName);
    }
}

SingleInstance::Claim SingleInstance::claim(const QStringList& urls)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        return Claim::noBus;
    }
    // The object goes up before the name, so a caller that finds the name finds the object too.
    if (!bus.registerObject(objectPath, this,
                            QDBusConnection::ExportScriptableSlots |
                                QDBusConnection::ExportScriptableProperties)) {
        return Claim::failed;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_registered = true;
            return Claim::first;
        }
        // Taken. Should the holder have gone meanwhile, the next attempt takes the name.
        const Running running = runningBuild();
        if (running == Running::sameBuild && handOver(urls)) {
            bus.unregisterObject(objectPath);
            return Claim::handedOver;
        }
        if ((running == Running::otherBuild || running == Running::earlierBuild) && !replace(running)) {
            qWarning("Another build of Varnolet is running and did not quit.");
            break;
        }
    }
    bus.unregisterObject(objectPath);
    return Claim::failed;
}

SingleInstance::Running SingleInstance::runningBuild() const
{
    QDBusMessage get = QDBusMessage::createMethodCall(serviceName, objectPath, kPropertiesInterface,
                                                      QStringLiteral("Get"));
    get.setArguments({QString(interfaceName), QStringLiteral("Build")});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const QString running = reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
        return running == m_build ? Running::sameBuild : Running::otherBuild;
    }
    // An instance from before builds were told apart knows no such property.
    if (isError(reply, "org.freedesktop.DBus.Error.UnknownProperty") ||
        isError(reply, "org.freedesktop.DBus.Error.InvalidArgs")) {
        return Running::earlierBuild;
    }
    return Running::unanswered;
}

bool SingleInstance::replace(Running running)
{
    QDBusConnectionInterface& bus = *QDBusConnection::sessionBus().interface();
    const QDBusReply<uint> owner = bus.servicePid(serviceName);
    if (!owner.isValid()) {
        return true; // gone meanwhile
    }
    const pid_t pid = pid_t(owner.value());
    const int pidFD = processFD(pid);
    if (pidFD < 0) {
        return errno == ESRCH;
    }
    bool ended = false;
    // The process opened is still the name's owner, not another that got its number after it ended.
    const QDBusReply<uint> still = bus.servicePid(serviceName);
    if (!still.isValid() || pid_t(still.value()) != pid) {
        ended = true;
    } else if (running == Running::otherBuild) {
        // It gives up the name and quits after answering; it may be gone before the answer arrives,
        // so the answer itself is not needed: its end is.
        const QDBusMessage quit = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                                 QStringLiteral("Quit"));
        QDBusConnection::sessionBus().call(quit, QDBus::Block, kCallTimeoutMs);
        ended = waitForEnd(pidFD, kQuitTimeoutMs);
    } else {
        // An earlier build has no Quit; it ends on the signal a session's end sends.
        ended = syscall(SYS_pidfd_send_signal, pidFD, SIGTERM, nullptr, 0) == 0 &&
                waitForEnd(pidFD, kQuitTimeoutMs);
    }
    ::close(pidFD);
    return ended;
}

bool SingleInstance::handOver(const QStringList& urls)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const auto call = [&](const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, method);
        message.setArguments(arguments);
        return bus.call(message, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
    };
    if (urls.isEmpty()) {
        return call(QStringLiteral("Activate"), {});
    }
    for (const QString& url : urls) {
        if (!call(QStringLiteral("Open"), {url})) {
            return false;
        }
    }
    return true;
}

void SingleInstance::Open(const QString& url)
{
    if (m_handlers.open) {
        m_handlers.open(url);
    }
}

void SingleInstance::Activate()
{
    if (m_handlers.activate) {
        m_handlers.activate();
    }
}

void SingleInstance::Quit()
{
    // After the answer has gone: the name first, so that no start hands its links to an instance
    // on its way out, then the application's own quit.
    QMetaObject::invokeMethod(
        this,
        [this] {
            release();
            if (m_handlers.quit) {
                m_handlers.quit();
            }
        },
        Qt::QueuedConnection);
}

QString SingleInstance::searchRequest() const
{
    return m_handlers.searchRequest ? m_handlers.searchRequest() : QString();
}
