#pragma once

#include "Mail/MailAccount.h"
#include "Messages/LocalStore.h"
#include "Values/Defaults.h"
#include "Values/SourceCallbacks.h"
#include "Values/SourceHealth.h"
#include "Model/SourceMonitorService.h"
#include "System/CancelToken.h"
#include "System/NetworkMonitor.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class LocalWatcher;

// Supervises every message source: the Messages database ("messages") and Apple Mail's store
// ("applemail"), each polled by a local watcher, and every mail account (its upper-case UUID
// string), each watched by a mail task. It starts, stops and restarts them when the settings, the
// account list or the network change, keeps one health record per source key, hands every message
// of a current source to `deliver`, and drops every report of a source run that has since been
// restarted or removed: each (re)start opens a new generation, and only the callbacks of the
// latest generation of a key reach the model.
//
// Only mail accounts follow the network: an account with a stored credential waits with "Waiting
// for network" while the network is reported offline, and every account reconnects when the
// online state or the interfaces carrying a default route change (the monitor's report; a bridge
// coming and going changes neither). An account without a credential shows "Needs sign-in",
// offline or not; one whose credential is not known yet (the keyring has not answered) shows
// "connecting" with nothing started, until the restart that follows the answer.
//
// Everything, the callbacks included, happens on the main thread.
class SourceMonitor : public SourceMonitorService {
    Q_OBJECT
public:
    using Callbacks = SourceCallbacks;
    // Watches one account until the token is cancelled.
    using WatchMail =
        std::function<QCoro::Task<void>(MailAccount account, Callbacks callbacks, CancelToken cancel)>;
    // Whether the account's secret is stored: yes, no, or nothing while the keyring has not
    // answered yet (never a wait on the keyring).
    using HasCredential = std::function<std::optional<bool>(const MailAccount& account)>;
    using MakeStore = std::function<std::unique_ptr<LocalStore>()>;
    // Asks the keyring again about the account's secrets; ends once HasCredential answers from
    // what the keyring says now.
    using RefreshCredential = std::function<QCoro::Task<void>(MailAccount account)>;

    // The stores of the two local sources, made afresh at each start; empty: the Messages database
    // and the Apple Mail store in the user's home folder.
    struct Stores {
        MakeStore messages;
        MakeStore appleMail;
    };

    static inline const QString messagesKey = QStringLiteral("messages");
    static inline const QString appleMailKey = QStringLiteral("applemail");

    // An empty `watchMail` runs the mail watcher with a first back-off of 5 s; an empty
    // `hasCredential` counts every account as signed in (the watcher's sign-in then reports a
    // missing secret). Registers the default settings in `defaults`, where
    // the enabling settings and "historyDays" are read at every (re)start.
    explicit SourceMonitor(WatchMail watchMail = {}, HasCredential hasCredential = {},
                           Defaults& defaults = Defaults::standard(), Stores stores = {},
                           QObject* parent = nullptr);
    // Stops the network monitor and every local watcher, and cancels every mail task.
    ~SourceMonitor() override;
    SourceMonitor(const SourceMonitor&) = delete;
    SourceMonitor& operator=(const SourceMonitor&) = delete;

    // Every start of an account then re-reads its secrets (another process may have stored or
    // deleted them since), and starts the account again when the answer changed. Unset: what
    // HasCredential says at the start stands.
    void setRefreshCredential(RefreshCredential refresh) { m_refresh = std::move(refresh); }

    // One record per source started at least once.
    const Health& health() const override { return m_health; }
    // Receives every message of a current source; does nothing until set.
    void setDeliver(Deliver deliver) override { m_deliver = std::move(deliver); }
    // The accounts last given to restartMail().
    const std::vector<MailAccount>& accounts() const { return m_accounts; }
    // The network state last reported; nothing before the first report.
    const std::optional<NetworkMonitor::Path>& network() const { return m_network; }

    // Starts every source, and (once) the network monitor.
    void start(const std::vector<MailAccount>& accounts) override;
    void restartMessages() override;
    void restartAppleMail() override;
    // Forgets the accounts no longer listed (their records, tasks and generations) and restarts
    // every listed one.
    void restartMail(const std::vector<MailAccount>& accounts) override;
    // Restarts one source by key ("Check Now"); a key of no source does nothing.
    void check(const QString& key) override;
    // A message of that source produced a code item or a sign-in link at `date`.
    void receivedCode(const QString& sourceKey, const QDateTime& date) override;
    // A network report: restarts the accounts when the state changed, or at a first report that
    // says offline.
    void networkChanged(bool online, const QStringList& interfaces);

private:
    void restartLocal(const QString& key, bool enabled, const MakeStore& makeStore);
    void restart(const MailAccount& account);
    QCoro::Task<void> recheck(MailAccount account, QUuid generation, std::optional<bool> used);
    Callbacks begin(const QString& key);
    bool isCurrent(const QString& key, const QUuid& generation) const;
    void setStatus(const QString& key, const SourceStatus& status);
    void record(const QString& key, const SourceEvent& event);
    void cancelTask(const QString& key);
    bool codesOrLinks() const;

    struct MailTask {
        CancelToken cancel;
        QCoro::Task<void> task;
    };

    Health m_health;
    std::function<void(const IncomingMessage&)> m_deliver;
    Defaults& m_defaults;
    std::vector<MailAccount> m_accounts;
    std::map<QString, std::unique_ptr<LocalWatcher>> m_local;
    std::map<QString, MailTask> m_tasks;
    std::vector<QCoro::Task<void>> m_ending; // cancelled tasks that have not returned yet
    std::map<QString, QUuid> m_generations;
    NetworkMonitor* m_pathMonitor = nullptr;
    std::optional<NetworkMonitor::Path> m_network;
    WatchMail m_watchMail;
    HasCredential m_hasCredential;
    RefreshCredential m_refresh;
    std::vector<QCoro::Task<void>> m_rechecks;
    Stores m_stores;
};
