/*
 * Plays polkit's authority on a private D-Bus bus so that tests of the unlock can choose its
 * answer. A test sets answer and calls serveOn. Each CheckAuthorization is then decoded into an
 * AuthorizationCheck, appended to checks, and answered by the value answer holds when the call
 * arrives. With Answer::wait the call is held in m_pending under its cancellation id. It stays
 * there until a CancelCheckAuthorization from the same sender names that id. cancels records every
 * cancel request, whether it matched a held call or not.
 */
#pragma once

// polkit's authority played on a private bus, for tests of the unlock: it answers
// CheckAuthorization as the test asks, or keeps the call waiting (the user is looking at the
// dialog) until CancelCheckAuthorization names it, and records what it was asked.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <utility>
#include <vector>

// One CheckAuthorization as the stand-in authority received it.
struct AuthorizationCheck {
    // The D-Bus signature as received, so a test can check the argument types the caller sent.
    QString signature;
    // The caller's unique bus name, which cancels are matched against.
    QString sender;
    QString subjectKind;
    QVariantMap subject;
    QString actionId;
    QMap<QString, QString> details;
    uint flags = 0;
    QString cancellationId;
};

class StandInAuthority : public QDBusVirtualObject {
public:
    enum class Answer { authorize, deny, dismiss, noAgent, notRegistered, untrusted, wait };

    // Read as each check arrives, so changing it affects only later calls.
    Answer answer = Answer::authorize;
    std::vector<AuthorizationCheck> checks;
    std::vector<std::pair<QString, QString>> cancels; // (sender, cancellation id)

    // Connects to the bus under `connectionName` and takes polkit's name there.
    bool serveOn(const QString& busAddress, const QString& connectionName)
    {
        QDBusConnection connection = QDBusConnection::connectToBus(busAddress, connectionName);
        // Short-circuits: a failed connection or registration returns false without taking
        // polkit's name.
        return connection.isConnected() &&
               connection.registerVirtualObject(QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                                                this) &&
               connection.registerService(QStringLiteral("org.freedesktop.PolicyKit1"));
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false leaves messages of other interfaces unhandled by this object.
        if (message.interface() != QLatin1String("org.freedesktop.PolicyKit1.Authority")) {
            return false;
        }
        if (message.member() == QLatin1String("CheckAuthorization")) {
            check(message, connection);
            return true;
        }
        if (message.member() == QLatin1String("CancelCheckAuthorization")) {
            const QString id = message.arguments().value(0).toString();
            // Recorded before matching, so a test also sees cancels that name no held call or come
            // from another sender.
            cancels.emplace_back(message.service(), id);
            // As polkit: only the caller that asked may cancel, by the id it gave.
            for (auto pending = m_pending.begin(); pending != m_pending.end(); ++pending) {
                if (pending->first == id && pending->second.service() == message.service()) {
                    // The held CheckAuthorization first gets the Cancelled error, then the cancel
                    // call gets its empty reply.
                    connection.send(pending->second.createErrorReply(
                        QStringLiteral("org.freedesktop.PolicyKit1.Error.Cancelled"),
                        QStringLiteral("The authentication was cancelled")));
                    // Erasing and then returning at once means the iterator is never used after
                    // the erase.
                    m_pending.erase(pending);
                    connection.send(message.createReply());
                    return true;
                }
            }
            // An unknown id or a different sender makes the cancel itself fail, and any held call
            // stays pending.
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.PolicyKit1.Error.Failed"),
                                         QStringLiteral("No such cancellation_id")));
            return true;
        }
        return false;
    }

    // How many CheckAuthorization calls are still held under Answer::wait.
    size_t pending() const { return m_pending.size(); }

private:
    void check(const QDBusMessage& message, const QDBusConnection& connection)
    {
        AuthorizationCheck seen;
        seen.signature = message.signature();
        seen.sender = message.service();
        const QList<QVariant> arguments = message.arguments();
        // polkit's call carries the subject, action id, details, flags and cancellation id. Any
        // other count leaves those fields empty and flags at 0, while the signature and sender are
        // still recorded.
        if (arguments.size() == 5) {
            const QDBusArgument subject = arguments.at(0).value<QDBusArgument>();
            subject.beginStructure();
            // The subject is a structure of a kind string followed by a map of its details.
            subject >> seen.subjectKind >> seen.subject;
            subject.endStructure();
            seen.actionId = arguments.at(1).toString();
            arguments.at(2).value<QDBusArgument>() >> seen.details;
            seen.flags = arguments.at(3).toUInt();
            seen.cancellationId = arguments.at(4).toString();
        }
        // Recorded before answering, so checks also holds calls that are then held or refused.
        checks.push_back(seen);

        switch (answer) {
        case Answer::authorize:
            connection.send(result(message, true, false, {}));
            break;
        case Answer::deny:
            connection.send(result(message, false, false, {}));
            break;
        case Answer::dismiss:
            // A dismissal is a result that is not authorized and whose details carry
            // polkit.dismissed.
            connection.send(result(message, false, false,
                                   {{QStringLiteral("polkit.dismissed"), QStringLiteral("true")}}));
            break;
        case Answer::noAgent:
            // Not authorized, with the challenge flag set.
            connection.send(result(message, false, true, {}));
            break;
        case Answer::notRegistered:
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.PolicyKit1.Error.Failed"),
                                         QStringLiteral("Action %1 is not registered").arg(seen.actionId)));
            break;
        case Answer::untrusted:
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.PolicyKit1.Error.NotAuthorized"),
                QStringLiteral("Only trusted callers (e.g. uid 0 or an action owner) can use "
                               "CheckAuthorization() and pass details")));
            break;
        case Answer::wait:
            // The reply comes later: the message is kept in m_pending so that the cancel handler
            // can send its error.
            message.setDelayedReply(true);
            m_pending.emplace_back(seen.cancellationId, message);
            break;
        }
    }

    // Builds polkit's result as the reply's only argument: a structure of the authorized and
    // challenge booleans and a string-to-string map.
    static QDBusMessage result(const QDBusMessage& message, bool authorized, bool challenge,
                               const QMap<QString, QString>& details)
    {
        QDBusArgument argument;
        argument.beginStructure();
        argument << authorized << challenge;
        // The map declares its key and value types, so an empty details map still marshals with
        // the signature a{ss}.
        argument.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
        for (auto entry = details.begin(); entry != details.end(); ++entry) {
            argument.beginMapEntry();
            argument << entry.key() << entry.value();
            argument.endMapEntry();
        }
        argument.endMap();
        argument.endStructure();
        QDBusMessage reply = message.createReply();
        reply << QVariant::fromValue(argument);
        return reply;
    }

    // Pairs of cancellation id and held call. The search runs from the front, so when ids repeat,
    // the earliest held call is cancelled first.
    std::vector<std::pair<QString, QDBusMessage>> m_pending;
};
