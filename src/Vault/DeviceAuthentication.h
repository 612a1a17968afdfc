#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QLatin1StringView>
#include <QObject>
#include <QString>

#include <exception>

// Proves that the person at the computer is its user, through polkit's CheckAuthorization of the
// action com.tolvane.varnolet.unlock (auth_self: the user's own password, or a fingerprint where
// the desktop's agent offers one). One check is tracked at a time; cancel() aborts it.
//
// The system bus is reached at its fixed socket path, never through DBUS_SYSTEM_BUS_ADDRESS: an
// environment variable must not be able to put a stand-in authority that always says yes in
// front of the unlock gate. The only other bus is the one a caller names explicitly in the
// constructor, which only the tests do (their private bus runs a stand-in authority).
//
// Lives on the main thread; its coroutines resume there.
class DeviceAuthentication : public QObject {
    Q_OBJECT
public:
    static constexpr QLatin1StringView actionId{"com.tolvane.varnolet.unlock"};
    static constexpr QLatin1StringView systemBusAddress{"unix:path=/var/run/dbus/system_bus_socket"};

    class Failure : public std::exception {
    public:
        enum class Kind {
            denied,             // the user did not authenticate
            dismissed,          // the user closed the dialog
            cancelled,          // cancel() aborted the check
            noAgent,            // nobody could be asked: no authentication agent runs
            actionNotInstalled, // polkit does not know the unlock action
            unavailable,        // no system bus or no polkit
            failed,             // any other answer of polkit, with its text
        };
        Failure(Kind kind, QString message);
        Kind kind() const { return m_kind; }
        QString message() const { return m_message; }
        const char* what() const noexcept override { return m_utf8.constData(); }

    private:
        Kind m_kind;
        QString m_message;
        QByteArray m_utf8;
    };

    // On the system bus.
    explicit DeviceAuthentication(QObject* parent = nullptr);
    // On the bus at `busAddress` instead (tests: a private bus with stand-in services).
    explicit DeviceAuthentication(const QString& busAddress, QObject* parent = nullptr);
    ~DeviceAuthentication() override;

    // Succeeds when polkit says the user authenticated; fails with Failure otherwise.
    QCoro::Task<void> authenticate();
    // Aborts the check in progress, if any (its authenticate() then fails `cancelled`); harmless
    // when none runs.
    void cancel();
    bool isEvaluating() const { return !m_pendingId.isEmpty(); }

    // How the user will unlock, for the sentence "Unlock with ...": "your fingerprint or your
    // password" while fprintd reports enrolled fingers for this user, else "your password". Asked
    // afresh on every call; no fprintd, or any error of it, reads as "your password".
    QCoro::Task<QString> unlockMethods();

private:
    // The connection, made on first use and again after it was lost.
    QDBusConnection bus();

    QString m_busAddress;
    QString m_connectionName;
    QString m_pendingId; // cancellation id of the check in progress; empty when none runs
    quint64 m_checks = 0;
};
