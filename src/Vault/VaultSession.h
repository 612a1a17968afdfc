#pragma once

#include <VarnoletCore/VaultCode.h>

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <stop_token>
#include <vector>

// The one holder of the unlock state: whether the user has unlocked the application, and while
// unlocked the saved TOTP logins in memory. Its isUnlocked() is the application-wide gate for
// copying, typing and opening anything.
//
// It knows nothing of the keyring, the preferences or the authentication dialog: it is built with
// the operations that do those things and only sequences them. A lock always wins over an unlock
// still waiting for the user: every lock() bumps generation(), and an unlock that finds the
// generation changed after its wait ends without touching anything.
//
// State changes are announced after all fields of a step are assigned (the per-field signals,
// then changed() once), so an observer never sees a half-done step such as isBusy and isUnlocked
// both true. Main thread only.
class VaultSession : public QObject {
    Q_OBJECT
public:
    using Codes = std::vector<VarnoletCore::VaultCode>;

    // The operations the session sequences. `read`, `write`, `erase` and `authenticate` report
    // failure by throwing; `didLock` and `cancelAuthentication` never fail. The awaitable ones
    // resume on the main thread.
    struct Operations {
        std::function<void(Codes)> didLock;         // after every lock, with the codes held before it
        std::function<void()> cancelAuthentication; // aborts an authentication still waiting
        std::function<QCoro::Task<void>()> authenticate;
        std::function<QCoro::Task<Codes>()> read;      // the saved codes
        std::function<QCoro::Task<void>(Codes)> write; // stores the given codes as the saved codes
        std::function<QCoro::Task<void>()> erase;      // deletes the saved codes
        // How the user will authenticate, for the sentence "Unlock with ..."; never fails. Empty:
        // "your password".
        std::function<QCoro::Task<QString>()> unlockMethods = {};
    };

    // The session's own error.
    class Failure : public std::exception {
    public:
        enum class Kind { locked, busy };
        explicit Failure(Kind kind) : m_kind(kind) {}
        static Failure locked() { return Failure(Kind::locked); }
        static Failure busy() { return Failure(Kind::busy); }
        Kind kind() const { return m_kind; }
        QString message() const;
        const char* what() const noexcept override;
        bool operator==(const Failure& other) const { return m_kind == other.m_kind; }

    private:
        Kind m_kind;
    };

    // An unlock that a lock() or the caller's stop request overtook after the user authenticated.
    class Cancelled : public std::exception {
    public:
        QString message() const;
        const char* what() const noexcept override;
    };

    // Thrown by `read` when saved codes exist but cannot be decoded. Such an item must not keep
    // the user out of every received code: the unlock still opens the gate, with no codes, and
    // vaultError() tells the user, who can then import again or remove the import.
    class Unreadable : public std::exception {
    public:
        explicit Unreadable(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
        QString message() const { return m_message; }
        const char* what() const noexcept override { return m_utf8.constData(); }

    private:
        QString m_message;
        QByteArray m_utf8;
    };

    explicit VaultSession(Operations operations, QObject* parent = nullptr);
    ~VaultSession() override;

    const Codes& codes() const { return m_codes; }
    bool isUnlocked() const { return m_isUnlocked; }
    bool isBusy() const { return m_isBusy; }
    qint64 generation() const { return m_generation; }
    // Why the saved codes could not be read at the last unlock; empty when they could (or while
    // locked, when nothing has been read).
    QString vaultError() const { return m_vaultError; }

    // Authenticates the user and loads the saved codes. Returns at once when already unlocked;
    // fails Failure::busy while another unlock runs, with the authentication's or the read's own
    // error, or with Cancelled when a lock() came meanwhile (during the authentication or the
    // read) or `cancel` was requested once the user had authenticated.
    QCoro::Task<void> unlock(std::stop_token cancel = {});
    // Forgets the codes, closes the gate and makes every pending unlock stale. Never fails.
    void lock();
    // Stores the list through `write` and publishes it; fails Failure::locked while locked, or
    // with the write's error (then nothing changes). A lock() during the write wins: the list is
    // stored but not held.
    QCoro::Task<void> replace(Codes codes);
    // The stored `erase` operation, not wrapped: the model unlocks, erases, then locks.
    QCoro::Task<void> erase() const;
    // The stored `unlockMethods` operation, asked afresh on every call.
    QCoro::Task<QString> unlockMethods() const;

signals:
    void codesChanged();
    void isUnlockedChanged();
    void isBusyChanged();
    void vaultErrorChanged();
    // Once per step, after that step's field signals.
    void changed();

private:
    enum Field { codesField = 1, unlockedField = 2, busyField = 4, errorField = 8 };
    void announce(int fields);

    Operations m_operations;
    Codes m_codes;
    bool m_isUnlocked = false;
    bool m_isBusy = false;
    QString m_vaultError;
    qint64 m_generation = 0;
};
