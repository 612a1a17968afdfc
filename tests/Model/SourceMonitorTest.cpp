// The source monitor over substitutes for its sources: mail watches that run until cancelled and
// report whatever a case makes them report, scripted local stores, and network reports handed in
// by the test. What matters most: the enabling rules, that a restart opens a new generation whose
// record keeps its times, and that no report of an earlier run ever reaches the model.

#include "Model/SourceMonitor.h"
#include "Values/Prefs.h"
#include "Values/SourceTexts.h"

#include "Async.h"
#include "ManualPrompt.h"
#include "PostedEvents.h"
#include "CaseNames.h"
#include "ScriptedStore.h"
#include "SourcePrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <coroutine>
#include <deque>
#include <set>

namespace {

using namespace std::chrono_literals;
using TestSupport::PrintTo;
using TestSupport::spinUntil;

// A fixed instant for the reported times; every message built below carries it as its date.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'718'000'000, Qt::UTC);

// Only the id varies, and it becomes messageID. The delivered list records exactly that, so tests
// tell runs apart by the id.
IncomingMessage message(const QString& id, const QString& sourceKey = {})
{
    return IncomingMessage{
        "Your code is 123456", std::nullopt, "", "+1555", sourceKey, "Test", t0, false, {}, id};
}

// One run of the substitute mail watch: what it was started with, and whether it still runs.
struct MailRun {
    MailAccount account;
    // The callbacks the monitor gave this run; tests call them directly to play reports "from"
    // that run, even after it has been cancelled.
    SourceMonitor::Callbacks callbacks;
    // The token the monitor cancels to stop this run; watchUntilCancelled waits on it.
    CancelToken cancel;
    // Set only after the watch coroutine has resumed from its cancellation.
    bool ended = false;
};

// Suspends until the token is cancelled. It does not suspend at all when the token is already
// cancelled.
struct UntilCancelled {
    CancelToken token;
    QObject* context;
    bool await_ready() const noexcept { return token.isCancelled(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // Resumption comes from the token's cancel callback, registered against context.
        token.onCancel(context, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept {}
};

// The substitute mail watch never reports on its own. It ends only when the monitor cancels it,
// and then it marks the run ended.
QCoro::Task<void> watchUntilCancelled(std::shared_ptr<MailRun> run, QObject* context)
{
    // A named awaiter: g++ 12 destroys a temporary one twice.
    UntilCancelled cancelled{run->cancel, context};
    co_await cancelled;
    run->ended = true;
}

class SourceMonitorTest : public testing::Test {
protected:
    // The account has its id in credentials, so by default the keyring answers that a credential
    // is stored.
    void SetUp() override
    {
        account.id = QUuid("{8d3f8c1e-2a4b-4c6d-8e0f-1a2b3c4d5e6f}");
        account.label = "Work";
        account.host = "imap.example.org";
        account.user = "tester@example.org";
        credentials.insert(account.id);
        monitor = make();
    }

    // A monitor whose mail watches are recorded in runs, whose credential check reads the unknown
    // and credentials sets, and whose local stores come from the script queues.
    std::unique_ptr<SourceMonitor> make()
    {
        auto made = std::make_unique<SourceMonitor>(
            [this](MailAccount watched, SourceMonitor::Callbacks callbacks, CancelToken cancel) {
                auto run =
                    std::make_shared<MailRun>(MailRun{std::move(watched), std::move(callbacks), cancel});
                // Every start is recorded, so runs.size() counts the watches started so far.
                runs.push_back(run);
                return watchUntilCancelled(run, &context);
            },
            [this](const MailAccount& checked) -> std::optional<bool> {
                // unknown wins over credentials: an id in both still reads as "not answered yet".
                if (unknown.count(checked.id) > 0) {
                    return std::nullopt;
                }
                return credentials.count(checked.id) > 0;
            },
            store,
            SourceMonitor::Stores{[this] { return storeFor(messagesScripts); },
                                  [this] {
                                      return storeFor(appleMailScripts);
                                  }});
        // A message without an id is recorded as "", so it still shows up in delivered.
        made->setDeliver([this](const IncomingMessage& delivered) {
            this->delivered << delivered.messageID.value_or("");
        });
        return made;
    }

    // The next scripted store of a source; a fresh script when none is waiting.
    std::unique_ptr<LocalStore> storeFor(std::deque<std::shared_ptr<ScriptedStore::Script>>& scripts)
    {
        // When a source has no script waiting, its store gets a default script.
        std::shared_ptr<ScriptedStore::Script> script = std::make_shared<ScriptedStore::Script>();
        if (!scripts.empty()) {
            script = scripts.front();
            scripts.pop_front();
        }
        // Every store is recorded, default scripts included, so made.size() counts the local
        // sources started.
        made.push_back(script);
        return std::make_unique<ScriptedStore>(script);
    }

    // at() throws for a key without a record, so this is only for keys the monitor has listed.
    SourceStatus status(const QString& key) const { return monitor->health().at(key).status; }
    QString key() const { return account.sourceKey(); }

    // The sign for a check that no mail task started and no report arrived: a mail task starts from
    // a zero timer started with it, and the local watchers' reports are posted events.
    static void settle() { EXPECT_TRUE(TestSupport::zeroTimersAndPostedEventsRun()); }

    // Declared before store, so the directory exists when store is built with a path inside it.
    QTemporaryDir dir;
    Defaults store{dir.filePath("prefs.json")};
    // The receiver for the cancel callbacks. Members are destroyed in reverse order, so monitor,
    // the last member, goes first, while context and runs still exist.
    QObject context;
    MailAccount account;
    std::set<QUuid> credentials;
    std::set<QUuid> unknown; // the keyring has not answered for these yet
    std::vector<std::shared_ptr<MailRun>> runs;
    std::deque<std::shared_ptr<ScriptedStore::Script>> messagesScripts;
    std::deque<std::shared_ptr<ScriptedStore::Script>> appleMailScripts;
    std::vector<std::shared_ptr<ScriptedStore::Script>> made;
    QStringList delivered;
    std::unique_ptr<SourceMonitor> monitor;
};

// Whether an account is started, and what it shows when it is not.
struct AccountCase {
    const char* name;
    // Written to the receivedCodes preference.
    bool codes;
    // Written to the signInLinks preference.
    bool links;
    bool enabled;
    std::optional<bool> credential; // absent: the keyring has not answered yet
    std::optional<bool> online;     // the network reported before; absent: no report yet
    // The status expected right after restartMail returns, before any timer has run.
    SourceStatus status;
    // Whether exactly one watch must start; otherwise none may.
    bool runs;
};

class SourceMonitorAccount : public SourceMonitorTest, public testing::WithParamInterface<AccountCase> {};

TEST_P(SourceMonitorAccount, StartsOnlyWhatMayRun)
{
    const AccountCase& row = GetParam();
    store.set(Prefs::Key::receivedCodes, row.codes);
    store.set(Prefs::Key::signInLinks, row.links);
    account.enabled = row.enabled;
    // Both false and "not answered" remove the stored credential.
    if (row.credential != true) {
        credentials.clear();
    }
    // An empty optional also marks the account as unanswered, which the credential check reports
    // as nullopt.
    if (!row.credential) {
        unknown.insert(account.id);
    }
    // Without a value, no network report is made at all before the restart.
    if (row.online) {
        monitor->networkChanged(*row.online, *row.online ? QStringList{"eth0"} : QStringList{});
    }
    monitor->restartMail({account});
    EXPECT_EQ(status(key()), row.status);
    // The watch starts from a zero timer, so the test spins until it appears.
    if (row.runs) {
        ASSERT_TRUE(spinUntil([&] { return !runs.empty(); }));
    }
    // Settling first means a second, unexpected start would show in the count below.
    settle();
    ASSERT_EQ(runs.size(), row.runs ? 1u : 0u);
    if (row.runs) {
        EXPECT_EQ(runs[0]->account, account);
    }
}

// From the rows: having no network report yet counts as online; a missing credential shows
// needsSignIn even while offline; and a credential not yet known shows connecting but starts
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SourceMonitorAccount,
    testing::Values(AccountCase{"BeforeAnyNetworkReport", true, true, true, true, std::nullopt,
                                SourceStatus::connecting(), true},
                    AccountCase{"Online", true, true, true, true, true, SourceStatus::connecting(), true},
                    AccountCase{"LinksOnly", false, true, true, true, true, SourceStatus::connecting(), true},
                    AccountCase{"CodesOnly", true, false, true, true, true, SourceStatus::connecting(), true},
                    AccountCase{"NeitherCodesNorLinks", false, false, true, true, true, SourceStatus::off(),
                                false},
                    AccountCase{"Disabled", true, true, false, true, true, SourceStatus::off(), false},
                    AccountCase{"Offline", true, true, true, true, false,
                                SourceStatus::attention(SourceTexts::waitingForNetwork()), false},
                    AccountCase{"NoCredential", true, true, true, false, true,
                                SourceStatus::attention(SourceTexts::needsSignIn()), false},
                    AccountCase{"NoCredentialWhileOffline", true, true, true, false, false,
                                SourceStatus::attention(SourceTexts::needsSignIn()), false},
                    // Nothing is started on a guess: the restart after the keyring's answer starts it.
                    AccountCase{"CredentialNotKnownYet", true, true, true, std::nullopt, true,
                                SourceStatus::connecting(), false},
                    AccountCase{"CredentialNotKnownYetWhileOffline", true, true, true, std::nullopt, false,
                                SourceStatus::connecting(), false}),
    TestSupport::CaseName());

// Which local sources run for which settings.
struct LocalCase {
    const char* name;
    bool codes;
    bool links;
    bool messages;
    bool appleMail;
    SourceStatus messagesStatus;
    SourceStatus appleMailStatus;
};

class SourceMonitorLocal : public SourceMonitorTest, public testing::WithParamInterface<LocalCase> {};

// Both local sources are restarted, so each row decides both of their states.
TEST_P(SourceMonitorLocal, StartsOnlyWhatIsSwitchedOn)
{
    const LocalCase& row = GetParam();
    store.set(Prefs::Key::receivedCodes, row.codes);
    store.set(Prefs::Key::signInLinks, row.links);
    store.set(Prefs::Key::messagesEnabled, row.messages);
    store.set(Prefs::Key::appleMailEnabled, row.appleMail);
    monitor->restartMessages();
    monitor->restartAppleMail();
    EXPECT_EQ(status(SourceMonitor::messagesKey), row.messagesStatus);
    EXPECT_EQ(status(SourceMonitor::appleMailKey), row.appleMailStatus);
    // Each source expected at connecting adds one, because exactly those sources must have made a
    // store.
    const std::size_t running = (row.messagesStatus == SourceStatus::connecting()) +
                                (row.appleMailStatus == SourceStatus::connecting());
    EXPECT_EQ(made.size(), running);
    // A running store opens and reads; the watcher then reports live.
    for (const QString& key : {SourceMonitor::messagesKey, SourceMonitor::appleMailKey}) {
        // Only sources that started are expected to reach live.
        if (status(key) == SourceStatus::connecting()) {
            EXPECT_TRUE(spinUntil([&] { return status(key) == SourceStatus::live(); })) << key.toStdString();
        }
    }
}

// Per the rows, Messages stays off without codes even when links are on, while Apple Mail runs
// with either codes or links.
INSTANTIATE_TEST_SUITE_P(Cases, SourceMonitorLocal,
                         testing::Values(LocalCase{"BothOn", true, true, true, true,
                                                   SourceStatus::connecting(), SourceStatus::connecting()},
                                         LocalCase{"MessagesNeedCodes", false, true, true, true,
                                                   SourceStatus::off(), SourceStatus::connecting()},
                                         LocalCase{"AppleMailWithCodesOnly", true, false, true, true,
                                                   SourceStatus::connecting(), SourceStatus::connecting()},
                                         LocalCase{"NeitherCodesNorLinks", false, false, true, true,
                                                   SourceStatus::off(), SourceStatus::off()},
                                         LocalCase{"SwitchedOff", true, true, false, false,
                                                   SourceStatus::off(), SourceStatus::off()}),
                         TestSupport::CaseName());

struct LookbackCase {
    const char* name;
    qint64 historyDays;
    // The expected distance, in seconds, between the start time and the store's since.
    qint64 seconds;
};

class SourceMonitorLookback : public SourceMonitorTest, public testing::WithParamInterface<LookbackCase> {};

TEST_P(SourceMonitorLookback, IsTheHistoryWindowOfAtLeastOneDay)
{
    const LookbackCase& row = GetParam();
    store.set(Prefs::Key::historyDays, row.historyDays);
    store.set(Prefs::Key::messagesEnabled, true);
    // The start time is read by the monitor between before and after, so since must fall within
    // that window, shifted back by the look-back.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    monitor->restartMessages();
    ASSERT_TRUE(spinUntil([&] { return status(SourceMonitor::messagesKey) == SourceStatus::live(); }));
    const QDateTime after = QDateTime::currentDateTimeUtc();
    // The store's fields are guarded by the script's mutex, which is held while since is read.
    std::lock_guard lock(made[0]->mutex);
    EXPECT_GE(made[0]->since, before.addSecs(-row.seconds));
    EXPECT_LE(made[0]->since, after.addSecs(-row.seconds));
}

// Zero and negative history both come out as one day (86400 s); seven days gives 604800 s.
INSTANTIATE_TEST_SUITE_P(Cases, SourceMonitorLookback,
                         testing::Values(LookbackCase{"Zero", 0, 86'400},
                                         LookbackCase{"Negative", -3, 86'400},
                                         LookbackCase{"Week", 7, 604'800}),
                         TestSupport::CaseName());

// However an account is restarted, what its earlier run reports afterwards (it has not noticed its
// cancellation yet) is dropped; only the new run's reports count.
struct RestartCase {
    const char* name;
    // Must cause a second mail run for the same account.
    void (*restart)(SourceMonitor& monitor, const MailAccount& account);
};

class SourceMonitorRestart : public SourceMonitorTest, public testing::WithParamInterface<RestartCase> {};

TEST_P(SourceMonitorRestart, DropsTheReportsOfTheEarlierRun)
{
    // An online report before the first start, so that restartMail starts a watch straight away.
    monitor->networkChanged(true, {"wlan0"});
    monitor->restartMail({account});
    ASSERT_TRUE(spinUntil([&] { return runs.size() == 1; }));
    GetParam().restart(*monitor, account);
    ASSERT_TRUE(spinUntil([&] { return runs.size() == 2; }));
    // The first run is cancelled and the second is not.
    EXPECT_TRUE(runs[0]->cancel.isCancelled());
    EXPECT_FALSE(runs[1]->cancel.isCancelled());

    // From here on, reports are played through the cancelled run's callbacks.
    const SourceMonitor::Callbacks& old = runs[0]->callbacks;
    old.status(SourceStatus::failed("Connection closed"));
    old.event(SourceEvent::checked(t0));
    old.event(SourceEvent::retry(t0.addSecs(5)));
    old.deliver(message("old"));
    // The record is still connecting with no times, so none of the failure, check or retry reached
    // it. The fields are status, lastChecked, lastMessage, lastCode and retryAt.
    EXPECT_EQ(monitor->health().at(key()), (SourceHealth{SourceStatus::connecting(), {}, {}, {}, {}}));
    EXPECT_TRUE(delivered.isEmpty());

    const SourceMonitor::Callbacks& current = runs[1]->callbacks;
    current.status(SourceStatus::live());
    current.event(SourceEvent::checked(t0));
    current.deliver(message("new"));
    // The current run's check sets lastChecked to t0.
    EXPECT_EQ(monitor->health().at(key()), (SourceHealth{SourceStatus::live(), t0, {}, {}, {}}));
    EXPECT_EQ(delivered, QStringList{"new"});
    // The cancelled watch also comes to an end.
    EXPECT_TRUE(spinUntil([&] { return runs[0]->ended; })) << "the earlier run was cancelled";
}

INSTANTIATE_TEST_SUITE_P(Ways, SourceMonitorRestart,
                         testing::Values(RestartCase{"RestartMail",
                                                     [](SourceMonitor& m, const MailAccount& a) {
                                                         m.restartMail({a});
                                                     }},
                                         RestartCase{"Check",
                                                     [](SourceMonitor& m, const MailAccount& a) {
                                                         m.check(a.sourceKey());
                                                     }},
                                         RestartCase{"OtherInterfaces",
                                                     [](SourceMonitor& m, const MailAccount&) {
                                                         // These interfaces differ from the wlan0 of the
                                                         // first report, so the report counts as a change.
                                                         m.networkChanged(true, {"eth0"});
                                                     }}),
                         TestSupport::CaseName());

TEST_F(SourceMonitorTest, ARemovedAccountIsForgottenAndItsReportsDropped)
{
    store.set(Prefs::Key::appleMailEnabled, true);
    monitor->restartAppleMail();
    monitor->restartMail({account});
    ASSERT_TRUE(spinUntil([&] { return runs.size() == 1; }));

    // An empty list drops the account, its record included.
    monitor->restartMail({});
    EXPECT_EQ(monitor->health().count(key()), 0u);
    EXPECT_EQ(monitor->health().count(SourceMonitor::appleMailKey), 1u) << "local records stay";
    EXPECT_TRUE(runs[0]->cancel.isCancelled());
    // These late reports must not create the record again.
    runs[0]->callbacks.status(SourceStatus::live());
    runs[0]->callbacks.event(SourceEvent::checked(t0));
    runs[0]->callbacks.deliver(message("late"));
    EXPECT_EQ(monitor->health().count(key()), 0u);
    EXPECT_TRUE(delivered.isEmpty());
}

// A poll of the old watcher still under way on its queue when "messages" restarts: its status and
// messages, posted after the restart, reach neither the record nor the model.
TEST_F(SourceMonitorTest, APollUnderWayAcrossARestartIsDropped)
{
    store.set(Prefs::Key::messagesEnabled, true);
    // Holds the first store's read until the test releases it.
    std::binary_semaphore gate(0);
    auto first = std::make_shared<ScriptedStore::Script>();
    first->readGate = &gate;
    first->reads = {ScriptedStore::Read{{message("from the old poll", "messages")}}};
    auto second = std::make_shared<ScriptedStore::Script>();
    // The second store fails to open, which gives the new run an attention status and a retry
    // time.
    second->opens = {ScriptedStore::Open{SourceTexts::cannotOpenDatabase()}};
    // storeFor takes the scripts in this order, one for each restart.
    messagesScripts = {first, second};

    monitor->restartMessages();
    // Waiting for the open means the restart below lands while the first poll is under way.
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard lock(first->mutex);
        return first->calls.contains("open");
    }));
    monitor->restartMessages(); // the first poll now waits at the gate, on the old watcher's queue
    ASSERT_TRUE(spinUntil([&] {
        return status(SourceMonitor::messagesKey) ==
               SourceStatus::attention(SourceTexts::cannotOpenDatabase());
    }));
    // Lets the old poll finish its read and post what it found.
    gate.release();
    // The old store must have gone through open, read and close before the record is checked.
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard lock(first->mutex);
        return first->calls == QStringList({"open", "read", "close"});
    }));
    settle(); // whatever the old poll posted has been handled by now

    EXPECT_TRUE(delivered.isEmpty());
    const SourceHealth& record = monitor->health().at(SourceMonitor::messagesKey);
    EXPECT_EQ(record.status, SourceStatus::attention(SourceTexts::cannotOpenDatabase()));
    EXPECT_FALSE(record.lastChecked) << "the old poll's read does not count";
    EXPECT_TRUE(record.retryAt) << "the new run's retry stands";
}

// No network report is made, which counts as online, so the watch starts.
TEST_F(SourceMonitorTest, ARestartKeepsTheTimesAndStartsFromOff)
{
    monitor->restartMail({account});
    ASSERT_TRUE(spinUntil([&] { return runs.size() == 1; }));
    const SourceMonitor::Callbacks& run = runs[0]->callbacks;
    run.status(SourceStatus::failed("Connection closed"));
    run.event(SourceEvent::checked(t0));
    run.event(SourceEvent::message(t0.addSecs(-60)));
    run.event(SourceEvent::retry(t0.addSecs(10)));
    // The time a code was received is kept as lastCode.
    monitor->receivedCode(key(), t0.addSecs(-30));

    std::vector<SourceHealth> seen;
    // Connected after the reports above, so seen holds only what the restart causes.
    QObject::connect(monitor.get(), &SourceMonitor::healthChanged,
                     [&] { seen.push_back(monitor->health().at(key())); });
    monitor->restartMail({account});
    // The status falls back to off and the retry time is cleared; the check, message and code
    // times are kept.
    const SourceHealth kept{SourceStatus::off(), t0, t0.addSecs(-60), t0.addSecs(-30), std::nullopt};
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), kept) << "off, with no retry, before anything else";
    SourceHealth connecting = kept;
    connecting.status = SourceStatus::connecting();
    // By the time restartMail returns, the same record shows connecting.
    EXPECT_EQ(monitor->health().at(key()), connecting);
}

// Only the accounts follow the network, and only when its state changes (or at a first report
// that says offline).
struct NetworkCase {
    const char* name;
    std::vector<NetworkMonitor::Path> reports;
    // The count includes the run started before any report.
    std::size_t runs; // mail runs started in all, the first one included
    SourceStatus status;
};

class SourceMonitorNetwork : public SourceMonitorTest, public testing::WithParamInterface<NetworkCase> {};

TEST_P(SourceMonitorNetwork, RestartsTheAccountsOnChange)
{
    const NetworkCase& row = GetParam();
    // A running local source, so that the test can tell that the network never restarts it.
    store.set(Prefs::Key::messagesEnabled, true);
    monitor->restartMessages();
    monitor->restartMail({account});
    ASSERT_TRUE(spinUntil([&] { return runs.size() == 1; }));
    for (const NetworkMonitor::Path& report : row.reports) {
        monitor->networkChanged(report.online, report.interfaces);
        // Any restart a report causes runs from a zero timer; settling after each report lets it
        // happen in order.
        settle();
    }
    EXPECT_EQ(runs.size(), row.runs);
    EXPECT_EQ(status(key()), row.status);
    EXPECT_EQ(made.size(), 1u) << "the local sources are never restarted by the network";
    const bool waiting = row.status == SourceStatus::attention(SourceTexts::waitingForNetwork());
    // While waiting for the network, the last run has been cancelled and nothing has replaced it.
    EXPECT_EQ(runs.back()->cancel.isCancelled(), waiting) << "no task runs while waiting for the network";
}

// Per the rows: the order of interfaces is ignored; different interfaces restart the account;
// going offline and coming back makes one more run; and a second offline report changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SourceMonitorNetwork,
    testing::Values(
        NetworkCase{"FirstReportOnline", {{true, {"eth0"}}}, 1, SourceStatus::connecting()},
        NetworkCase{"FirstReportOffline",
                    {{false, {}}},
                    1,
                    SourceStatus::attention(SourceTexts::waitingForNetwork())},
        NetworkCase{"SameInterfacesInAnotherOrder",
                    {{true, {"eth0", "wlan0"}}, {true, {"wlan0", "eth0"}}},
                    1,
                    SourceStatus::connecting()},
        NetworkCase{"OtherInterfaces", {{true, {"wlan0"}}, {true, {"eth0"}}}, 2, SourceStatus::connecting()},
        NetworkCase{"OfflineAndBack",
                    {{true, {"eth0"}}, {false, {}}, {true, {"eth0"}}},
                    2,
                    SourceStatus::connecting()},
        NetworkCase{"OfflineTwice",
                    {{false, {}}, {false, {}}},
                    1,
                    SourceStatus::attention(SourceTexts::waitingForNetwork())}),
    TestSupport::CaseName());

TEST_F(SourceMonitorTest, CheckRestartsOneSourceByKey)
{
    store.set(Prefs::Key::messagesEnabled, true);
    store.set(Prefs::Key::appleMailEnabled, true);
    monitor->restartMessages();
    monitor->restartAppleMail();
    monitor->restartMail({account});
    ASSERT_TRUE(spinUntil([&] { return runs.size() == 1; }));

    // Each check of a local key makes a new store: two at the start plus one for each check gives
    // four.
    monitor->check(SourceMonitor::messagesKey);
    monitor->check(SourceMonitor::appleMailKey);
    EXPECT_EQ(made.size(), 4u);
    // Checking the account's key starts a second mail run.
    monitor->check(key());
    ASSERT_TRUE(spinUntil([&] { return runs.size() == 2; }));
    // The restarted local watchers report on their own time; the snapshot waits for them, so that
    // only a check of an unknown key could change it.
    ASSERT_TRUE(spinUntil([&] {
        const SourceMonitor::Health& health = monitor->health();
        return health.at(SourceMonitor::messagesKey).status == SourceStatus::live() &&
               health.at(SourceMonitor::appleMailKey).status == SourceStatus::live();
    }));

    // The local watchers poll every second and record each poll's time: that alone may change.
    const auto unpolled = [](SourceMonitor::Health health) {
        // Only the local records' lastChecked is cleared; the rest must match exactly.
        for (auto& [key, record] : health) {
            if (key == SourceMonitor::messagesKey || key == SourceMonitor::appleMailKey) {
                record.lastChecked.reset();
            }
        }
        return health;
    };
    const SourceMonitor::Health before = monitor->health();
    // Two keys that have no record: they must change nothing and start nothing.
    monitor->check("00000000-0000-0000-0000-000000000000");
    monitor->check("test");
    settle();
    EXPECT_EQ(unpolled(monitor->health()), unpolled(before));
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_EQ(made.size(), 4u);
}

TEST_F(SourceMonitorTest, ReceivedCodeKeepsTheLatestDateOfAKnownSource)
{
    monitor->restartMail({account});
    monitor->receivedCode(key(), t0);
    // An earlier date does not replace a later one.
    monitor->receivedCode(key(), t0.addSecs(-60));
    EXPECT_EQ(monitor->health().at(key()).lastCode, t0);
    monitor->receivedCode(key(), t0.addSecs(60));
    EXPECT_EQ(monitor->health().at(key()).lastCode, t0.addSecs(60));

    const SourceMonitor::Health before = monitor->health();
    // A key without a record is ignored; no record is added for it.
    monitor->receivedCode("test", t0);
    EXPECT_EQ(monitor->health(), before);
}

TEST_F(SourceMonitorTest, StartingTwiceMakesOneNetworkMonitor)
{
    monitor->start({account});
    monitor->start({account});
    EXPECT_EQ(monitor->findChildren<NetworkMonitor*>().size(), 1);
    // Starting again adds no records: three in all for one account.
    EXPECT_EQ(monitor->health().size(), 3u);
}

TEST_F(SourceMonitorTest, GoingAwayStopsEverySourceAndDropsLateReports)
{
    store.set(Prefs::Key::messagesEnabled, true);
    monitor->restartMessages();
    monitor->restartMail({account});
    ASSERT_TRUE(spinUntil(
        [&] { return runs.size() == 1 && status(SourceMonitor::messagesKey) == SourceStatus::live(); }));

    // Destroying the monitor must cancel the mail run and close the local store.
    monitor.reset();
    EXPECT_TRUE(runs[0]->cancel.isCancelled());
    EXPECT_TRUE(spinUntil([&] { return runs[0]->ended; }));
    EXPECT_TRUE(spinUntil([&] {
        std::lock_guard lock(made[0]->mutex);
        // destroyedOn is set once the store object has been destroyed, after its close.
        return made[0]->calls.endsWith("close") && made[0]->destroyedOn != nullptr;
    }));
    // Reports made after the monitor is gone reach nothing.
    runs[0]->callbacks.status(SourceStatus::live());
    runs[0]->callbacks.deliver(message("after"));
    EXPECT_TRUE(delivered.isEmpty());
}

// Every start of an account asks the keyring again; when the answer differs from the one the start
// went by, the account starts again with it. The refresh is held until the test answers it.
TEST_F(SourceMonitorTest, EachStartRereadsTheSecretsAndStartsAgainOnANewAnswer)
{
    struct Case {
        const char* name;
        bool storedBefore;
        // The keyring's answer when the refresh asks again.
        bool storedAfter; // what the keyring says when asked again
        // The status right after restartMail, from the first credential check.
        SourceStatus first;
        SourceStatus settled;
        // The watches expected once the row settles on connecting.
        std::size_t runs; // watches started once settled on connecting
    };
    const SourceStatus needsSignIn = SourceStatus::attention(SourceTexts::needsSignIn());
    const Case cases[] = {
        {"stored elsewhere meanwhile", false, true, needsSignIn, SourceStatus::connecting(), 1},
        {"deleted elsewhere meanwhile", true, false, SourceStatus::connecting(), needsSignIn, 1},
        {"normal: nothing changed", true, true, SourceStatus::connecting(), SourceStatus::connecting(), 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row starts from a fresh monitor and an empty list of runs.
        runs.clear();
        credentials.clear();
        if (row.storedBefore)
            credentials.insert(account.id);
        monitor = make();
        int asked = 0;
        std::vector<std::unique_ptr<TestSupport::Prompt>> refreshes;
        // Each refresh is held on a prompt until the test answers it. asked counts the starts that
        // asked.
        monitor->setRefreshCredential([&](MailAccount) {
            ++asked;
            refreshes.push_back(std::make_unique<TestSupport::Prompt>());
            return TestSupport::waitFor(refreshes.back().get());
        });
        // The account has no record yet, so this check does nothing.
        monitor->check(key()); // not listed yet: nothing
        monitor->restartMail({account});
        EXPECT_EQ(status(key()), row.first);
        // The start has asked exactly once, whatever its first status.
        ASSERT_EQ(asked, 1);
        if (row.storedAfter)
            credentials.insert(account.id);
        else
            credentials.erase(account.id);
        // Answering the refresh makes the monitor compare the new answer with the one the start
        // used.
        refreshes[0]->answer();
        EXPECT_EQ(status(key()), row.settled);
        // A changed answer starts the account again, and that start asks the keyring again.
        EXPECT_EQ(asked, row.storedBefore == row.storedAfter ? 1 : 2) << "a changed answer starts it again";
        settle();
        if (row.settled == SourceStatus::connecting()) {
            // Even when the account starts again, it ends with one watch.
            EXPECT_EQ(runs.size(), row.runs) << "one watch, not one per answer";
        }
        // Any refresh still open is answered, so that no coroutine is left waiting on a prompt
        // that is about to be destroyed.
        for (auto& refresh : refreshes)
            if (!refresh->answered)
                refresh->answer();
    }
}

} // namespace
