/*
 * Tests AppModel through ModelFixture's fakes: construction and start, demo and test codes, how
 * the tick prunes history and recovery, latest lookups, the sources list, vault items across
 * session and clock changes, sleep, lock and wake notices, account assignment, and how changes in
 * child objects reach the model's changed signal. The helpers withStatus and account build health
 * records and mail accounts for these tests. Scheduled work runs only when a test calls
 * runScheduled, and readings finish only when it calls awaitReadings, so each test can check the
 * state before and after both. Loops call model.reset() so each row starts from a fresh model.
 */
#include "AppModelFixture.h"

#include "Values/SourceKeys.h"

#include <QSignalSpy>

namespace ModelTest {
namespace {

// A health record that carries only the given status, with every other field left at its default,
// so comparisons turn on the status alone.
SourceHealth withStatus(SourceStatus status)
{
    SourceHealth health;
    health.status = std::move(status);
    return health;
}

MailAccount account(const QString& label, bool enabled = true)
{
    MailAccount result = MailAccount::guess(label.toLower() + QStringLiteral("@example.org"));
    result.label = label;
    result.enabled = enabled;
    return result;
}

TEST_F(ModelFixture, ConstructionLoadsStoredStateAndStartsNothing)
{
    // Accounts and ignored senders are stored before m() first builds the model, so the
    // expectations below show what construction loads, and that nothing has been observed, synced,
    // started or scheduled yet.
    const std::vector<MailAccount> stored{account("Work"), account("Home")};
    MailAccount::save(stored, defaults);
    set(Prefs::Key::ignoredSenders, QStringList{"spam@example.org"});

    AppModel& model = m();

    EXPECT_EQ(model.accounts(), stored);
    EXPECT_EQ(model.ignoredSenders(), QStringList{"spam@example.org"});
    EXPECT_EQ(model.now(), kStart);
    EXPECT_TRUE(model.items().empty());
    EXPECT_FALSE(model.searchRequest());
    EXPECT_TRUE(defaults.boolValue(Prefs::Key::autoCopy)) << "defaults registered";
    EXPECT_EQ(&model.vaultSession(), session.get());
    EXPECT_FALSE(session->isUnlocked());
    EXPECT_TRUE(monitor.deliver) << "the monitor delivers to ingest";
    EXPECT_TRUE(monitor.calls.isEmpty());
    EXPECT_EQ(events.observed, 0);
    EXPECT_EQ(hotkeys.syncs, 0);
    EXPECT_TRUE(scheduled.empty());
}

TEST_F(ModelFixture, StartObservesSyncsAndStartsTheSources)
{
    MailAccount::save({account("Work")}, defaults);
    m().start();
    EXPECT_EQ(events.observed, 1);
    EXPECT_EQ(hotkeys.syncs, 1);
    // The argument of "start" matches the single saved account, and the second start adds no call
    // to the monitor.
    EXPECT_EQ(monitor.calls, QStringList{"start 1"});
    EXPECT_TRUE(scheduled.empty()) << "no test code without demoCode";

    m().start();
    EXPECT_EQ(events.observed, 1) << "a second start does nothing";
    EXPECT_EQ(monitor.calls.size(), 1);
}

TEST_F(ModelFixture, DemoCodeArrivesTwoSecondsAfterStart)
{
    set(Prefs::Key::demoCode, true);
    m().start();
    // The demo code is posted as delayed work rather than ingested at once: the 2000 ms delay is
    // read from the queued entry, and the item appears only after the scheduled work and the
    // reading have both run.
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled.front().first, std::chrono::milliseconds(2000));
    EXPECT_TRUE(m().items().empty());
    runScheduled();
    awaitReadings();
    ASSERT_EQ(m().items().size(), 1u);
    EXPECT_EQ(item().origin, CodeItem::Origin::test);
    EXPECT_EQ(item().sourceLabel, "Test");
    EXPECT_EQ(banner.shown.size(), 1u);
}

TEST_F(ModelFixture, TestCodeIsASixDigitCodeFromTheTestSource)
{
    for (int round = 0; round < 20; ++round) {
        m().showTestCode();
        awaitReadings();
        // Twenty rounds, each 601 s apart. Only two equal random codes in a row merge into one
        // item, so at least 19 items are expected.
        clock.advance(601'000); // outside the duplicate window of the one before
    }
    ASSERT_GE(m().items().size(), 19u) << "two equal random codes in a row are one item";
    for (const CodeItem& shown : m().items()) {
        EXPECT_EQ(shown.code.size(), 6);
        EXPECT_GE(shown.code.toInt(), 100000);
        EXPECT_LE(shown.code.toInt(), 999999);
        EXPECT_EQ(shown.sourceKey, "test");
        EXPECT_TRUE(shown.sender.isEmpty());
    }
}

// The tick keeps an item exactly at the history limit, unlike ingest, which refuses a message of
// that age.
TEST_F(ModelFixture, TickDropsItemsBeyondTheHistoryWindow)
{
    const struct {
        const char* name;
        qint64 days;
        qint64 limit;
    } cases[] = {{"Week", 7, 604800}, {"Zero", 0, 86400}, {"Negative", -3, 86400}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        model.reset();
        set(Prefs::Key::historyDays, row.days);
        // Traced for a row: "at" is ingested limit−2 s old and "beyond" limit−1.999 s old. After
        // the 2 s advance they are exactly limit and limit+0.001 s old, and only the first
        // survives the tick.
        ingest(text("at", double(row.limit) - 2, "Your verification code is 111111."));
        ingest(text("beyond", double(row.limit) - 1.999, "Your verification code is 222222."));
        ASSERT_EQ(m().items().size(), 2u);
        clock.advance(2000);
        // The spy is made after ingest, so it counts only the tick's own nowChanged.
        QSignalSpy now(&m(), &AppModel::nowChanged);
        m().tick();
        EXPECT_EQ(codes(), QStringList{"111111"});
        EXPECT_EQ(m().now(), clock.now());
        EXPECT_EQ(now.size(), 1);
        // The clock is set back so the next row ingests relative to the same start time.
        clock.advance(-2000);
    }
}

TEST_F(ModelFixture, TickPrunesTheRecoveryInbox)
{
    ingest(codelessMail("r", 10));
    ASSERT_EQ(m().recovery().entries().size(), 1u);
    // The mail was 10 s old on arrival, so after another 1790 s its recovery entry is 1800 s old,
    // and the tick drops it.
    clock.advance(1790'000);
    m().tick();
    EXPECT_TRUE(m().recovery().entries().empty());
}

TEST_F(ModelFixture, LatestSkipsExpiredAndLatestCodeSkipsLinks)
{
    ingest(text("old", 100, "Your verification code is 111111."));
    ingest(mail("link", 50));
    ingest(text("short", 40, "Your verification code is 222222. It expires in 30 seconds."));
    // Items are ordered newest first: 40 s, 50 s, then 100 s old. The 40 s old code already
    // outlived its 30 s expiry, so latest returns the link and latestCode returns 111111.
    ASSERT_EQ(codes(), (QStringList{"222222", kLink, "111111"}));

    ASSERT_TRUE(m().latest());
    EXPECT_EQ(m().latest()->link->string(), kLink.toStdString());
    ASSERT_TRUE(m().latestCode());
    EXPECT_EQ(m().latestCode()->code, "111111");

    // After 601 s no code is current, while the link still is. Another 1800 s ends the link as
    // well.
    clock.advance(601'000);
    m().tick();
    ASSERT_TRUE(m().latest()) << "the link lives 30 minutes";
    EXPECT_FALSE(m().latestCode());
    clock.advance(1800'000);
    m().tick();
    EXPECT_FALSE(m().latest());
}

TEST_F(ModelFixture, SourcesListMessagesAppleMailAndAccounts)
{
    const MailAccount work = account("Work");
    const MailAccount home = account("Home", false);
    MailAccount::save({work, home}, defaults);
    // Only the enabled account and Messages get records. The disabled Home account is listed as
    // off without a record.
    monitor.records.insert_or_assign(work.sourceKey(), withStatus(SourceStatus::live()));
    monitor.records.insert_or_assign("messages",
                                     withStatus(SourceStatus::attention("Can't open the database")));

    const std::vector<AppModel::Source> withoutAppleMail{
        {"messages", "Messages", SourceStatus::attention("Can't open the database")},
        {SourceKeys::format(work.id), "Work", SourceStatus::live()},
        {SourceKeys::format(home.id), "Home", SourceStatus::off()},
    };
    EXPECT_EQ(m().sources(), withoutAppleMail);

    set(Prefs::Key::appleMailEnabled, true);
    ASSERT_EQ(m().sources().size(), 4u);
    // With Apple Mail enabled it sits second, after Messages and before the accounts, and shows as
    // off because it has no record.
    EXPECT_EQ(m().sources()[1], (AppModel::Source{"applemail", "Apple Mail", SourceStatus::off()}));
    EXPECT_EQ(m().status().size(), 2) << "only sources with a record";
}

TEST_F(ModelFixture, VaultFollowsTheSessionAndTheSwitch)
{
    // The secret "not a secret!" cannot be used, so the session holds three logins but vaultItems
    // yields only two.
    saved = {login("a"), login("broken", "not a secret!"), login("b")};
    EXPECT_TRUE(m().vault().empty()) << "locked";
    EXPECT_FALSE(m().hasVault());

    unlock();
    EXPECT_EQ(m().vault().size(), 3u);
    const std::vector<CodeItem> items = m().vaultItems();
    ASSERT_EQ(items.size(), 2u) << "a login without a usable secret gives no item";
    EXPECT_EQ(items[0].sourceKey, "a");
    EXPECT_EQ(items[1].sourceKey, "b");
    EXPECT_TRUE(m().hasVault());

    set(Prefs::Key::bitwardenEnabled, false);
    EXPECT_TRUE(m().vault().empty());
    EXPECT_TRUE(m().vaultItems().empty());
    EXPECT_FALSE(m().hasVault());
    set(Prefs::Key::vaultImportedAt, kStart);
    EXPECT_TRUE(m().hasVault()) << "an import was made, whatever the session holds";
}

TEST_F(ModelFixture, VaultItemsAreThoseOfTheMomentAndOfTheSession)
{
    saved = {login("a")};
    unlock();
    const auto fresh = [&](const VaultCode& code) {
        return *CodeItem::fromVault(code, m().now());
    };
    const CodeItem first = m().vaultItems().at(0);
    ASSERT_EQ(first, fresh(login("a")));

    // kStart lies 20 s into a 30 s period.
    clock.advance(9'999);
    m().tick();
    EXPECT_EQ(m().vaultItems().at(0), first) << "the same period";
    clock.advance(1);
    m().tick();
    EXPECT_EQ(m().vaultItems().at(0).received, first.expires) << "the next period";
    EXPECT_EQ(m().vaultItems().at(0), fresh(login("a")));
    clock.advance(-60'000);
    m().tick();
    EXPECT_EQ(m().vaultItems().at(0), fresh(login("a"))) << "a clock set back";
    EXPECT_EQ(m().vaultItems().at(0).expires, first.received) << "the period before";

    // settle waits for the save, after which the vault holds only login b.
    TestSupport::settle(m().saveVault({login("b", "GEZDGNBVGY3TQOJQ")}));
    ASSERT_EQ(m().vaultItems().size(), 1u);
    EXPECT_EQ(m().vaultItems().at(0), fresh(login("b", "GEZDGNBVGY3TQOJQ"))) << "a replaced vault";
    session->lock();
    EXPECT_TRUE(m().vaultItems().empty()) << "locked";
}

TEST_F(ModelFixture, SleepLocksAfterTheNoticeReturns)
{
    m().start();
    unlock();
    ingest(text("a", 10));
    ASSERT_EQ(clipboard.text, kCode);

    // The sleep notice only posts work, and readies stays 0 until the lock it runs has finished.
    // The history survives; only our clipboard copy goes.
    events.sleep();
    EXPECT_TRUE(session->isUnlocked()) << "the work runs after the handler";
    EXPECT_EQ(events.readies, 0) << "not ready to sleep before the lock ran";
    runScheduled();
    EXPECT_FALSE(session->isUnlocked());
    EXPECT_TRUE(clipboard.text.isEmpty()) << "our copy goes with the lock";
    EXPECT_EQ(events.readies, 1);
    EXPECT_EQ(m().items().size(), 1u);
}

TEST_F(ModelFixture, LockLeavesSomeoneElsesCopyAlone)
{
    m().start();
    unlock();
    ingest(text("a", 10));
    // The clipboard now holds text from elsewhere, so the lock must not touch it.
    clipboard.copyElsewhere("shopping list");
    events.lock();
    runScheduled();
    EXPECT_FALSE(session->isUnlocked());
    EXPECT_EQ(clipboard.text, "shopping list");
}

TEST_F(ModelFixture, WakeRestartsEverySource)
{
    MailAccount::save({account("Work"), account("Home")}, defaults);
    m().start();
    monitor.calls.clear();
    events.wake();
    runScheduled();
    // A wake restarts each kind of source in turn: Messages, then Apple Mail, then mail with both
    // saved accounts.
    EXPECT_EQ(monitor.calls, (QStringList{"restartMessages", "restartAppleMail", "restartMail 2"}));
}

TEST_F(ModelFixture, ScreenLockClearsHistoryOnlyWhenAsked)
{
    for (const bool clearOnLock : {false, true}) {
        SCOPED_TRACE(clearOnLock ? "clearOnLock" : "keep");
        model.reset();
        // defaults outlives model.reset(), so the clear time left by the previous row is removed.
        // Otherwise the last expectation could not tell whether this row's lock cleared anything.
        defaults.remove(Prefs::Key::historyClearedAt);
        set(Prefs::Key::clearOnLock, clearOnLock);
        m().start();
        unlock();
        ingest(text("a", 10));
        ingest(codelessMail("r", 10));

        events.lock();
        runScheduled();

        EXPECT_FALSE(session->isUnlocked());
        EXPECT_EQ(m().items().empty(), clearOnLock);
        EXPECT_EQ(m().recovery().entries().empty(), clearOnLock);
        EXPECT_EQ(defaults.contains(Prefs::Key::historyClearedAt), clearOnLock);
    }
}

TEST_F(ModelFixture, AssigningAccountsStoresAndRestarts)
{
    set(Prefs::Key::appleMailEnabled, true);
    const MailAccount work = account("Work");
    const MailAccount off = account("Off", false);
    MailAccount::save({work, off}, defaults);
    // Recovery entries of Apple Mail, of an enabled and of a disabled account.
    for (const auto& [id, key] :
         {std::pair{"a", QStringLiteral("applemail")}, {"w", work.sourceKey()}, {"o", off.sourceKey()}}) {
        IncomingMessage message = codelessMail(id, 10);
        message.sourceKey = key;
        ingest(message);
    }
    ASSERT_EQ(m().recovery().entries().size(), 3u);

    const MailAccount added = account("New");
    m().setAccounts({work, off, added});

    EXPECT_EQ(MailAccount::load(defaults), (std::vector<MailAccount>{work, off, added}));
    // Assigning accounts stores them and restarts Apple Mail and mail with all three accounts.
    // Messages is left alone, and only the disabled account's recovery entry is pruned.
    EXPECT_EQ(monitor.calls, (QStringList{"restartAppleMail", "restartMail 3"}));
    EXPECT_EQ(monitor.accounts.size(), 3u);
    EXPECT_EQ(m().recovery().entries().size(), 2u) << "the disabled account's entry goes";
}

TEST_F(ModelFixture, ChildrenAnnounceThroughTheModel)
{
    saved = {login("a")};
    unlock();
    const CodeItem vaultItem = m().vaultItems().at(0);
    QSignalSpy changed(&m(), &AppModel::changed);
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"Search",
         [&] {
             m().search().togglePin(vaultItem);
         }},
        {"Monitor",
         [&] {
             monitor.setHealth({{"messages", withStatus(SourceStatus::live())}});
         }},
        {"Recovery",
         [&] {
             m().recovery().record(codelessMail("r", 10), clock.now());
         }},
        {"VaultSession",
         [&] {
             session->lock();
         }},
    };
    // Each change in a child must reach AppModel::changed. The test checks for at least one
    // emission rather than exactly one.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        changed.clear();
        row.change();
        EXPECT_GE(changed.size(), 1);
    }
}

// The model shows only the sources' statuses: a check recorded every second by the Messages watcher
// must not refresh every view, a status change must.
TEST_F(ModelFixture, MonitorAnnouncesThroughTheModelOnlyStatusChanges)
{
    const QDateTime now = clock.now();
    const auto health = [&](SourceStatus status, int checkedAgo) {
        SourceHealth record = withStatus(std::move(status));
        record.lastChecked = now.addSecs(-checkedAgo);
        return record;
    };
    QSignalSpy changed(&m(), &AppModel::changed);
    const struct {
        const char* name;
        SourceMonitorService::Health health;
        bool announced;
    } steps[] = {
        {"first record", {{"messages", health(SourceStatus::live(), 2)}}, true},
        {"checked again", {{"messages", health(SourceStatus::live(), 1)}}, false},
        {"checked and a message", {{"messages", [&] {
                                         SourceHealth record = health(SourceStatus::live(), 0);
                                         record.lastMessage = now;
                                         return record;
                                     }()}},
         false},
        {"failed", {{"messages", health(SourceStatus::failed("Can't read Messages"), 0)}}, true},
        {"a second source", {{"messages", health(SourceStatus::failed("Can't read Messages"), 0)},
                             {"applemail", health(SourceStatus::off(), 0)}},
         true},
        {"record removed", {{"messages", health(SourceStatus::failed("Can't read Messages"), 0)}}, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        changed.clear();
        monitor.setHealth(step.health);
        EXPECT_EQ(changed.size(), step.announced ? 1 : 0);
    }
}

TEST_F(ModelFixture, SearchKeyOpensThePopoverWithAnEmptySearch)
{
    // The search key opens the popover once, with an empty query and 10 as the second value.
    m().searchCodes();
    ASSERT_EQ(popover.opened.size(), 1u);
    EXPECT_EQ(popover.opened[0], (std::pair<QString, int>{QString(), 10}));
}

// Until the interface supplies its windows, the model has none: announcing and the keys still work.
TEST_F(ModelFixture, WorksWithoutBannerAndPopover)
{
    // Both windows are detached, so the two copies of the code must appear while no banner call or
    // popover opening is recorded on the fakes.
    m().setBanner(nullptr);
    m().setPopover(nullptr);
    unlock();
    ingest(text("a", 10));
    m().copyLatest();
    m().searchCodes();
    EXPECT_EQ(copiedTexts(), (QStringList{kCode, kCode}));
    EXPECT_TRUE(banner.calls.isEmpty());
    EXPECT_TRUE(popover.opened.empty());
}

} // namespace
} // namespace ModelTest
