#include "SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

constexpr int kAttempts = 2;
// A running instance answers at once; one that does not within this time is stuck.
constexpr int kCallTimeoutMs = 10'000;

} // namespace

SingleInstance::SingleInstance(Handlers handlers, QObject* parent)
    : QObject(parent), m_handlers(std::move(handlers))
{
}

SingleInstance::~SingleInstance()
{
    if (m_registered) {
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
        // Taken: the other instance gets the URLs; should it have gone meanwhile, try once more.
        if (handOver(urls)) {
            bus.unregisterObject(objectPath);
            return Claim::handedOver;
        }
    }
    bus.unregisterObject(objectPath);
    return Claim::failed;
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

QString SingleInstance::searchRequest() const
{
    return m_handlers.searchRequest ? m_handlers.searchRequest() : QString();
}
