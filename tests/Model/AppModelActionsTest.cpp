/*
 * Tests of the model's user actions, run against the fixture's recording clipboard, desktop,
 * banner, beep, source monitor and unlock prompts. The parameterized Gate suite runs each gated
 * copy or open action three ways: locked, unlocked, and unlocked with its setting off. The other
 * tests cover the latest-code shortcut, the order of unlocks and locks, the dismissed and ignored
 * lists, history clearing, the monitoring switches, account save and remove on the real keyring,
 * vault save and remove, and opening an item's source. Most tests that need an unlock call
 * prompt().answer() for the one pending dialog, and pass an exception pointer to make that unlock
 * fail.
 */
#include "AppModelFixture.h"

#include "CaseNames.h"

#include <QSignalSpy>
#include <QUuid>

#include <VarnoletCore/TOTP.h>

namespace ModelTest {
namespace {

using TestSupport::PrintTo;

// An item with a code and a link, as a mail with both gives it.
IncomingMessage codeAndLink(const QString& id, double agoSecs)
{
    // mail() alone gives a link-only item, as CopyLinkOnlyItem shows. Passing kCodeText as the
    // body adds kCode, so the item carries both.
    return mail(id, agoSecs, kCodeText);
}

// The login must carry a TOTP secret, because totp() is dereferenced without a check.
QString totpAt(const VaultCode& login, const QDateTime& at)
{
    // code() takes seconds as a double, so the milliseconds are divided by 1000. For example,
    // kStart plus 95 s becomes kStart's epoch seconds plus 95.
    return QString::fromStdString(login.totp()->code(at.toMSecsSinceEpoch() / 1000.0));
}

// Every gated action, locked and unlocked, with the setting of its kind on and off: it copies or
// opens only while unlocked and switched on. `prepare` makes what the action works on (with every
// setting on); `act` does it and answers what reached the clipboard or the desktop.
struct GateCase {
    const char* name;
    // The preference that SwitchedOffDoesNothing turns off before it acts.
    QLatin1StringView setting;
    // Runs in SetUp after autoCopy is turned off, and before any unlock.
    void (*prepare)(ModelFixture&);
    // Answers the clipboard texts or desktop calls. An action that reports refusal by its return
    // value answers {"refused"} instead.
    QStringList (*act)(ModelFixture&);
    QStringList expected; // when unlocked and on
    // Whether UnlockedProceeds expects the shown item to be marked used after the action.
    bool marksUsed;
};

class Gate : public ModelFixture, public testing::WithParamInterface<GateCase> {
protected:
    // The vault login gives CopyVaultItem something to copy. autoCopy is off so that neither
    // ingesting nor the unlock catch-up copies a code on its own, which would spoil the exact
    // clipboard checks.
    void SetUp() override
    {
        saved = {login("v")};
        set(Prefs::Key::autoCopy, false);
        GetParam().prepare(*this);
    }
};

// The fake desktop records an open as "open " followed by the URL.
const QString kLinkURL = QStringLiteral("open ") + kLink;

INSTANTIATE_TEST_SUITE_P(
    Actions, Gate,
    testing::Values(GateCase{"CopyCode",
                             Prefs::Key::receivedCodes,
                             [](ModelFixture& f) { f.ingest(text("a", 10)); },
                             [](ModelFixture& f) {
                                 // Every copy is timed by the fixture clock, and that time is what
                                 // a vault item's code is computed from.
                                 f.m().copy(f.item(), f.clock.now());
                                 return f.copiedTexts();
                             },
                             {kCode},
                             true},
                    GateCase{"CopyLinkOnlyItem",
                             Prefs::Key::signInLinks,
                             [](ModelFixture& f) { f.ingest(mail("m", 10)); },
                             [](ModelFixture& f) {
                                 f.m().copy(f.item(), f.clock.now());
                                 return f.copiedTexts();
                             },
                             {kLink},
                             true},
                    GateCase{"CopyVaultItem",
                             Prefs::Key::bitwardenEnabled,
                             [](ModelFixture&) {},
                             [](ModelFixture& f) {
                                 // The vault item is built and copied at kStart, so the expected
                                 // code is the TOTP at kStart. A vault copy never marks a shown
                                 // item used.
                                 f.m().copy(*CodeItem::fromVault(login("v"), kStart), kStart);
                                 return f.copiedTexts();
                             },
                             {totpAt(login("v"), kStart)},
                             false},
                    GateCase{"CopyLink",
                             Prefs::Key::signInLinks,
                             [](ModelFixture& f) { f.ingest(codeAndLink("m", 10)); },
                             [](ModelFixture& f) {
                                 // copyLink copies only the link, even on an item that also has a
                                 // code, and leaves the item unused.
                                 f.m().copyLink(f.item());
                                 return f.copiedTexts();
                             },
                             {kLink},
                             false},
                    GateCase{"Open",
                             Prefs::Key::signInLinks,
                             [](ModelFixture& f) { f.ingest(codeAndLink("m", 10)); },
                             [](ModelFixture& f) {
                                 // With false the desktop gets no "hide" call first, so the only
                                 // recorded call is the open.
                                 f.m().open(f.item(), false);
                                 return f.desktop.calls;
                             },
                             {kLinkURL},
                             true},
                    GateCase{"CopyRecoveryText",
                             Prefs::Key::receivedCodes,
                             [](ModelFixture& f) { f.ingest(codelessMail("r", 10)); },
                             [](ModelFixture& f) {
                                 // The codeless mail produced one recovery entry, and the copy is
                                 // addressed by that entry's id.
                                 const QUuid id = f.m().recovery().entries().at(0).id;
                                 const bool copied =
                                     f.m().copyRecoveryText("verification code", id, f.clock.now());
                                 // A false return becomes the "refused" marker. Without it a
                                 // refusal would look the same as an empty copy.
                                 return copied ? f.copiedTexts() : QStringList{"refused"};
                             },
                             {"verification code"},
                             false}),
    TestSupport::CaseName());

// Either nothing reached the clipboard or desktop, or the action said no itself.
bool refused(const QStringList& answer)
{
    return answer.isEmpty() || answer == QStringList{"refused"};
}

// Nothing unlocks here, so each action meets a locked session. It must neither copy nor open, must
// not mark an item used, and must not open an unlock prompt on its own.
TEST_P(Gate, LockedDoesNothing)
{
    EXPECT_TRUE(refused(GetParam().act(*this)));
    EXPECT_TRUE(clipboard.copies.empty());
    EXPECT_TRUE(desktop.calls.isEmpty());
    for (const CodeItem& shown : m().items()) {
        EXPECT_FALSE(shown.used);
    }
    EXPECT_TRUE(prompts.empty()) << "no action asks on its own";
}

TEST_P(Gate, UnlockedProceeds)
{
    unlock();
    EXPECT_EQ(GetParam().act(*this), GetParam().expected);
    // CopyVaultItem ingests nothing, so no listed item exists to check.
    if (!m().items().empty()) {
        EXPECT_EQ(item().used, GetParam().marksUsed);
    }
}

TEST_P(Gate, SwitchedOffDoesNothing)
{
    // Unlock first so that only the switched-off setting stands in the way.
    unlock();
    // Stored directly: the switch's own action would also drop the items.
    set(GetParam().setting, false);
    EXPECT_TRUE(refused(GetParam().act(*this)));
    EXPECT_TRUE(clipboard.copies.empty());
    EXPECT_TRUE(desktop.calls.isEmpty());
}

TEST_F(ModelFixture, VaultCopyTakesTheCodeOfTheMomentAndRecordsTheUse)
{
    // Login b has its own secret, which makes it the second vault item, at(1).
    saved = {login("a"), login("b", "GEZDGNBVGY3TQOJQ")};
    unlock();
    const CodeItem shownEarlier = m().vaultItems().at(1);
    const QDateTime later = kStart.addSecs(95);
    // The code shown at kStart is stale. The copy computes a fresh code at the time it is given,
    // 95 s later, and records b as a recent search.
    m().copy(shownEarlier, later);
    ASSERT_EQ(clipboard.copies.size(), 1u);
    EXPECT_EQ(clipboard.copies[0].text, totpAt(login("b", "GEZDGNBVGY3TQOJQ"), later));
    EXPECT_NE(clipboard.copies[0].text, shownEarlier.code) << "95 s later the code has changed";
    EXPECT_EQ(clipboard.copies[0].id, CodeItem::vaultID("b"));
    EXPECT_EQ(m().search().recents(), QStringList{"b"});

    // A login that is no longer in the vault copies nothing.
    saved.clear();
    // With the vault emptied, lock and unlock again so the session reloads it. The old item then
    // matches no login and copies nothing.
    session->lock();
    unlock();
    m().copy(shownEarlier, later);
    EXPECT_EQ(clipboard.copies.size(), 1u);
}

TEST_F(ModelFixture, CopyMessageIsGatedAndLeavesTheItemUnused)
{
    saved = {login("v")};
    set(Prefs::Key::autoCopy, false);
    ingest(codeAndLink("m", 10));
    // Still locked, the copy is refused without prompting.
    m().copyMessage(item());
    EXPECT_TRUE(clipboard.copies.empty()) << "locked: nothing";
    EXPECT_TRUE(prompts.empty()) << "it does not ask on its own";

    unlock();
    m().copyMessage(item());
    ASSERT_EQ(clipboard.copies.size(), 1u);
    // The message copy is the item's snippet. It does not mark the item used, unlike a code copy.
    EXPECT_EQ(clipboard.copies[0].text, item().snippet);
    EXPECT_EQ(clipboard.copies[0].id, item().id);
    EXPECT_FALSE(item().used);

    m().copyMessage(*CodeItem::fromVault(login("v"), kStart));
    EXPECT_EQ(clipboard.copies.size(), 1u) << "a vault login has no message";

    // Recorded under the item's id, so the lock takes the copy away like a code's.
    session->lock();
    EXPECT_FALSE(clipboard.holds(item().id, item().snippet));
    EXPECT_EQ(clipboard.cleared, 1);
}

TEST_F(ModelFixture, OpenMarksUsedOnlyWhenTheDesktopTookTheLink)
{
    unlock();
    ingest(mail("m", 10));
    // The fake desktop reports that it did not take the link, so the open must not mark the item
    // used.
    desktop.opens = false;
    // true asks for the window to be hidden before the link is handed over, which is why "hide" is
    // recorded ahead of the open.
    m().open(item(), true);
    EXPECT_EQ(desktop.calls, (QStringList{"hide", kLinkURL})) << "hidden first, for the browser";
    EXPECT_FALSE(item().used);
    desktop.opens = true;
    m().open(item(), false);
    EXPECT_TRUE(item().used);
}

TEST_F(ModelFixture, OpenHandsOnlyWebLinksToTheDesktop)
{
    unlock();
    // A scheme other than a web one is refused before anything is done. Even the hide requested by
    // true is never recorded.
    for (const char* address : {"javascript:alert(1)", "file:///etc/passwd", "smb://host/share"}) {
        SCOPED_TRACE(address);
        CodeItem odd(mail("m", 10), std::nullopt, VarnoletCore::URL::parse(address));
        m().open(odd, true);
        EXPECT_TRUE(desktop.calls.isEmpty());
    }
}

TEST_F(ModelFixture, RecoveryTextMustBeFoundInTheMail)
{
    unlock();
    ingest(codelessMail("r", 10));
    ASSERT_EQ(m().recovery().entries().size(), 1u);
    const QUuid id = m().recovery().entries().at(0).id;
    // Each row is a selection from the recovery entry's mail. Only text found in the subject or
    // body, for an existing entry, is copied.
    const struct {
        const char* name;
        QString text;
        QUuid entry;
        bool copied;
    } cases[] = {
        {"OnlySpaces", "  \n\t", id, false},
        {"NotInTheMail", "123456", id, false},
        {"NoSuchEntry", "verification", QUuid::createUuid(), false},
        {"FromTheSubject", "Sign-in attempt\nEnter", id, true},
        {"SpacesKeptAsSelected", " verification code ", id, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::size_t before = clipboard.copies.size();
        EXPECT_EQ(m().copyRecoveryText(row.text, row.entry, clock.now()), row.copied);
        ASSERT_EQ(clipboard.copies.size(), before + (row.copied ? 1 : 0));
        if (row.copied) {
            EXPECT_EQ(clipboard.copies.back().text, row.text);
            // A recovery copy is recorded under the entry's id, so dropping the entry can clear
            // it.
            EXPECT_EQ(clipboard.copies.back().id, id);
        }
    }
}

TEST_F(ModelFixture, RecoveryCopyPrunesFirstAndForgetsTheCopyOfAPrunedMail)
{
    unlock();
    ingest(codelessMail("r", 10));
    const QUuid id = m().recovery().entries().at(0).id;
    // The first copy, at the current clock time, succeeds and fills the clipboard.
    ASSERT_TRUE(m().copyRecoveryText("verification", id, clock.now()));
    ASSERT_EQ(clipboard.text, "verification");
    // At kStart plus 1800 s the entry is pruned before the lookup. The copy is refused, the inbox
    // is empty, and the clipboard that held this mail's text is cleared.
    EXPECT_FALSE(m().copyRecoveryText("verification", id, kStart.addSecs(1800)));
    EXPECT_TRUE(m().recovery().entries().empty());
    EXPECT_TRUE(clipboard.text.isEmpty()) << "the copy of a mail that is gone goes too";
}

TEST_F(ModelFixture, CopyLatestBeepsWithoutACode)
{
    // A link-only mail has no code, so copyLatest beeps. It does not prompt for an unlock and
    // shows no banner, even while locked.
    ingest(mail("m", 10));
    const QStringList shown = banner.calls;
    m().copyLatest();
    EXPECT_EQ(beep.beeps, 1);
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(banner.calls, shown);
}

TEST_F(ModelFixture, CopyLatestShowsTheCodeBrieflyWhenUnlocked)
{
    set(Prefs::Key::showHUD, false);
    ingest(text("a", 10));
    // The clipboard is cleared after the unlock so that only copyLatest's own copies are counted.
    unlock();
    clipboard.copies.clear();
    const QString id = item().id.toString(QUuid::WithoutBraces);
    m().copyLatest();
    EXPECT_EQ(copiedTexts(), QStringList{kCode});
    EXPECT_TRUE(banner.calls.isEmpty());

    set(Prefs::Key::showHUD, true);
    m().copyLatest();
    // The banner shows the item by id and then records a hide with 1500. No beep occurs because a
    // code was found.
    EXPECT_EQ(banner.calls, (QStringList{"show " + id, "hide 1500"}));
    EXPECT_EQ(beep.beeps, 0);
}

TEST_F(ModelFixture, CopyLatestWhileLockedCopiesTheChosenCodeAfterTheUnlock)
{
    ingest(text("a", 10));
    const QUuid chosen = item().id;
    // While locked, the copy waits behind an unlock prompt, with the item chosen at the moment of
    // the press.
    m().copyLatest();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(clipboard.copies.empty());

    // A newer code arrives while the dialog is open; the press was for the one before.
    ingest(text("b", 1, "Your verification code is 777777."));
    prompt().answer();

    ASSERT_EQ(clipboard.copies.size(), 1u);
    EXPECT_EQ(clipboard.copies[0].text, kCode);
    EXPECT_EQ(clipboard.copies[0].id, chosen);
    // The brief banner runs once, after the delayed copy.
    EXPECT_EQ(banner.calls.filter("hide"), QStringList{"hide 1500"});
}

TEST_F(ModelFixture, CopyLatestCancelledCopiesAndShowsNothing)
{
    ingest(text("a", 10));
    const std::size_t shows = banner.calls.size();
    m().copyLatest();
    // A failed unlock copies nothing, shows no banner, and leaves the session free for a later
    // request.
    prompt().answer(std::make_exception_ptr(std::runtime_error("Authentication was cancelled.")));
    EXPECT_TRUE(clipboard.copies.empty());
    EXPECT_EQ(banner.calls.size(), shows);
    EXPECT_FALSE(session->isBusy());
}

TEST_F(ModelFixture, UnlockedRunsAtOnceOrAfterASuccessfulUnlock)
{
    int runs = 0;
    const auto action = [&] {
        ++runs;
    };

    // unlocked() answers true only when it runs the action at once. While locked it starts an
    // unlock and answers false.
    EXPECT_FALSE(m().unlocked(action));
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(m().unlocked(action)) << "a second request meets the running unlock";
    ASSERT_EQ(prompts.size(), 1u) << "and asks nobody";
    // The first request's action runs once after a successful unlock. The second request was
    // dropped, not queued.
    prompt().answer();
    EXPECT_EQ(runs, 1) << "the request that met the busy unlock is dropped";

    EXPECT_TRUE(m().unlocked(action));
    EXPECT_EQ(runs, 2);

    // After a lock the session asks again, and the failed answer leaves the action unrun and the
    // session locked.
    session->lock();
    EXPECT_FALSE(m().unlocked(action));
    prompt().answer(std::make_exception_ptr(std::runtime_error("Authentication failed.")));
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(session->isUnlocked());
}

TEST_F(ModelFixture, LockDuringTheUnlockWins)
{
    int runs = 0;
    // A lock that arrives before the unlock is answered cancels it. Even a successful answer then
    // neither runs the action nor unlocks.
    m().unlocked([&] { ++runs; });
    session->lock();
    prompt().answer();
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(session->isUnlocked());
}

// The automatic copy skipped while locked is caught up by the unlock, for the newest code only.
TEST_F(ModelFixture, UnlockCatchesUpTheAutomaticCopy)
{
    const struct {
        const char* name;
        double newestAgo;
        bool newestUsed;
        bool autoCopy;
        QStringList copied;
    } cases[] = {
        {"NewestUnused", 10, false, true, {"222222"}},
        {"NewestUsedOlderNotConsidered", 10, true, true, {}},
        {"NewestAt180Seconds", 180, false, true, {}},
        {"AutoCopyOff", 10, false, false, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row starts from a new model on a locked session, so no row's items or copies carry
        // over.
        model.reset();
        session->lock();
        set(Prefs::Key::autoCopy, row.autoCopy);
        // The older code is always 10 s older than the newest, so item(0) below is the newest.
        ingest(text("older", row.newestAgo + 10, "Your verification code is 111111."));
        ingest(text("newest", row.newestAgo, "Your verification code is 222222."));
        if (row.newestUsed) {
            // Marking the newest used needs an unlock for the copy, then a lock again so the later
            // unlock can do the catch-up.
            unlock();
            m().copy(item(0), clock.now());
            session->lock();
        }
        // Only the unlock's catch-up copy should remain to be compared.
        clipboard.copies.clear();
        Finished& finished = run(m().unlock());
        prompt().answer();
        ASSERT_TRUE(finished.done);
        EXPECT_EQ(finished.error, "");
        EXPECT_EQ(copiedTexts(), row.copied);
    }
}

TEST_F(ModelFixture, UnlockPassesTheFailureOn)
{
    Finished& finished = run(m().unlock());
    // The failure's message is what the unlock reports as its error.
    prompt().answer(std::make_exception_ptr(std::runtime_error("Authentication failed.")));
    EXPECT_TRUE(finished.done);
    EXPECT_EQ(finished.error, "Authentication failed.");
    Finished& busy = run(m().unlock());
    // A second unlock started while the first waits for its answer fails at once with the busy
    // message. The first one still completes without error.
    Finished& second = run(m().unlock());
    EXPECT_EQ(second.error, "Unlock is already in progress.");
    prompt().answer();
    EXPECT_EQ(busy.error, "");
}

TEST_F(ModelFixture, DismissRemembersTheNewest500Keys)
{
    QStringList stored;
    // Fill the dismissed list to its 500-key limit before the new dismissal.
    for (int i = 0; i < 500; ++i) {
        stored << QStringLiteral("old %1").arg(i);
    }
    set(Prefs::Key::dismissedMessages, stored);
    unlock();
    ingest(text("a", 10));
    const CodeItem shown = item();
    // With the session unlocked and autoCopy on by default, the ingested code was copied
    // automatically.
    ASSERT_EQ(clipboard.text, kCode);

    // Dismissing appends the item's key and drops the oldest, "old 0", to keep 500. It also
    // removes the item and the clipboard copy it left.
    m().dismiss(shown);
    QStringList keys = defaults.stringList(Prefs::Key::dismissedMessages);
    ASSERT_EQ(keys.size(), 500);
    EXPECT_EQ(keys.first(), "old 1");
    EXPECT_EQ(keys.last(), shown.dismissKey);
    EXPECT_TRUE(m().items().empty());
    EXPECT_TRUE(clipboard.text.isEmpty());

    // A repeated dismissal is not deduplicated, so the key fills the last two places.
    m().dismiss(shown);
    keys = defaults.stringList(Prefs::Key::dismissedMessages);
    EXPECT_EQ(keys.mid(498), (QStringList{shown.dismissKey, shown.dismissKey})) << "stored twice";

    // The stored key keeps the same message out when it is ingested again.
    ingest(text("a", 10));
    EXPECT_TRUE(m().items().empty()) << "a rescan does not bring it back";
}

TEST_F(ModelFixture, IgnoringASenderRemovesItsItemsAndEntries)
{
    unlock();
    IncomingMessage fromAcme = text("a", 10);
    // The two senders differ only in letter case and are treated as one sender.
    fromAcme.senderID = "Alerts@Acme.example";
    ingest(fromAcme);
    IncomingMessage alsoAcme = codelessMail("r", 10);
    alsoAcme.senderID = "alerts@acme.EXAMPLE";
    ingest(alsoAcme);
    ingest(text("b", 5, "Your verification code is 777777."));
    clipboard.copies.clear();
    // The Acme item is item(1), because "b" is newer. It is copied so that the ignore must also
    // clear the clipboard.
    m().copy(item(1), clock.now());
    ASSERT_EQ(clipboard.text, kCode);

    // The sender is stored in lower case. Its code items and its recovery entries both go, and the
    // clipboard copy of its code is cleared.
    m().ignoreSender(item(1));

    EXPECT_EQ(m().ignoredSenders(), QStringList{"alerts@acme.example"});
    EXPECT_EQ(defaults.stringList(Prefs::Key::ignoredSenders), QStringList{"alerts@acme.example"});
    EXPECT_EQ(codes(), QStringList{"777777"});
    EXPECT_TRUE(m().recovery().entries().empty());
    EXPECT_TRUE(clipboard.text.isEmpty());
}

TEST_F(ModelFixture, IgnoringAnEmptyOrIgnoredSenderChangesNothing)
{
    set(Prefs::Key::ignoredSenders, QStringList{"+15550100"});
    // The test code gets no sender, so ignoring it has nothing to add.
    m().showTestCode(); // the test code has no sender
    awaitReadings();
    ASSERT_EQ(m().items().size(), 1u);
    CodeItem fromIgnored = item();
    // A copy with an already ignored sender checks that ignoring it again adds no duplicate and
    // removes no item.
    fromIgnored.sender = "+15550100";
    for (const CodeItem& target : {item(), fromIgnored}) {
        m().ignoreSender(target);
        EXPECT_EQ(m().items().size(), 1u);
        EXPECT_EQ(m().ignoredSenders(), QStringList{"+15550100"});
    }
}

TEST_F(ModelFixture, StopIgnoringComparesExactlyAndRestartsEverySource)
{
    set(Prefs::Key::ignoredSenders, QStringList{"alerts@acme.example", "+15550100"});
    // One stored account. The number after "restartMail" in the monitor's log follows the stored
    // account count in these tests.
    MailAccount::save({MailAccount::guess("me@example.org")}, defaults);
    // The match is exact, so a case-different sender removes nothing. Every source is still
    // restarted.
    m().stopIgnoring("Alerts@Acme.example");
    EXPECT_EQ(m().ignoredSenders().size(), 2);
    EXPECT_EQ(monitor.calls, (QStringList{"restartMessages", "restartAppleMail", "restartMail 1"}));

    m().stopIgnoring("alerts@acme.example");
    EXPECT_EQ(m().ignoredSenders(), QStringList{"+15550100"});
    EXPECT_EQ(defaults.stringList(Prefs::Key::ignoredSenders), QStringList{"+15550100"});
}

TEST_F(ModelFixture, ClearHistoryKeepsRescansOut)
{
    unlock();
    ingest(text("a", 10));
    ingest(codelessMail("r", 10));
    // The clock moves by 5000, which the clearing time below then reflects.
    clock.advance(5000);

    m().clearHistory();

    EXPECT_TRUE(m().items().empty());
    EXPECT_TRUE(m().recovery().entries().empty());
    EXPECT_TRUE(clipboard.text.isEmpty());
    // The clearing time is stored in epoch seconds, taken from the fixture clock.
    EXPECT_EQ(defaults.doubleValue(Prefs::Key::historyClearedAt), clock.now().toMSecsSinceEpoch() / 1000.0);
    // Rescanned messages dated before the clearing stay out, both as code items and as recovery
    // entries.
    ingest(text("a", 10));
    ingest(codelessMail("r", 10));
    EXPECT_TRUE(m().items().empty());
    EXPECT_TRUE(m().recovery().entries().empty());
    // A negative age dates the message after kStart. 5.001 s puts it just past the clearing time,
    // so it is shown again.
    ingest(text("after", -5.001)); // a millisecond after the clearing
    EXPECT_EQ(m().items().size(), 1u);
}

TEST_F(ModelFixture, TurningLinksOffRefiltersAndRestarts)
{
    unlock();
    ingest(codeAndLink("both", 30));
    // The items are listed newest first: code, link, both. item(1) is therefore the link-only
    // mail, and its link is on the clipboard.
    ingest(mail("link", 20, "Click below to sign in.", "https://other.example/magic"));
    ingest(text("code", 10, "Your verification code is 777777."));
    m().copy(item(1), clock.now());
    ASSERT_EQ(clipboard.text, "https://other.example/magic");
    monitor.calls.clear();

    // With links off, the link-only item goes, and "both" keeps its code but loses its link. The
    // clipboard that held the removed link is cleared, and every source restarts with zero
    // accounts.
    m().setMonitoring(Prefs::Key::signInLinks, false);

    EXPECT_EQ(codes(), (QStringList{"777777", kCode}));
    EXPECT_FALSE(item(1).link) << "the code stays, the link goes";
    EXPECT_FALSE(defaults.boolValue(Prefs::Key::signInLinks));
    EXPECT_TRUE(clipboard.text.isEmpty()) << "it held the removed item's link";
    EXPECT_EQ(monitor.calls, (QStringList{"restartMessages", "restartAppleMail", "restartMail 0"}));

    // Setting the value it already has does nothing, not even a restart.
    m().setMonitoring(Prefs::Key::signInLinks, false);
    EXPECT_EQ(monitor.calls.size(), 3) << "no change, nothing done";
}

TEST_F(ModelFixture, RefilterClearsTheCopyOfAChangedItemOnly)
{
    unlock();
    ingest(codeAndLink("both", 30));
    ingest(text("code", 10, "Your verification code is 777777."));
    // item(0) is the plain code item, whose copy the refilter must leave alone.
    m().copy(item(0), clock.now());
    m().setMonitoring(Prefs::Key::signInLinks, false);
    EXPECT_EQ(clipboard.text, "777777") << "an unchanged item keeps its copy";
    // item(1) is "both", which now has no link, so the following copy puts its code, kCode, on the
    // clipboard.
    m().copyLink(item(1));
    m().copy(item(1), clock.now());
    // Turning links back on brings no link back, because nothing is rescanned. The item is
    // unchanged and so is its copy.
    m().setMonitoring(Prefs::Key::signInLinks, true);
    EXPECT_EQ(clipboard.text, kCode) << "nothing came back, nothing changed";
}

TEST_F(ModelFixture, TurningCodesOffEmptiesTheRecoveryInbox)
{
    ingest(codelessMail("r", 10));
    ingest(text("a", 10));
    // This runs while locked. The code item goes together with the recovery entries.
    m().setMonitoring(Prefs::Key::receivedCodes, false);
    EXPECT_TRUE(m().recovery().entries().empty());
    EXPECT_TRUE(m().items().empty());
}

TEST_F(ModelFixture, BitwardenSwitchOnlyStoresAndLocks)
{
    unlock();
    ingest(text("a", 10));
    monitor.calls.clear();
    for (const bool enabled : {false, true}) {
        // Each switch of the vault setting stores the value and locks the session, clearing the
        // clipboard. The shown items are kept and no source is restarted.
        m().setMonitoring(Prefs::Key::bitwardenEnabled, enabled);
        EXPECT_EQ(defaults.boolValue(Prefs::Key::bitwardenEnabled), enabled);
        EXPECT_FALSE(session->isUnlocked());
        EXPECT_TRUE(clipboard.text.isEmpty());
        EXPECT_EQ(m().items().size(), 1u);
        EXPECT_TRUE(monitor.calls.isEmpty());
        // Unlocked again so the next value also shows its lock.
        unlock();
    }
}

TEST_F(ModelFixture, RestartAppleMailKeepsEntriesOfActiveMailSources)
{
    const MailAccount on = MailAccount::guess("on@example.org");
    MailAccount off = MailAccount::guess("off@example.org");
    off.enabled = false;
    MailAccount::save({on, off}, defaults);
    // One entry each for Apple Mail, the enabled account and the disabled account. The sourceKey
    // matches their origin.
    for (const QString& key : {QStringLiteral("applemail"), on.sourceKey(), off.sourceKey()}) {
        IncomingMessage message = codelessMail(key, 10);
        message.sourceKey = key;
        ingest(message);
    }
    ASSERT_EQ(m().recovery().entries().size(), 3u);
    // The restart keeps only entries whose source is still active. Apple Mail is off by default
    // and the disabled account is off, and only the monitor's Apple Mail source is restarted.
    m().restartAppleMail();
    ASSERT_EQ(m().recovery().entries().size(), 1u) << "Apple Mail is off by default";
    EXPECT_EQ(m().recovery().entries().at(0).message.sourceKey, on.sourceKey());
    EXPECT_EQ(monitor.calls, QStringList{"restartAppleMail"});
}

TEST_F(ModelFixture, SaveReplacesByIdOrAppends)
{
    MailAccount first = MailAccount::guess("a@example.org");
    const MailAccount second = MailAccount::guess("b@example.org");
    m().save(first);
    m().save(second);
    first.label = "Renamed";
    // An id already in the list replaces its entry in place. A new id is appended. Each save
    // restarts mail with the stored account count.
    m().save(first);
    EXPECT_EQ(m().accounts(), (std::vector<MailAccount>{first, second}));
    EXPECT_EQ(MailAccount::load(defaults), m().accounts());
    EXPECT_EQ(monitor.calls.filter("restartMail"),
              (QStringList{"restartMail 1", "restartMail 2", "restartMail 2"}));
}

// The real keyring of the test environment, which answers after start returned: the accounts wait
// for it, are restarted with what it said, and the model's own writes keep its answers current.
TEST_F(ModelFixture, SecretsAreKnownOnceTheKeyringAnswers)
{
    // A unique address keeps these keys apart from anything else on the real keyring.
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const MailAccount signedIn = MailAccount::guess("known-" + unique + "@example.org");
    const MailAccount without = MailAccount::guess("none-" + unique + "@example.org");
    MailAccount::save({signedIn, without}, defaults);
    Secrets::setBlocking("app password", signedIn.credentialKey());
    QSignalSpy changed(&m(), &AppModel::credentialsChanged);

    m().start();
    // Just after start the keyring has not answered, so whether a credential exists is still
    // unknown, and the account is not yet checked.
    EXPECT_EQ(m().hasCredential(signedIn), std::nullopt) << "the main thread did not wait for the keyring";
    EXPECT_FALSE(monitor.calls.contains("check " + signedIn.sourceKey()));
    // Both accounts are checked once the keyring answers.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return monitor.calls.filter("check").size() == 2; }))
        << monitor.calls.join(", ").toStdString();
    EXPECT_EQ(m().hasCredential(signedIn), true);
    EXPECT_EQ(m().hasCredential(without), false);
    EXPECT_EQ(m().usesGoogle(signedIn), false);
    EXPECT_TRUE(monitor.calls.contains("check " + signedIn.sourceKey()));
    EXPECT_TRUE(monitor.calls.contains("check " + without.sourceKey()));
    EXPECT_GT(changed.count(), 0);

    MailAccount google = without;
    google.googleSignIn = true;
    // settle waits for the write. The model's answers then reflect it at once, without asking the
    // keyring again.
    TestSupport::settle(m().setGoogleToken(google, "refresh token"));
    EXPECT_EQ(m().usesGoogle(google), true);
    EXPECT_EQ(m().hasCredential(google), true);
    EXPECT_EQ(Secrets::readBlocking(google.credentialKey() + MailAccount::googleSuffix), "refresh token");
    TestSupport::settle(m().setPassword(without, "new password"));
    EXPECT_EQ(m().hasPassword(without), true);
    EXPECT_EQ(Secrets::readBlocking(without.credentialKey()), "new password");

    TestSupport::settle(m().removeGoogleToken(google));
    TestSupport::settle(m().removePassword(without));
    EXPECT_EQ(m().hasCredential(google), false);
    EXPECT_EQ(Secrets::readBlocking(without.credentialKey()), std::nullopt);
    // Removing the account deletes its password, and the model then reports none.
    TestSupport::settle(m().remove(signedIn));
    EXPECT_EQ(m().hasPassword(signedIn), false);
    EXPECT_EQ(Secrets::readBlocking(signedIn.credentialKey()), std::nullopt);
}

// The real keyring of the test environment.
TEST_F(ModelFixture, RemoveDeletesTheAccountsSecrets)
{
    MailAccount withToken = MailAccount::guess("Token@Example.org");
    withToken.googleSignIn = true;
    const MailAccount plain = MailAccount::guess("plain@example.org");
    // The address is mixed-case, and the credential key derived from it is what the later reads
    // use.
    m().save(withToken);
    m().save(plain);
    Secrets::setBlocking("app password", withToken.credentialKey());
    Secrets::setBlocking("refresh token", withToken.credentialKey() + MailAccount::googleSuffix);
    Secrets::setBlocking("other password", plain.credentialKey());

    TestSupport::settle(m().remove(withToken));
    EXPECT_EQ(Secrets::readBlocking(withToken.credentialKey()), std::nullopt);
    EXPECT_EQ(Secrets::readBlocking(withToken.credentialKey() + MailAccount::googleSuffix), std::nullopt);
    EXPECT_EQ(m().accounts(), std::vector<MailAccount>{plain});

    // Removing an account that never had a token still succeeds, and the stored list ends empty.
    TestSupport::settle(m().remove(plain)); // never had a Google token
    EXPECT_EQ(Secrets::readBlocking(plain.credentialKey()), std::nullopt);
    EXPECT_TRUE(m().accounts().empty());
    EXPECT_TRUE(MailAccount::load(defaults).empty());
}

// The real keyring: Remove goes by the stored account, and keeps what another account still uses.
TEST_F(ModelFixture, RemoveDeletesOnlyTheStoredAccountsOwnSecrets)
{
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const MailAccount stored = MailAccount::guess("stored-" + unique + "@example.org");
    // The twin differs from stored only in letter case, so both accounts share one credential key.
    MailAccount twin = MailAccount::guess("Stored-" + unique + "@Example.org");
    twin.label = "Twin";
    m().save(stored);
    m().save(twin);
    Secrets::setBlocking("shared password", stored.credentialKey());
    Secrets::setBlocking("shared token", stored.credentialKey() + MailAccount::googleSuffix);

    // Removing the twin keeps the shared items because stored still uses the same key.
    TestSupport::settle(m().remove(twin));
    EXPECT_EQ(Secrets::readBlocking(stored.credentialKey()), "shared password");
    EXPECT_EQ(Secrets::readBlocking(stored.credentialKey() + MailAccount::googleSuffix), "shared token");
    EXPECT_EQ(m().accounts(), std::vector<MailAccount>{stored});

    // An editor's copy with another user still removes the stored account's items.
    MailAccount edited = stored;
    edited.user = "someone-" + unique + "@example.org";
    Secrets::setBlocking("other password", edited.credentialKey());
    TestSupport::settle(m().remove(edited));
    EXPECT_EQ(Secrets::readBlocking(stored.credentialKey()), std::nullopt);
    EXPECT_EQ(Secrets::readBlocking(stored.credentialKey() + MailAccount::googleSuffix), std::nullopt);
    EXPECT_EQ(Secrets::readBlocking(edited.credentialKey()), "other password");
    EXPECT_TRUE(m().accounts().empty());
    // The real keyring keeps items across runs, so this test deletes the item it wrote itself.
    Secrets::removeBlocking(edited.credentialKey());
}

TEST_F(ModelFixture, SaveVaultClearsACopyOfThePreviousVault)
{
    saved = {login("a")};
    // While locked, saving the vault throws and the stored vault stays as it was.
    EXPECT_THROW(TestSupport::settle(m().saveVault({login("b")})), VaultSession::Failure) << "locked";
    EXPECT_EQ(saved.size(), 1u);

    unlock();
    m().copy(m().vaultItems().at(0), clock.now());
    ASSERT_FALSE(clipboard.text.isEmpty());
    // The fixture makes the next vault write fail with this error.
    writeError = std::make_exception_ptr(Secrets::Failure(Secrets::Code::notAvailable));
    EXPECT_THROW(TestSupport::settle(m().saveVault({login("b")})), Secrets::Failure);
    // After the failed write the clipboard copy and the loaded vault are both kept.
    EXPECT_FALSE(clipboard.text.isEmpty()) << "a failed save changes nothing";
    EXPECT_EQ(m().vault(), VaultSession::Codes{login("a")});

    writeError = nullptr;
    // A successful save clears the clipboard copy made from the vault it replaced.
    TestSupport::settle(m().saveVault({login("b")}));
    EXPECT_TRUE(clipboard.text.isEmpty());
    EXPECT_EQ(m().vault(), VaultSession::Codes{login("b")});
}

TEST_F(ModelFixture, RemoveVaultUnlocksErasesAndLocks)
{
    saved = {login("a")};
    set(Prefs::Key::vaultImportedAt, kStart);
    // Removing the vault first prompts for an unlock. After the answer it erases the vault, drops
    // the import time, locks the session, and reports that no vault remains.
    Finished& removed = run(m().removeVault());
    ASSERT_EQ(prompts.size(), 1u) << "asks first";
    prompt().answer();
    ASSERT_TRUE(removed.done);
    EXPECT_EQ(removed.error, "");
    EXPECT_TRUE(saved.empty());
    EXPECT_FALSE(defaults.contains(Prefs::Key::vaultImportedAt));
    EXPECT_FALSE(session->isUnlocked());
    EXPECT_FALSE(m().hasVault());
}

TEST_F(ModelFixture, RemoveVaultPassesFailuresOn)
{
    saved = {login("a")};
    Finished& refused = run(m().removeVault());
    // A refused unlock passes its message on and erases nothing.
    prompt().answer(std::make_exception_ptr(std::runtime_error("Authentication failed.")));
    EXPECT_EQ(refused.error, "Authentication failed.");
    EXPECT_EQ(saved.size(), 1u);

    // The fixture makes the erase fail. Its Keychain code appears in the message, and the session
    // stays unlocked.
    eraseError = std::make_exception_ptr(Secrets::Failure(Secrets::Code::interactionNotAllowed));
    unlock();
    Finished& failed = run(m().removeVault());
    EXPECT_EQ(failed.error, "The Keychain request failed (-25308).");
    EXPECT_TRUE(session->isUnlocked()) << "a failed erase does not lock";
    EXPECT_EQ(saved.size(), 1u);

    // A lock while the dialog is open: the unlock is cancelled, nothing is erased.
    eraseError = nullptr;
    // Locking first makes the removal ask again. The second lock, while that dialog is open,
    // cancels it, so even a successful answer erases nothing.
    session->lock();
    Finished& overtaken = run(m().removeVault());
    session->lock();
    prompt().answer();
    EXPECT_TRUE(overtaken.done);
    EXPECT_FALSE(overtaken.error.empty());
    EXPECT_EQ(saved.size(), 1u);
}

TEST_F(ModelFixture, OpenSourceGoesWhereTheItemCameFrom)
{
    const auto fromPhone = [] {
        IncomingMessage message = text("a", 10);
        // The phone number's spaces end up percent-encoded in the sms URL below.
        message.senderID = "+1 555 0100";
        return message;
    };
    const struct {
        const char* name;
        IncomingMessage message;
        QStringList calls;
    } cases[] = {
        {"Mail", codeAndLink("m", 10), {"mail"}},
        {"Messages", fromPhone(), {"open sms:+1%20555%200100"}},
        {"Test",
         [] {
             IncomingMessage message = text("t", 10);
             // The "test" source key stands for the built-in test code, which has nowhere to open.
             message.sourceKey = "test";
             return message;
         }(),
         {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        desktop.calls.clear();
        m().openSource(CodeItem(row.message, kCode, std::nullopt));
        EXPECT_EQ(desktop.calls, row.calls);
    }
    desktop.calls.clear();
    saved = {login("a")};
    unlock();
    // A vault item has no source, so opening it makes no desktop call.
    m().openSource(m().vaultItems().at(0));
    EXPECT_TRUE(desktop.calls.isEmpty());
}

} // namespace
} // namespace ModelTest
