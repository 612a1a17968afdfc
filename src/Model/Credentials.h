#pragma once

#include "Mail/EnvImport.h"
#include "Mail/MailAccount.h"
#include "System/SecretBuffer.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// What the application knows of the mail accounts' secrets in the keyring: for each keyring key
// (an account's credentialKey(), and that followed by MailAccount::googleSuffix) whether an item
// is stored. Nothing here waits on the keyring: load() asks in the background and the answers
// arrive later (changed() then fires); until then a key is not known. Every write of a mail secret
// the application makes goes through here (set(), remove(), importEnv()), which keeps the record
// current, so the interface never reads the keyring to draw; what other processes write is seen
// when refresh() asks again.
//
// A read that fails counts as nothing stored, as the accounts' own reads do. A write overtakes a
// read of the same key still under way: the read's answer is then dropped.
//
// Main thread only; the keyring calls resume there.
class Credentials : public QObject {
    Q_OBJECT
public:
    // How the keyring is reached; the defaults are Secrets' awaitable calls. Each may fail with
    // Secrets::Failure.
    struct Keyring {
        std::function<QCoro::Task<std::optional<QString>>(QString key)> read;
        std::function<QCoro::Task<void>(QString value, QString key)> set;
        std::function<QCoro::Task<void>(QString key)> remove;
        // Runs a job of blocking keyring calls on the keyring's worker (Secrets::run), and the
        // blocking calls such a job makes (EnvImport::Keyring::system()).
        std::function<QCoro::Task<void>(std::function<void()> job)> run;
        EnvImport::Keyring blocking;
    };

    explicit Credentials(Keyring keyring = {}, QObject* parent = nullptr);
    ~Credentials() override;

    // Whether an item is stored under the key; nothing while the keyring has not answered.
    std::optional<bool> stored(const QString& key) const;
    // The account's password (its credentialKey()) and Google token (the key + "#google").
    std::optional<bool> passwordStored(const MailAccount& account) const;
    std::optional<bool> googleTokenStored(const MailAccount& account) const;
    // MailAccount::hasCredential() and usesGoogle() from what is known; nothing while what the
    // answer depends on is not known (a Google account with its token known needs no password).
    std::optional<bool> hasCredential(const MailAccount& account) const;
    std::optional<bool> usesGoogle(const MailAccount& account) const;

    // Asks the keyring for both keys of every account not known or asked yet; returns once every
    // answer asked for here has arrived. Never fails.
    QCoro::Task<void> load(std::vector<MailAccount> accounts);
    // Asks the keyring again for both keys of every account, known or not (another process may
    // have written or deleted them); what is known stays until the answers arrive. Returns once
    // they have. Never fails.
    QCoro::Task<void> refresh(std::vector<MailAccount> accounts);

    // Stores a secret under the key; then the key counts as stored. Fails with Secrets::Failure
    // (then what was known stays).
    QCoro::Task<void> set(QString value, QString key);
    // What a key held before replace() wrote it: its old secret (zeroed once the last copy of this
    // goes), or nothing when there was no item or it could not be read.
    struct Replaced {
        QString key;
        std::shared_ptr<const SecretBuffer> before;
    };
    // set(), reading first what the key holds, in one job of the keyring's worker: no other request
    // of this process comes between the read and the write. Fails as set() does.
    QCoro::Task<Replaced> replace(QString value, QString key);
    // Takes a replace() back: the old secret is stored again, or the item removed when there was
    // none, unless the key no longer holds `typed` (another writer has had the last word since).
    // One job of the worker, like replace(). Best effort: never fails.
    QCoro::Task<void> putBack(Replaced replaced, QString typed);
    // Deletes the key's item; then the key counts as not stored. Fails with Secrets::Failure, after
    // which the key is asked about again.
    QCoro::Task<void> remove(QString key);
    // The .env import (EnvImport::importCredentials) on the keyring's worker, over `accounts`;
    // then every key it read, wrote or took back counts as the import last found or left it. Fails
    // as the import does.
    QCoro::Task<EnvImport::Imported> importEnv(QString path, std::vector<MailAccount> accounts);

signals:
    void changed();

private:
    QCoro::Task<void> ask(QString key, quint64 version);
    // Runs the request that writes the key; then the key counts as stored, or, when it failed and
    // nothing is known of the key, is asked about again.
    QCoro::Task<void> write(QString key, std::function<QCoro::Task<void>()> request);
    void askAgain(const QString& key);
    void record(const QString& key, std::optional<bool> stored);

    Keyring m_keyring;
    std::map<QString, bool> m_stored;
    // Every change of a key, its reads and writes included, counts up; an answer applies only
    // while the key has not changed since it was asked.
    std::map<QString, quint64> m_versions;
    std::map<QString, bool> m_asking;
    std::vector<QCoro::Task<void>> m_pending; // asked again after a failed write
};
