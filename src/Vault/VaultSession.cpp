/*
 * Sequences the injected operations into unlock, lock and replace, and keeps the session's state.
 * unlock marks the session busy, awaits authenticate, then read, and assigns codes, unlocked, busy
 * and error together before one announce. lock bumps the generation, and any unlock or replace
 * that was suspended meanwhile sees the changed generation and leaves the state alone. erase and
 * unlockMethods only forward to their operations.
 */
#include "VaultSession.h"

#include <QPointer>

#include <utility>

namespace {

const char* lockedText = "Unlock saved codes first.";
const char* busyText = "Unlock is already in progress.";
const char* cancelledText = "Unlock was cancelled.";

} // namespace

QString VaultSession::Failure::message() const
{
    return QString::fromUtf8(what());
}

const char* VaultSession::Failure::what() const noexcept
{
    // Only two kinds exist, so anything other than locked reads as busy.
    return m_kind == Kind::locked ? lockedText : busyText;
}

QString VaultSession::Cancelled::message() const
{
    return QString::fromUtf8(what());
}

const char* VaultSession::Cancelled::what() const noexcept
{
    return cancelledText;
}

VaultSession::VaultSession(Operations operations, QObject* parent)
    : QObject(parent), m_operations(std::move(operations))
{
}

VaultSession::~VaultSession() = default;

void VaultSession::announce(int fields)
{
    if (fields & codesField) {
        emit codesChanged();
    }
    if (fields & unlockedField) {
        emit isUnlockedChanged();
    }
    if (fields & busyField) {
        emit isBusyChanged();
    }
    if (fields & errorField) {
        emit vaultErrorChanged();
    }
    // Emitted on every call, even when no field bit is set.
    emit changed();
}

QCoro::Task<void> VaultSession::unlock(std::stop_token cancel)
{
    if (m_isUnlocked) {
        co_return;
    }
    if (m_isBusy) {
        throw Failure::busy();
    }
    m_isBusy = true;
    announce(busyField);
    // Snapshot of the generation; lock() increments it, so a mismatch after an await means a lock
    // came meanwhile.
    const qint64 started = m_generation;

    // The one suspension point. The task is kept here until it ends; the session may be gone by
    // then only when the application is quitting.
    const QPointer<VaultSession> self(this);
    QCoro::Task<void> authentication = m_operations.authenticate();
    std::exception_ptr authenticationError;
    try {
        co_await authentication;
    } catch (...) {
        authenticationError = std::current_exception();
    }
    // The session is gone: no member may be touched, so only the authentication's error or
    // Cancelled can leave.
    if (!self) {
        if (authenticationError) {
            std::rethrow_exception(authenticationError);
        }
        throw Cancelled();
    }

    // Only this unlock's own flag may be cleared: after a lock a newer unlock may own isBusy.
    const bool current = m_generation == started;
    // Example: an unlock starts at generation 0, lock() moves it to 1, and a second unlock sets
    // busy at 1. When the first resumes, current is false, so it leaves the second's busy flag
    // set.
    const auto endBusy = [this, current] {
        if (current) {
            m_isBusy = false;
            announce(busyField);
        }
    };
    if (authenticationError) {
        endBusy();
        std::rethrow_exception(authenticationError);
    }
    // The caller's stop request is checked only after authentication succeeded.
    if (!current || cancel.stop_requested()) {
        endBusy();
        throw Cancelled();
    }

    Codes codes;
    QString vaultError;
    std::exception_ptr readError;
    try {
        QCoro::Task<Codes> reading = m_operations.read();
        codes = co_await reading;
    } catch (const Unreadable& unreadable) {
        vaultError = unreadable.message();
    } catch (...) {
        readError = std::current_exception();
    }
    if (!self) {
        throw Cancelled();
    }
    // The keyring may have kept the read waiting: a lock meanwhile has the last word.
    const bool stillCurrent = m_generation == started;
    // A stale unlock still rethrows its read error, but leaves busy to whoever owns it now.
    if (readError || !stillCurrent) {
        if (stillCurrent) {
            endBusy();
        }
        if (readError) {
            std::rethrow_exception(readError);
        }
        throw Cancelled();
    }

    m_codes = std::move(codes);
    m_isUnlocked = true;
    m_isBusy = false;
    m_vaultError = vaultError;
    announce(codesField | unlockedField | busyField | errorField);
}

void VaultSession::lock()
{
    ++m_generation;
    if (m_operations.cancelAuthentication) {
        m_operations.cancelAuthentication();
    }
    // m_codes is already empty when didLock receives the held codes.
    Codes held = std::exchange(m_codes, Codes());
    if (m_operations.didLock) {
        m_operations.didLock(std::move(held));
    }
    m_isUnlocked = false;
    m_isBusy = false;
    // The error field is announced only when a message was actually cleared.
    int fields = codesField | unlockedField | busyField;
    if (!m_vaultError.isEmpty()) {
        m_vaultError.clear();
        fields |= errorField;
    }
    announce(fields);
}

QCoro::Task<void> VaultSession::replace(Codes codes)
{
    if (!m_isUnlocked) {
        throw Failure::locked();
    }
    const QPointer<VaultSession> self(this);
    const qint64 started = m_generation;
    QCoro::Task<void> writing = m_operations.write(codes);
    co_await writing;
    // A lock during the write ends quietly: the list was stored but is not adopted or announced.
    if (!self || m_generation != started) {
        co_return;
    }
    m_codes = std::move(codes);
    int fields = codesField;
    if (!m_vaultError.isEmpty()) {
        m_vaultError.clear();
        fields |= errorField;
    }
    announce(fields);
}

QCoro::Task<void> VaultSession::erase() const
{
    return m_operations.erase();
}

namespace {

QCoro::Task<QString> passwordOnly()
{
    co_return QStringLiteral("your password");
}

} // namespace

QCoro::Task<QString> VaultSession::unlockMethods() const
{
    // Without an unlockMethods operation, the answer is always "your password".
    return m_operations.unlockMethods ? m_operations.unlockMethods() : passwordOnly();
}
