#include "Model/SourceMonitor.h"

#include "Mail/AppleMailStore.h"
#include "Mail/MailWatcher.h"
#include "Messages/LocalWatcher.h"
#include "Messages/MessagesStore.h"
#include "Values/Prefs.h"
#include "Values/SourceTexts.h"

#include <QCoroTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// A mail task runs the watch from the event loop, after the restart that made it has returned, the
// way a task started on the main thread's executor does; cancelled before its turn, it never starts.
QCoro::Task<void> runMail(SourceMonitor::WatchMail watch, MailAccount account,
                          SourceMonitor::Callbacks callbacks, CancelToken cancel)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (cancel.isCancelled()) {
        co_return;
    }
    co_await watch(std::move(account), std::move(callbacks), std::move(cancel));
}

} // namespace

SourceMonitor::SourceMonitor(WatchMail watchMail, HasCredential hasCredential, Defaults& defaults,
                             Stores stores, QObject* parent)
    : SourceMonitorService(parent), m_defaults(defaults), m_watchMail(std::move(watchMail)),
      m_hasCredential(std::move(hasCredential)), m_stores(std::move(stores))
{
    if (!m_watchMail) {
        Defaults* store = &m_defaults;
        m_watchMail = [store](MailAccount account, Callbacks callbacks, CancelToken cancel) {
            MailWatcher::Options options;
            options.retryDelay = 5.0;
            options.defaults = store;
            return MailWatcher::watch(std::move(account), std::move(callbacks), std::move(cancel), options);
        };
    }
    if (!m_hasCredential) {
        m_hasCredential = [](const MailAccount&) {
            return std::optional<bool>(true);
        };
    }
    if (!m_stores.messages) {
        m_stores.messages = [] {
            return std::make_unique<MessagesStore>(QStringLiteral("Messages"));
        };
    }
    if (!m_stores.appleMail) {
        m_stores.appleMail = [] {
            return std::make_unique<AppleMailStore>(QStringLiteral("Apple Mail"));
        };
    }
    Prefs::registerDefaults(m_defaults);
}

SourceMonitor::~SourceMonitor()
{
    if (m_pathMonitor) {
        m_pathMonitor->cancel();
    }
    // Each watcher stops as it goes: its store is closed on its own queue, behind a poll under way.
    m_local.clear();
    for (auto& [key, task] : m_tasks) {
        task.cancel.cancel();
    }
    // The tasks end on their own once they see the cancel; their reports find no monitor.
}

void SourceMonitor::start(const std::vector<MailAccount>& accounts)
{
    restartMessages();
    restartAppleMail();
    restartMail(accounts);
    if (m_pathMonitor) {
        return;
    }
    m_pathMonitor = new NetworkMonitor(this);
    connect(m_pathMonitor, &NetworkMonitor::networkChanged, this, &SourceMonitor::networkChanged);
    // Without the routing socket there are no reports, and the accounts run as if online.
    m_pathMonitor->start();
}

void SourceMonitor::restartMessages()
{
    const bool enabled =
        m_defaults.boolValue(Prefs::Key::receivedCodes) && m_defaults.boolValue(Prefs::Key::messagesEnabled);
    restartLocal(messagesKey, enabled, m_stores.messages);
}

void SourceMonitor::restartAppleMail()
{
    const bool enabled = codesOrLinks() && m_defaults.boolValue(Prefs::Key::appleMailEnabled);
    restartLocal(appleMailKey, enabled, m_stores.appleMail);
}

void SourceMonitor::restartMail(const std::vector<MailAccount>& accounts)
{
    m_accounts = accounts;
    std::vector<QString> listed;
    for (const MailAccount& account : m_accounts) {
        listed.push_back(account.sourceKey());
    }
    std::vector<QString> removed;
    for (const auto& [key, record] : m_health) {
        if (key != messagesKey && key != appleMailKey &&
            std::find(listed.begin(), listed.end(), key) == listed.end()) {
            removed.push_back(key);
        }
    }
    for (const QString& key : removed) {
        cancelTask(key);
        m_generations.erase(key);
        m_health.erase(key);
    }
    if (!removed.empty()) {
        emit healthChanged();
    }
    // A copy: a report from inside a restart could change the list meanwhile.
    const std::vector<MailAccount> current = m_accounts;
    for (const MailAccount& account : current) {
        restart(account);
    }
}

void SourceMonitor::check(const QString& key)
{
    if (key == messagesKey) {
        restartMessages();
    } else if (key == appleMailKey) {
        restartAppleMail();
    } else {
        const auto found =
            std::find_if(m_accounts.begin(), m_accounts.end(),
                         [&](const MailAccount& account) { return account.sourceKey() == key; });
        if (found != m_accounts.end()) {
            const MailAccount account = *found;
            restart(account);
        }
    }
}

void SourceMonitor::receivedCode(const QString& sourceKey, const QDateTime& date)
{
    const auto found = m_health.find(sourceKey);
    if (found == m_health.end()) {
        return; // the model's test messages, for one
    }
    found->second.recordCode(date);
    emit healthChanged();
}

void SourceMonitor::networkChanged(bool online, const QStringList& interfaces)
{
    NetworkMonitor::Path path{online, interfaces};
    std::sort(path.interfaces.begin(), path.interfaces.end());
    const std::optional<NetworkMonitor::Path> previous = std::exchange(m_network, path);
    if (previous ? *previous == path : online) {
        return; // nothing changed, or a first report that says online: everything already runs
    }
    restartMail(m_accounts);
}

void SourceMonitor::restartLocal(const QString& key, bool enabled, const MakeStore& makeStore)
{
    // Stopping does not wait for a poll under way; the new generation keeps out what it reports.
    m_local.erase(key);
    const Callbacks callbacks = begin(key);
    if (!enabled) {
        return;
    }
    setStatus(key, SourceStatus::connecting());
    auto watcher = std::make_unique<LocalWatcher>(makeStore());
    watcher->start(Prefs::historySeconds(m_defaults), callbacks);
    m_local[key] = std::move(watcher);
}

void SourceMonitor::restart(const MailAccount& account)
{
    const QString key = account.sourceKey();
    cancelTask(key);
    const Callbacks callbacks = begin(key);
    if (!codesOrLinks() || !account.enabled) {
        return;
    }
    const std::optional<bool> credential = m_hasCredential(account);
    if (m_refresh) {
        std::erase_if(m_rechecks, [](const QCoro::Task<void>& task) { return task.isReady(); });
        QCoro::Task<void> rechecking = recheck(account, m_generations[key], credential);
        if (!rechecking.isReady()) {
            m_rechecks.push_back(std::move(rechecking));
        }
    }
    if (!credential) {
        setStatus(key, SourceStatus::connecting());
        return;
    }
    if (!*credential) {
        setStatus(key, SourceStatus::attention(SourceTexts::needsSignIn()));
        return;
    }
    if (m_network && !m_network->online) {
        setStatus(key, SourceStatus::attention(SourceTexts::waitingForNetwork()));
        return;
    }
    setStatus(key, SourceStatus::connecting());
    CancelToken cancel;
    m_tasks.insert_or_assign(key, MailTask{cancel, runMail(m_watchMail, account, callbacks, cancel)});
}

QCoro::Task<void> SourceMonitor::recheck(MailAccount account, QUuid generation, std::optional<bool> used)
{
    const QPointer<SourceMonitor> self(this);
    QCoro::Task<void> refreshing = m_refresh(account);
    co_await refreshing;
    if (!self || !isCurrent(account.sourceKey(), generation)) {
        co_return; // restarted or removed meanwhile: that start asked again itself
    }
    if (m_hasCredential(account) != used) {
        restart(account);
    }
}

SourceMonitor::Callbacks SourceMonitor::begin(const QString& key)
{
    const QUuid generation = QUuid::createUuid();
    m_generations[key] = generation;
    SourceHealth& record = m_health[key];
    record.status = SourceStatus::off();
    record.retryAt.reset();
    emit healthChanged();

    // The callbacks hold the monitor weakly and name the run they belong to; a report of any other
    // run of the key, or one arriving once the monitor is gone, is dropped here.
    const QPointer<SourceMonitor> self(this);
    return Callbacks{
        [self, key, generation](const SourceStatus& status) {
            if (self && self->isCurrent(key, generation)) {
                self->setStatus(key, status);
            }
        },
        [self, key, generation](const IncomingMessage& message) {
            if (self && self->isCurrent(key, generation) && self->m_deliver) {
                self->m_deliver(message);
            }
        },
        [self, key, generation](const SourceEvent& event) {
            if (self && self->isCurrent(key, generation)) {
                self->record(key, event);
            }
        },
    };
}

bool SourceMonitor::isCurrent(const QString& key, const QUuid& generation) const
{
    const auto found = m_generations.find(key);
    return found != m_generations.end() && found->second == generation;
}

void SourceMonitor::setStatus(const QString& key, const SourceStatus& status)
{
    const auto found = m_health.find(key);
    if (found == m_health.end()) {
        return;
    }
    found->second.status = status;
    emit healthChanged();
}

void SourceMonitor::record(const QString& key, const SourceEvent& event)
{
    const auto found = m_health.find(key);
    if (found == m_health.end()) {
        return;
    }
    found->second.record(event);
    emit healthChanged();
}

void SourceMonitor::cancelTask(const QString& key)
{
    // Tasks that have returned since are let go; the one cancelled now is kept until it returns.
    m_ending.erase(
        std::remove_if(m_ending.begin(), m_ending.end(), [](const auto& task) { return task.isReady(); }),
        m_ending.end());
    const auto found = m_tasks.find(key);
    if (found == m_tasks.end()) {
        return;
    }
    found->second.cancel.cancel();
    m_ending.push_back(std::move(found->second.task));
    m_tasks.erase(found);
}

bool SourceMonitor::codesOrLinks() const
{
    return m_defaults.boolValue(Prefs::Key::receivedCodes) || m_defaults.boolValue(Prefs::Key::signInLinks);
}
