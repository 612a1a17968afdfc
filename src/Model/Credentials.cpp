/*
 * Records, per keyring key, whether an item is stored, filled by background reads and kept current
 * by this class's own writes. Every operation on a key first counts up that key's version. When
 * its await resumes, its result is applied only if the version is unchanged, so the latest request
 * on a key decides and earlier answers are dropped. m_asking marks keys with a read under way so
 * that load() does not ask twice. A QPointer checks after each await that the object still exists.
 * record() emits changed() only when the known state actually changes.
 */
#include "Model/Credentials.h"

#include "System/Secrets.h"

#include <QPointer>

#include <memory>
#include <mutex>

#include <algorithm>
#include <exception>
#include <utility>

Credentials::Credentials(Keyring keyring, QObject* parent) : QObject(parent), m_keyring(std::move(keyring))
{
    // Each keyring call left empty falls back to the Secrets call of the same kind. The blocking
    // set is replaced as a whole when its set call is empty.
    if (!m_keyring.read) {
        m_keyring.read = [](QString key) {
            return Secrets::read(std::move(key));
        };
    }
    if (!m_keyring.set) {
        m_keyring.set = [](QString value, QString key) {
            return Secrets::set(std::move(value), std::move(key));
        };
    }
    if (!m_keyring.remove) {
        m_keyring.remove = [](QString key) {
            return Secrets::remove(std::move(key));
        };
    }
    if (!m_keyring.run) {
        m_keyring.run = [](std::function<void()> job) {
            return Secrets::run(std::move(job));
        };
    }
    if (!m_keyring.blocking.set) {
        m_keyring.blocking = EnvImport::Keyring::system();
    }
}

Credentials::~Credentials() = default;

std::optional<bool> Credentials::stored(const QString& key) const
{
    const auto found = m_stored.find(key);
    return found == m_stored.end() ? std::nullopt : std::optional<bool>(found->second);
}

std::optional<bool> Credentials::passwordStored(const MailAccount& account) const
{
    return stored(account.credentialKey());
}

std::optional<bool> Credentials::googleTokenStored(const MailAccount& account) const
{
    return stored(account.credentialKey() + MailAccount::googleSuffix);
}

std::optional<bool> Credentials::usesGoogle(const MailAccount& account) const
{
    // Without Google sign-in the answer is false even when nothing is known yet. Otherwise it
    // waits on the token's entry.
    if (account.googleSignIn != true) {
        return false;
    }
    const std::optional<bool> token = googleTokenStored(account);
    return token ? std::optional<bool>(account.usesGoogle(*token)) : std::nullopt;
}

std::optional<bool> Credentials::hasCredential(const MailAccount& account) const
{
    const std::optional<bool> password = passwordStored(account);
    const std::optional<bool> token = googleTokenStored(account);
    // A stored password, or a Google account with a stored token, settles the answer before
    // anything else is known. Otherwise both the password and, for Google sign-in, the token must
    // be known. The token counts as absent when it is unknown for other accounts.
    if (password == true || usesGoogle(account) == true) {
        return true;
    }
    if (!password || (account.googleSignIn == true && !token)) {
        return std::nullopt;
    }
    return account.hasCredential(*password, token.value_or(false));
}

QCoro::Task<void> Credentials::load(std::vector<MailAccount> accounts)
{
    // Every question is asked before the first answer is awaited, so the keyring works on them
    // together.
    std::vector<QCoro::Task<void>> asked;
    for (const MailAccount& account : accounts) {
        for (const QString& key : {account.credentialKey(), account.credentialKey() + MailAccount::googleSuffix}) {
            // A key already known or already being asked about is skipped, so repeated calls do
            // not queue duplicate reads.
            if (m_stored.count(key) > 0 || m_asking.count(key) > 0) {
                continue;
            }
            m_asking[key] = true;
            asked.push_back(ask(key, ++m_versions[key]));
        }
    }
    for (QCoro::Task<void>& answer : asked) {
        co_await answer;
    }
}

QCoro::Task<void> Credentials::refresh(std::vector<MailAccount> accounts)
{
    std::vector<QCoro::Task<void>> asked;
    for (const MailAccount& account : accounts) {
        for (const QString& key : {account.credentialKey(), account.credentialKey() + MailAccount::googleSuffix}) {
            // A new question overtakes one still under way: its answer may predate a change.
            m_asking[key] = true;
            // The fresh version makes any earlier read of the key drop its answer in ask().
            asked.push_back(ask(key, ++m_versions[key]));
        }
    }
    for (QCoro::Task<void>& answer : asked) {
        co_await answer;
    }
}

QCoro::Task<EnvImport::Imported> Credentials::importEnv(QString path, std::vector<MailAccount> accounts)
{
    // The worker reports each key it read (whether an item was there), wrote (true) or took back
    // (false, or true when an old value was put back): a take-back leaves a key another writer has
    // changed since as its read found it. The record follows once the job has ended, whichever way.
    struct Touched {
        std::mutex lock;
        std::vector<std::pair<QString, bool>> keys;
    };
    // The log is shared with the worker's lambdas and guarded by a mutex, because the recording
    // calls run on the keyring's worker while this coroutine resumes on the main thread.
    auto touched = std::make_shared<Touched>();
    auto imported = std::make_shared<EnvImport::Imported>(EnvImport::Imported{0, std::move(accounts)});
    const EnvImport::Keyring inner = m_keyring.blocking;
    EnvImport::Keyring recording = inner;
    recording.set = [inner, touched](const QString& value, const QString& key) {
        inner.set(value, key);
        const std::lock_guard<std::mutex> hold(touched->lock);
        touched->keys.emplace_back(key, true);
    };
    recording.read = [inner, touched](const QString& key) {
        std::optional<QString> value = inner.read(key);
        const std::lock_guard<std::mutex> hold(touched->lock);
        touched->keys.emplace_back(key, value.has_value());
        return value;
    };
    recording.remove = [inner, touched](const QString& key) {
        inner.remove(key);
        const std::lock_guard<std::mutex> hold(touched->lock);
        touched->keys.emplace_back(key, false);
    };
    const QPointer<Credentials> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<void> importing = m_keyring.run([imported, path, recording] {
            imported->count = EnvImport::importCredentials(path, imported->accounts, recording);
        });
        co_await importing;
    } catch (...) {
        failure = std::current_exception();
    }
    // The log is applied even after a failed import, so partial reads and writes are still
    // recorded. Entries apply in order, so the last touch of a key decides. Each entry also counts
    // up the version, which drops reads started before the import.
    if (self) {
        std::vector<std::pair<QString, bool>> keys;
        {
            const std::lock_guard<std::mutex> hold(touched->lock);
            keys = touched->keys;
        }
        for (const auto& [key, stored] : keys) {
            ++m_versions[key];
            m_asking.erase(key);
            record(key, stored);
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return *imported;
}

QCoro::Task<void> Credentials::ask(QString key, quint64 version)
{
    const QPointer<Credentials> self(this);
    bool found = false;
    try {
        QCoro::Task<std::optional<QString>> reading = m_keyring.read(key);
        const std::optional<QString> value = co_await reading;
        found = value.has_value();
    } catch (...) {
        found = false; // unreadable counts as absent
    }
    // A newer version means a write, refresh or other read of this key started meanwhile, and that
    // later request decides.
    if (!self || m_versions[key] != version) {
        co_return; // a write came meanwhile and has the last word
    }
    m_asking.erase(key);
    record(key, found);
}

QCoro::Task<void> Credentials::set(QString value, QString key)
{
    return write(key, [this, value = std::move(value), key] { return m_keyring.set(value, key); });
}

QCoro::Task<void> Credentials::write(QString key, std::function<QCoro::Task<void>()> request)
{
    const QPointer<Credentials> self(this);
    // The version is counted up before the request starts, so a read begun earlier is dropped when
    // it resumes.
    const quint64 version = ++m_versions[key];
    m_asking.erase(key);
    std::exception_ptr failure;
    try {
        QCoro::Task<void> writing = request();
        co_await writing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && m_versions[key] == version) {
        if (!failure) {
            record(key, true);
        } else if (!stored(key)) {
            askAgain(key); // a read this write overtook was dropped
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<Credentials::Replaced> Credentials::replace(QString value, QString key)
{
    auto before = std::make_shared<SecretBuffer>();
    auto found = std::make_shared<bool>(false);
    QCoro::Task<void> writing = write(key, [this, before, found, value, key] {
        return m_keyring.run([blocking = m_keyring.blocking, before, found, value, key] {
            try {
                // The read and the write happen in one job. The old value is copied into the
                // SecretBuffer and the QString copy is wiped. When the read throws, `found` stays
                // false, so the returned `before` is null and putBack() will remove the item.
                if (std::optional<QString> old = blocking.read(key)) {
                    before->assign(*old);
                    SecretBuffer::wipe(*old);
                    *found = true;
                }
            } catch (const Secrets::Failure&) {
                // Unreadable: nothing can be put back, so putting back removes the item.
            }
            blocking.set(value, key);
        });
    });
    // A failed write throws here, so no Replaced is returned for it.
    co_await writing;
    co_return Replaced{key, *found ? std::shared_ptr<const SecretBuffer>(before) : nullptr};
}

QCoro::Task<void> Credentials::putBack(Replaced replaced, QString typed)
{
    const QPointer<Credentials> self(this);
    const QString key = replaced.key;
    const quint64 version = ++m_versions[key];
    m_asking.erase(key);
    // The worker writes the flag only when EnvImport::putBack returns. An empty flag after the job
    // means the outcome is unknown.
    auto left = std::make_shared<std::optional<bool>>(); // whether an item is stored after the job
    bool failed = false;
    try {
        QCoro::Task<void> puttingBack =
            m_keyring.run([blocking = m_keyring.blocking, replaced = std::move(replaced), typed, left] {
                *left = EnvImport::putBack(
                    replaced.key, replaced.before.get(), [&typed](QStringView now) { return now == typed; },
                    blocking);
            });
        co_await puttingBack;
    } catch (...) {
        failed = true; // what the key holds now is not known
    }
    if (!self || m_versions[key] != version) {
        co_return;
    }
    // If the outcome is unknown, whether from a failure or an empty flag, the record is forgotten
    // and the key asked about again instead of rethrowing. This is what keeps putBack() from ever
    // failing.
    if (!failed && *left) {
        record(key, **left);
        co_return;
    }
    if (m_stored.erase(key) > 0) {
        emit changed();
    }
    askAgain(key);
}

QCoro::Task<void> Credentials::remove(QString key)
{
    const QPointer<Credentials> self(this);
    const quint64 version = ++m_versions[key];
    m_asking.erase(key);
    std::exception_ptr failure;
    try {
        QCoro::Task<void> removing = m_keyring.remove(key);
        co_await removing;
    } catch (...) {
        failure = std::current_exception();
    }
    // Even when a later request has taken over the key, the caller still receives this removal's
    // failure.
    if (!self || m_versions[key] != version) {
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return;
    }
    if (!failure) {
        record(key, false);
        co_return;
    }
    // Whether the item is still there is not known: forget it, and ask again.
    if (m_stored.erase(key) > 0) {
        emit changed();
    }
    askAgain(key);
    std::rethrow_exception(failure);
}

void Credentials::askAgain(const QString& key)
{
    m_asking[key] = true;
    QCoro::Task<void> again = ask(key, ++m_versions[key]);
    // Finished tasks are pruned here. A task still running is held in m_pending until a later call
    // finds it ready.
    std::erase_if(m_pending, [](const QCoro::Task<void>& task) { return task.isReady(); });
    if (!again.isReady()) {
        m_pending.push_back(std::move(again));
    }
}

void Credentials::record(const QString& key, std::optional<bool> stored)
{
    // A nullopt state erases the key, so it counts as unknown again. Setting the same state twice
    // emits nothing.
    if (this->stored(key) == stored) {
        return;
    }
    if (stored) {
        m_stored[key] = *stored;
    } else {
        m_stored.erase(key);
    }
    emit changed();
}
