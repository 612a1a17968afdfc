/*
 * Implements the application model's wiring, account and secret handling, derived views and timed
 * upkeep. The constructor forwards the injected services' announcements as changed() and routes
 * delivered messages to ingest(). start() arms the one-second tick, the sleep, wake and lock
 * handlers, the hot keys and the sources. Account lists pass through takeAccounts(), which
 * announces them, restarts the mail sources and, once started, asks the keyring about secrets.
 * Coroutines are held in m_tasks by keep() until they finish, and every callback that can outlive
 * the model checks a QPointer first. shared() builds the real services once on the heap and never
 * frees them.
 */
#include "Model/AppModel.h"

#include "Values/Prefs.h"
#include "Values/SourceKeys.h"

#include "Model/SourceMonitor.h"

#include "System/Beep.h"
#include "System/Clipboard.h"
#include "System/Desktop.h"
#include "System/Hotkeys.h"
#include "System/KeyTyper.h"
#include "System/LoginItem.h"
#include "System/Sound.h"
#include "System/SystemEvents.h"
#include "Vault/VaultStorage.h"

#include <QPointer>
#include <QThread>

#include <algorithm>
#include <utility>

// m_ownCredentials is made only when no Credentials is injected, and m_credentials binds to
// whichever exists; this works because m_ownCredentials is declared before m_credentials. m_now is
// read from the clock function, which is declared before it.
AppModel::AppModel(Services services, QObject* parent)
    : QObject(parent), m_defaults(services.defaults), m_vaultSession(services.vaultSession),
      m_monitor(services.monitor), m_clipboard(services.clipboard), m_keyTyper(services.keyTyper),
      m_hotkeys(services.hotkeys), m_systemEvents(services.systemEvents), m_sound(services.sound),
      m_beep(services.beep), m_desktop(services.desktop),
      m_ownCredentials(services.credentials ? nullptr : std::make_unique<Credentials>()),
      m_credentials(services.credentials ? *services.credentials : *m_ownCredentials),
      m_clockFunction(std::move(services.clock)),
      m_schedule(std::move(services.schedule)), m_banner(services.banner), m_popover(services.popover),
      m_now(m_clockFunction()), m_search(services.defaults), m_accounts(MailAccount::load(services.defaults))
{
    // The default scheduler uses this model as the timer's context, so work still pending when the
    // model is destroyed is dropped rather than run.
    if (!m_schedule) {
        m_schedule = [this](std::chrono::milliseconds delay, Work work) {
            QTimer::singleShot(delay, this, std::move(work));
        };
    }
    // The defaults are registered before the first read below; start() registers them again before
    // migrating.
    Prefs::registerDefaults(m_defaults);
    m_ignoredSenders = m_defaults.stringList(Prefs::Key::ignoredSenders);

    // The children's announcements are the model's own; the connections end with either side.
    connect(&m_vaultSession, &VaultSession::changed, this, &AppModel::changed);
    // The cached vault items are built from the session's codes, so they are dropped and the next
    // vaultItems() rebuilds them.
    connect(&m_vaultSession, &VaultSession::codesChanged, this, [this] {
        m_vaultItems.reset();
    });
    // Of a source's health the model shows only its status; the rest (when it was last checked, its
    // last message and code) is for the settings' details, which follow the monitor themselves. A
    // Messages watcher records a check every second, and each would refresh every view.
    connect(&m_monitor, &SourceMonitorService::healthChanged, this, [this] {
        // Only a change of some status is announced: a watcher's once-a-second check that leaves
        // every status as it was emits nothing.
        QHash<QString, SourceStatus> current = status();
        if (current != m_announcedStatus) {
            m_announcedStatus = std::move(current);
            emit changed();
        }
    });
    connect(&m_search, &CodeSearch::pinsChanged, this, &AppModel::changed);
    connect(&m_search, &CodeSearch::recentsChanged, this, &AppModel::changed);
    connect(&m_recovery, &RecoveryInbox::entriesChanged, this, &AppModel::changed);
    // Another process (the --import-env mode) rewrote the settings file: the stored list is the truth.
    connect(&m_defaults, &Defaults::changedElsewhere, this, &AppModel::reloadAccounts);
    connect(&m_credentials, &Credentials::changed, this, [this] {
        emit credentialsChanged();
        emit changed();
    });

    // When recovery entries go, any copy of theirs we put on the clipboard goes too; the QPointer
    // makes a call after the model's end do nothing.
    m_recovery.onRemove = [self = QPointer<AppModel>(this)](const QSet<QUuid>& ids) {
        if (self) {
            self->m_clipboard.clearIfOurs(ids);
        }
    };
    // The destructor clears this deliverer first; the QPointer covers a delivery already under
    // way.
    m_monitor.setDeliver([self = QPointer<AppModel>(this)](const IncomingMessage& message) {
        if (self) {
            self->ingest(message);
        }
    });

    // The tick only starts in start(). The landing timer, single-shot at zero, runs landReadings()
    // once the event loop turns.
    m_timer.setInterval(std::chrono::seconds(1));
    connect(&m_timer, &QTimer::timeout, this, &AppModel::tick);
    m_landing.setSingleShot(true);
    m_landing.setInterval(0);
    connect(&m_landing, &QTimer::timeout, this, &AppModel::landReadings);

    // Readings of messages have a pool of their own, so that a catch-up of heavy mail never queues
    // the work of Qt's global pool (icon decoding, the vault's decode), nor waits behind it.
    m_readers.setObjectName(QStringLiteral("Varnolet readings"));
    // Half the ideal thread count, kept between 1 and 2: 8 cores give 4, clamped to 2; a single
    // core gives 0, raised to 1.
    m_readers.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 2));
}

AppModel::~AppModel()
{
    // Deliveries stop first so that nothing new reaches ingest(). Queued readings that have not
    // started are then cleared, and the wait lets the running ones finish before the members go.
    m_monitor.setDeliver({});
    // A reading still running posts its result to this model; the posted event dies with it.
    m_readers.clear();
    m_readers.waitForDone();
}

void AppModel::setSearchRequest(std::optional<QString> request)
{
    m_searchRequest = std::move(request);
    emit searchRequestChanged();
    emit changed();
}

void AppModel::setAccounts(std::vector<MailAccount> accounts)
{
    MailAccount::save(accounts, m_defaults);
    takeAccounts(std::move(accounts));
}

void AppModel::reloadAccounts()
{
    std::vector<MailAccount> stored = MailAccount::load(m_defaults);
    // A differing list is taken whole; an equal one keeps m_accounts and only has its secrets
    // asked about again.
    if (stored != m_accounts) {
        takeAccounts(std::move(stored));
    } else {
        // The same list written again (an import for accounts already listed): its secrets may
        // be new all the same.
        keep(recheckCredentials(m_accounts));
    }
}

QCoro::Task<void> AppModel::recheckCredentials(std::vector<MailAccount> accounts)
{
    // Each account's answer is recorded before the refresh, so that only a change restarts it:
    // nothing to true, or true to false, restarts the account; true to true does not.
    std::vector<std::optional<bool>> before;
    for (const MailAccount& account : accounts) {
        before.push_back(m_credentials.hasCredential(account));
    }
    const QPointer<AppModel> self(this);
    QCoro::Task<void> refreshing = m_credentials.refresh(accounts);
    co_await refreshing;
    // The model may have been destroyed while the keyring answered.
    if (!self) {
        co_return;
    }
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        // An account removed from the list while the refresh ran is not restarted.
        const bool listed = std::find(m_accounts.begin(), m_accounts.end(), accounts[i]) != m_accounts.end();
        if (listed && m_credentials.hasCredential(accounts[i]) != before[i]) {
            m_monitor.check(accounts[i].sourceKey());
        }
    }
}

void AppModel::takeAccounts(std::vector<MailAccount> accounts)
{
    // The list is stored and announced before the sources restart, so the monitor starts from the
    // new list. The keyring is asked only after start(), which loads the credentials itself.
    m_accounts = std::move(accounts);
    emit accountsChanged();
    emit changed();
    restartAppleMail();
    m_monitor.restartMail(m_accounts);
    if (m_started) {
        keep(loadCredentials(m_accounts));
    }
}

std::optional<bool> AppModel::hasPassword(const MailAccount& account) const
{
    return m_credentials.passwordStored(account);
}

std::optional<bool> AppModel::hasGoogleToken(const MailAccount& account) const
{
    return m_credentials.googleTokenStored(account);
}

std::optional<bool> AppModel::hasCredential(const MailAccount& account) const
{
    return m_credentials.hasCredential(account);
}

std::optional<bool> AppModel::usesGoogle(const MailAccount& account) const
{
    return m_credentials.usesGoogle(account);
}

QCoro::Task<void> AppModel::setPassword(MailAccount account, QString password)
{
    return m_credentials.set(std::move(password), account.credentialKey());
}

QCoro::Task<void> AppModel::removePassword(MailAccount account)
{
    return m_credentials.remove(account.credentialKey());
}

QCoro::Task<void> AppModel::setGoogleToken(MailAccount account, QString refreshToken)
{
    // The Google refresh token is a separate keyring item: the password's key plus googleSuffix.
    return m_credentials.set(std::move(refreshToken), account.credentialKey() + MailAccount::googleSuffix);
}

QCoro::Task<void> AppModel::removeGoogleToken(MailAccount account)
{
    return m_credentials.remove(account.credentialKey() + MailAccount::googleSuffix);
}

// The monitor started nothing for an account whose secrets were not known yet: once the keyring
// has answered, such accounts are restarted, now with their "Needs sign-in" or their watcher.
QCoro::Task<void> AppModel::loadCredentials(std::vector<MailAccount> accounts)
{
    // `!optional` tests for absence, so only accounts with no answer yet are loaded; an account
    // already known to lack a secret is not asked again.
    std::vector<MailAccount> waiting;
    for (const MailAccount& account : accounts) {
        if (!m_credentials.hasCredential(account)) {
            waiting.push_back(account);
        }
    }
    if (waiting.empty()) {
        co_return;
    }
    const QPointer<AppModel> self(this);
    QCoro::Task<void> loading = m_credentials.load(waiting);
    co_await loading;
    // The model may be gone after the keyring answered.
    if (!self) {
        co_return;
    }
    for (const MailAccount& account : waiting) {
        const bool listed = std::any_of(m_accounts.begin(), m_accounts.end(),
                                        [&](const MailAccount& current) { return current == account; });
        // An optional in && tests for presence: each listed account that now has any answer (true
        // or false) is checked again, and so leaves "not known yet".
        if (listed && m_credentials.hasCredential(account)) {
            m_monitor.check(account.sourceKey());
        }
    }
}

bool AppModel::isOn(QLatin1StringView key) const
{
    return m_defaults.boolValue(key);
}

std::vector<VarnoletCore::VaultCode> AppModel::vault() const
{
    // With the switch off no code is given, whatever the session holds.
    if (!isOn(Prefs::Key::bitwardenEnabled)) {
        return {};
    }
    return m_vaultSession.codes();
}

bool AppModel::hasVault() const
{
    // A stored import time counts even when the vault is now empty or switched off.
    return m_defaults.contains(Prefs::Key::vaultImportedAt) || !vault().empty();
}

QHash<QString, SourceStatus> AppModel::status() const
{
    QHash<QString, SourceStatus> result;
    for (const auto& [key, record] : m_monitor.health()) {
        result.insert(key, record.status);
    }
    return result;
}

std::vector<AppModel::Source> AppModel::sources() const
{
    const QHash<QString, SourceStatus> statuses = status();
    std::vector<Source> result;
    const auto add = [&](const QString& key, const QString& label) {
        // A source the monitor has no record of shows as off. Messages always comes first.
        result.push_back({key, label, statuses.value(key, SourceStatus::off())});
    };
    add(QStringLiteral("messages"), QStringLiteral("Messages"));
    if (isOn(Prefs::Key::appleMailEnabled)) {
        add(QStringLiteral("applemail"), QStringLiteral("Apple Mail"));
    }
    for (const MailAccount& account : m_accounts) {
        add(account.sourceKey(), account.label);
    }
    return result;
}

std::optional<CodeItem> AppModel::latest() const
{
    // Items are newest first, so the first unexpired one is the newest. `expires > m_now` treats
    // an item that expires exactly now as expired.
    const Items& items = m_items.items();
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const CodeItem& item) { return item.expires > m_now; });
    return found == items.end() ? std::nullopt : std::optional<CodeItem>(*found);
}

std::optional<CodeItem> AppModel::latestCode() const
{
    const Items& items = m_items.items();
    const auto found = std::find_if(items.begin(), items.end(), [&](const CodeItem& item) {
        return item.expires > m_now && !item.code.isEmpty();
    });
    return found == items.end() ? std::nullopt : std::optional<CodeItem>(*found);
}

std::vector<CodeItem> AppModel::vaultItems() const
{
    const bool enabled = isOn(Prefs::Key::bitwardenEnabled);
    // The cache holds while the switch is unchanged and now lies in [latest received, earliest
    // expiry). Example: codes received at :00 and :20 that expire at :30 and :50 stay valid over
    // [:20, :30). An empty list stays until the switch flips or codesChanged resets it.
    const auto current = [&](const VaultItems& kept) {
        return kept.enabled == enabled && (kept.items.empty() || (kept.from <= m_now && m_now < kept.until));
    };
    if (m_vaultItems && current(*m_vaultItems)) {
        return m_vaultItems->items;
    }
    VaultItems fresh;
    fresh.enabled = enabled;
    if (enabled) {
        for (const VarnoletCore::VaultCode& login : m_vaultSession.codes()) {
            if (std::optional<CodeItem> item = CodeItem::fromVault(login, m_now)) {
                // from is the latest received time and until the earliest expiry; the first item
                // sets both.
                if (fresh.items.empty() || item->received > fresh.from) {
                    fresh.from = item->received;
                }
                if (fresh.items.empty() || item->expires < fresh.until) {
                    fresh.until = item->expires;
                }
                fresh.items.push_back(std::move(*item));
            }
        }
    }
    m_vaultItems = std::move(fresh);
    return m_vaultItems->items;
}

void AppModel::start()
{
    // A second call does nothing: handlers, timers and sources are set up once.
    if (m_started) {
        return;
    }
    m_started = true;
    Prefs::registerDefaults(m_defaults);
    Prefs::migrateDismissals(m_defaults);

    m_timer.start();

    const QPointer<AppModel> self(this);
    SystemEventService::Handlers handlers;
    // System notices go through post(), so their work runs on the main thread after the handler
    // returns; each step checks that the model still exists.
    handlers.didWake = [self] {
        if (self) {
            self->post([self] {
                if (self) {
                    self->restartSources();
                }
            });
        }
    };
    // The machine sleeps once the lock (which takes our copy off the clipboard) has run.
    handlers.willSleep = [self](SystemEventService::Ready ready) {
        // ready() is called on every path, after the vault lock when the model still exists.
        if (!self) {
            ready();
            return;
        }
        self->post([self, ready = std::move(ready)] {
            if (self) {
                self->m_vaultSession.lock();
            }
            ready();
        });
    };
    handlers.screenLocked = [self] {
        if (self) {
            self->post([self] {
                if (self) {
                    self->screenLocked();
                }
            });
        }
    };
    m_systemEvents.observe(std::move(handlers));

    LoginItem::sync(false, m_defaults, LoginItem::installedExecutable());
    m_hotkeys.sync();

    // The monitor starts before the credentials load; accounts with no answer yet are started by
    // loadCredentials once the keyring replies.
    m_monitor.start(m_accounts);
    keep(loadCredentials(m_accounts));

    if (isOn(Prefs::Key::demoCode)) {
        // The test code is scheduled only with "demoCode" on, 2 s after start.
        m_schedule(demoCodeDelay, [self] {
            if (self) {
                self->showTestCode();
            }
        });
    }
}

void AppModel::screenLocked()
{
    // The vault always locks. History and our clipboard copy are cleared only with "clearOnLock".
    m_vaultSession.lock();
    if (isOn(Prefs::Key::clearOnLock)) {
        clearHistory();
        m_clipboard.clearIfOurs();
    }
}

void AppModel::restartSources()
{
    // Called after a wake: Messages, Apple Mail and every mail account start again.
    m_monitor.restartMessages();
    restartAppleMail();
    m_monitor.restartMail(m_accounts);
}

void AppModel::tick()
{
    m_now = clock();
    emit nowChanged();
    emit changed();

    // Nothing to apply for "hideFromCapture": no Linux display server lets a window opt out of
    // screen captures, so the setting is kept but has no effect here.

    const double limit = Prefs::historySeconds(m_defaults);
    const QDateTime now = m_now;
    // Age is measured in milliseconds, then divided into seconds. With a limit of 600, an item
    // received 600.5 s ago goes, while one received exactly 600 s ago stays.
    removeItems([&](const CodeItem& item) { return item.received.msecsTo(now) / 1000.0 > limit; });

    m_recovery.prune(m_now);
}

void AppModel::setItems(Items items)
{
    m_items.assign(std::move(items));
    emit itemsChanged();
    emit changed();
}

void AppModel::removeItems(const std::function<bool(const CodeItem&)>& which)
{
    // Called every second: most times nothing goes, and copying every item would be wasted.
    const Items& items = m_items.items();
    // A predicate that matches nothing leaves the list and its signals untouched.
    if (std::none_of(items.begin(), items.end(), which)) {
        return;
    }
    Items kept;
    std::copy_if(items.begin(), items.end(), std::back_inserter(kept),
                 [&](const CodeItem& item) { return !which(item); });
    if (kept.size() != items.size()) {
        setItems(std::move(kept));
    }
}

void AppModel::keep(QCoro::Task<void> task)
{
    // Finished tasks are dropped on each call. A task that is not finished yet is kept so its
    // coroutine runs on to the end; one that is already finished is not stored.
    std::erase_if(m_tasks, [](const QCoro::Task<void>& kept) { return kept.isReady(); });
    if (!task.isReady()) {
        m_tasks.push_back(std::move(task));
    }
}

AppModel& AppModel::shared()
{
    // Built once and never destroyed: the services must outlive the model, and the process ends
    // with the application, so nothing here is torn down in some order at exit.
    static AppModel* model = [] {
        // Every service is created on the heap and never deleted, and the vault session is
        // released from its owner, so all of them outlive the model.
        Defaults& defaults = Defaults::standard();
        auto* clipboard = new Clipboard(defaults);
        VaultSession* session = VaultStorage::session(defaults, *clipboard).release();
        auto* credentials = new Credentials;
        auto* monitor = new SourceMonitor(
            {}, [credentials](const MailAccount& account) { return credentials->hasCredential(account); },
            defaults);
        monitor->setRefreshCredential(
            [credentials](MailAccount account) { return credentials->refresh({std::move(account)}); });
        auto* typer = new KeyTyper;
        // The hot keys act on the model, which exists by the time a key can be pressed: they are
        // grabbed in start().
        static AppModel* target = nullptr;
        auto* hotkeys = new Hotkeys(
            defaults, [] { target->copyLatest(); }, [] { target->searchCodes(); });
        auto* events = new SystemEvents;
        auto* sound = new Sound;
        auto* beep = new Beep;
        auto* desktop = new Desktop;
        // The clock gives the current UTC time, and the empty scheduler selects the model's
        // main-thread timers. Banner and popover stay null until the interface sets them. The
        // credentials are the same object the monitor's callbacks consult.
        target = new AppModel(Services{defaults, *session, *monitor, *clipboard, *typer, *hotkeys, *events,
                                       *sound, *beep, *desktop,
                                       [] {
                                           return QDateTime::currentDateTimeUtc();
                                       },
                                       {}, nullptr, nullptr, credentials});
        return target;
    }();
    return *model;
}
