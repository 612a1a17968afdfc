// The mail watcher's loop over connections it is handed: the order of its reports, what it asks the
// server for on a first scan and in later cycles, the back-off between attempts, the texts of its
// failures, falling back to polling, and that a stop request ends it anywhere without a further
// report. Time is a manual clock and waits are recorded, so nothing here sleeps.

#include "Mail/MailWatcher.h"
#include "Mail/GoogleOAuth.h"
#include "Values/Defaults.h"
#include "Values/Prefs.h"
#include "Values/SourceTexts.h"
#include "System/Secrets.h"

#include "Async.h"
#include "CaseNames.h"
#include "FakeMailbox.h"
#include "ManualClock.h"
#include "PostedEvents.h"
#include "SourceRecorder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <numeric>

namespace {

using namespace std::chrono_literals;
using TestSupport::PrintTo;
using TestSupport::spinUntil;
using Plan = FakeMailbox::Plan;
using Delivered = SourceRecorder::Delivered;

std::exception_ptr refused(const QString& reply, const QString& command = {})
{
    return std::make_exception_ptr(IMAPError::rejected(reply, command));
}

std::exception_ptr networkFailure(const QString& message = QStringLiteral("Connection refused"))
{
    return std::make_exception_ptr(IMAPError::network(message));
}

const QString kRefusedSignIn = QStringLiteral("C1 NO [AUTHENTICATIONFAILED] Authentication failed.");

QCoro::Task<void> passed()
{
    co_return;
}

// The UIDs from `first` to `last`, as the log writes a fetch.
QString fetchOf(qint64 first, qint64 last)
{
    QStringList uids;
    for (qint64 uid = first; uid <= last; ++uid) {
        uids << QString::number(uid);
    }
    return QStringLiteral("fetch ") + uids.join(u',');
}

class MailWatcherTest : public testing::Test {
protected:
    // Registers the defaults before any test reads them, then puts three mails an hour old in the
    // mailbox; the tests expect them as UIDs 1 to 3, delivered as 7:1 to 7:3.
    void SetUp() override
    {
        Prefs::registerDefaults(store);
        account.id = QUuid("{6f1d2c3b-4a59-4e8d-9c7b-1a2b3c4d5e6f}");
        account.label = "Work";
        account.host = "imap.example.org";
        account.user = "tester@example.org";
        mailbox.add(3, clock.now().addSecs(-3600));
    }

    void TearDown() override
    {
        // Only a run still going is stopped here; waiting for it to return keeps the task from
        // being destroyed mid-run when a test ends early or fails.
        if (task && !task->isReady()) {
            stop.cancel();
            spinUntil([&] { return task->isReady(); }, 5s);
        }
    }

    // Waits are recorded and pass at once, moving the clock on; after `stopAfter` of them the run
    // is asked to stop.
    MailWatcher::Options options()
    {
        MailWatcher::Options options;
        options.connection = mailbox.factory();
        options.now = clock.function();
        options.defaults = &store;
        // The token is ignored because the wait never blocks; the clock moves on by the wait in
        // milliseconds, so a wait of 5 moves it 5000 ms, and the stop request fires inside the
        // wait that brings the count to stopAfter.
        options.sleep = [this](double seconds, CancelToken) {
            waits.push_back(seconds);
            clock.advance(qint64(seconds * 1000));
            if (waits.size() >= stopAfter) {
                stop.cancel();
            }
            return passed();
        };
        return options;
    }

    void start(MailWatcher::Options with)
    {
        // The task is kept in an optional so finish and TearDown can ask whether it has returned.
        task.emplace(MailWatcher::watch(account, recorder.callbacks(), stop, std::move(with)));
    }
    void start() { start(options()); }

    // Asks the run to stop and waits until it has returned.
    void finish()
    {
        stop.cancel();
        ASSERT_TRUE(spinUntil([&] { return task->isReady(); }, 5s)) << "the watch did not return";
    }

    void waitUntilIdling()
    {
        ASSERT_TRUE(spinUntil([&] { return mailbox.idling(); }, 5s)) << mailbox.log.join('\n').toStdString();
    }

    // The log of the connection made last.
    QStringList lastConnectionLog() const
    {
        // For a log of open, ..., close, open, search UID 4:*, idle 540 this yields the part from
        // the second open on; with no open at all it yields an empty list.
        const qsizetype open = mailbox.log.lastIndexOf("open");
        return open < 0 ? QStringList() : mailbox.log.mid(open);
    }

    std::vector<SourceStatus> failures() const
    {
        std::vector<SourceStatus> result;
        for (const SourceStatus& status : recorder.statuses()) {
            if (status.kind() == SourceStatus::Case::failed) {
                result.push_back(status);
            }
        }
        return result;
    }

    QTemporaryDir dir;
    // Declared after dir on purpose: members are built in declaration order, so the temporary
    // directory exists before the store's file path is taken from it.
    Defaults store{dir.filePath("prefs.json")};
    MailAccount account;
    FakeMailbox mailbox;
    ManualClock clock;
    SourceRecorder recorder;
    std::vector<double> waits;
    // The largest value means the recorded waits never stop the run on their own; tests that must
    // end after n waits set it to n.
    std::size_t stopAfter = std::numeric_limits<std::size_t>::max();
    CancelToken stop;
    std::optional<QCoro::Task<void>> task;
};

TEST_F(MailWatcherTest, ReportsAFirstConnectionInOrder)
{
    const QDateTime begun = clock.now();
    start();
    waitUntilIdling();
    // Before any connection the retry time is cleared; the first scan reports a completed check,
    // the newest mail's time, then each mail in UID order, and only then goes live.
    const std::vector<SourceRecorder::Report> expected = {
        SourceEvent::retry(std::nullopt),
        SourceStatus::connecting(),
        SourceEvent::checked(begun),
        SourceEvent::message(begun.addSecs(-3600)),
        Delivered{"7:1"},
        Delivered{"7:2"},
        Delivered{"7:3"},
        SourceStatus::live(),
        SourceEvent::checked(begun), // the first cycle finds nothing new: still a completed read
    };
    EXPECT_EQ(recorder.reports, expected);
    // The first scan searches by date, seven days back by default, fetches all three, then
    // continues from UID 4 and idles.
    EXPECT_EQ(mailbox.log, QStringList({"open", "search SINCE " + MailWatcher::imapDay(begun.addDays(-7)),
                                        fetchOf(1, 3), "search UID 4:*", "idle 540"}));

    // New mail ends the IDLE; the next cycle fetches only it.
    clock.advance(60'000);
    // The clock is moved on first, so the new mail and the next checked report both carry a time
    // distinct from the first cycle's.
    mailbox.add(1, clock.now());
    ASSERT_TRUE(spinUntil([&] { return recorder.messages.size() == 4; }));
    waitUntilIdling();
    const std::vector<SourceRecorder::Report> next(recorder.reports.begin() + long(expected.size()),
                                                   recorder.reports.end());
    EXPECT_EQ(next,
              (std::vector<SourceRecorder::Report>{SourceEvent::checked(clock.now()),
                                                   SourceEvent::message(clock.now()), Delivered{"7:4"}}));
    // The first five entries belong to the first connection's opening; the next cycle searches
    // from 4 again and fetches only the new UID.
    EXPECT_EQ(mailbox.log.mid(5), QStringList({"search UID 4:*", "fetch 4", "idle 540"}));
    EXPECT_EQ(recorder.messages.back().sourceKey, account.sourceKey());

    const std::size_t before = recorder.reports.size();
    finish();
    // The counts are taken before finish, so any report made while stopping would show up as a
    // difference.
    EXPECT_EQ(recorder.reports.size(), before) << "a stopped watch reports nothing more";
    EXPECT_EQ(mailbox.log.last(), "close");
    // Every report reached the recorder on the main thread.
    EXPECT_FALSE(recorder.offMainThread);
}

// What the first scan asks for and hands over, and where the next cycle starts.
struct FirstScanCase {
    const char* name;
    int mails;
    std::optional<qint64> uidNext; // announced by the server; absent: not announced at all
    QStringList fetches;           // of the first scan
    QString nextSearch;
};

// Runs the fixture once per FirstScanCase row.
class MailWatcherFirstScan : public MailWatcherTest, public testing::WithParamInterface<FirstScanCase> {};

TEST_P(MailWatcherFirstScan, HandsOverTheNewestAndContinuesAfterAll)
{
    const FirstScanCase& row = GetParam();
    mailbox.mails.clear();
    // Replaces the default three mails with the row's count, all a minute old, so they fall inside
    // the seven-day window.
    mailbox.add(row.mails, clock.now().addSecs(-60));
    mailbox.announcesUidNext = row.uidNext.has_value();
    mailbox.uidNext = row.uidNext;
    start();
    waitUntilIdling();

    QStringList expected{"open", "search SINCE " + MailWatcher::imapDay(clock.now().addDays(-7))};
    expected << row.fetches << row.nextSearch << "idle 540";
    EXPECT_EQ(mailbox.log, expected);
    // With 75 mails and a row that expects fetch 16 to 75, the handed-over count is the newest
    // sixty; fewer mails are all handed over.
    const int handedOver = std::min(row.mails, MailWatcher::catchUpLimit);
    ASSERT_EQ(recorder.messages.size(), std::size_t(handedOver));
    if (handedOver > 0) {
        // The first delivered ID is the oldest kept one: 75 − 60 + 1 = 16 for the first row, 1
        // when every mail is kept.
        EXPECT_EQ(recorder.messages.front().messageID,
                  QStringLiteral("7:%1").arg(row.mails - handedOver + 1));
        EXPECT_EQ(recorder.messages.back().messageID, QStringLiteral("7:%1").arg(row.mails));
    }
}

// The next search starts at the higher of the announced UIDNEXT and the highest UID plus one: 10
// beats 4, 6 beats 3, and an empty mailbox without UIDNEXT starts at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailWatcherFirstScan,
    testing::Values(
        FirstScanCase{"SeventyFiveKeepsTheNewestSixty", 75, 76, {fetchOf(16, 75)}, "search UID 76:*"},
        FirstScanCase{"UidNextAboveTheHighest", 3, 10, {fetchOf(1, 3)}, "search UID 10:*"},
        FirstScanCase{"UidNextBelowTheHighest", 5, 3, {fetchOf(1, 5)}, "search UID 6:*"},
        FirstScanCase{"EmptyWithoutUidNext", 0, std::nullopt, {}, "search UID 1:*"}),
    TestSupport::CaseName());

struct HistoryCase {
    const char* name;
    std::optional<qint64> stored; // "historyDays"; absent: the registered default
    int daysBack;
};

class MailWatcherHistory : public MailWatcherTest, public testing::WithParamInterface<HistoryCase> {};

TEST_P(MailWatcherHistory, TheFirstScanLooksBackAtLeastOneDay)
{
    const HistoryCase& row = GetParam();
    if (row.stored) {
        store.set(Prefs::Key::historyDays, *row.stored);
    }
    start();
    waitUntilIdling();
    // value(1) is the entry after open; it yields an empty string rather than failing when the log
    // is shorter.
    EXPECT_EQ(mailbox.log.value(1),
              "search SINCE " + MailWatcher::imapDay(clock.now().addDays(-row.daysBack)));
}

// Zero and negative settings are raised to one day; larger ones are used as they are.
INSTANTIATE_TEST_SUITE_P(Cases, MailWatcherHistory,
                         testing::Values(HistoryCase{"Default", std::nullopt, 7}, HistoryCase{"Zero", 0, 1},
                                         HistoryCase{"Negative", -3, 1}, HistoryCase{"One", 1, 1},
                                         HistoryCase{"Thirty", 30, 30}),
                         TestSupport::CaseName());

TEST_F(MailWatcherTest, ACycleFetchesTheNewestFifteenAndMovesPastAll)
{
    start();
    waitUntilIdling();
    mailbox.add(20, clock.now()); // UIDs 4 to 23
    // Three from the first scan plus the newest fifteen of the twenty new ones.
    ASSERT_TRUE(spinUntil([&] { return recorder.messages.size() == 3 + 15; }));
    waitUntilIdling();
    // 23 − 15 + 1 = 9, so UIDs 4 to 8 are skipped, yet the next search still starts after 23.
    EXPECT_EQ(mailbox.log.mid(5), QStringList({"search UID 4:*", fetchOf(9, 23), "idle 540"}));
    EXPECT_EQ(recorder.messages.back().messageID, "7:23");

    mailbox.add(1, clock.now());
    ASSERT_TRUE(spinUntil([&] { return recorder.messages.size() == 3 + 16; }));
    // Entries 5 to 7 are the second cycle's search, fetch and idle, so the third cycle starts at
    // index 8 and searches from 24.
    EXPECT_EQ(mailbox.log.mid(8, 2), QStringList({"search UID 24:*", "fetch 24"}));
}

// How a reconnect continues after the first connection failed: from the last handled mail, or with
// a whole new first scan when the first one never finished.
struct ReconnectCase {
    const char* name;
    QString failAt; // the call of the first connection that fails
    bool scansAgain;
};

class MailWatcherReconnect : public MailWatcherTest, public testing::WithParamInterface<ReconnectCase> {};

TEST_P(MailWatcherReconnect, ContinuesAfterTheLastHandledMail)
{
    const ReconnectCase& row = GetParam();
    // The plan makes the named call of the first connection fail with a network error.
    mailbox.plans.push_back({row.failAt, networkFailure()});
    start();
    ASSERT_TRUE(spinUntil([&] { return mailbox.connections == 2 && mailbox.idling(); }))
        << mailbox.log.join('\n').toStdString();

    QStringList expected{"open"};
    if (row.scansAgain) {
        expected << "search SINCE " + MailWatcher::imapDay(clock.now().addDays(-7)) << fetchOf(1, 3);
    }
    expected << "search UID 4:*"
             << "idle 540";
    EXPECT_EQ(lastConnectionLog(), expected);
    // The mails handed over before the failure are not delivered again by the second connection.
    EXPECT_EQ(recorder.messageIDs(), QStringList({"7:1", "7:2", "7:3"})) << "each mail once";

    // Without a first scan the second connection is live right after signing in.
    const auto& reports = recorder.reports;
    // Searching from the end finds the second connection's connecting report; the assertion keeps
    // connecting − 1, the report that follows it, in range.
    const auto connecting =
        std::find(reports.rbegin(), reports.rend(), SourceRecorder::Report(SourceStatus::connecting()));
    ASSERT_NE(connecting, reports.rbegin());
    EXPECT_EQ(*(connecting - 1) == SourceRecorder::Report(SourceStatus::live()), !row.scansAgain);
}

// A failure while idling keeps the position from the completed scan; a failure during the first
// fetch leaves no position, so the scan is repeated.
INSTANTIATE_TEST_SUITE_P(Cases, MailWatcherReconnect,
                         testing::Values(ReconnectCase{"FailureWhileLiveKeepsThePosition", "idle", false},
                                         ReconnectCase{"FailedFirstScanScansAgain", "fetch", true}),
                         TestSupport::CaseName());

TEST_F(MailWatcherTest, ANewUidValidityScansTheWindowAgain)
{
    start();
    waitUntilIdling();
    // The mailbox is replaced behind the watcher's back (UIDs start over), then the server drops
    // the connection.
    mailbox.validity = 8;
    mailbox.mails.clear();
    mailbox.mails.emplace(1, FakeMailbox::mail(1, clock.now()));
    mailbox.mails.emplace(2, FakeMailbox::mail(2, clock.now()));
    mailbox.drop();
    ASSERT_TRUE(spinUntil([&] { return mailbox.connections == 2 && mailbox.idling(); }));

    EXPECT_EQ(lastConnectionLog(),
              QStringList({"open", "search SINCE " + MailWatcher::imapDay(clock.now().addDays(-7)),
                           fetchOf(1, 2), "search UID 3:*", "idle 540"}));
    // The dropped connection counts as one failure with the closed-connection text and one
    // back-off wait of five seconds.
    EXPECT_EQ(failures(), std::vector<SourceStatus>{SourceStatus::failed("Connection closed")});
    EXPECT_EQ(waits, std::vector<double>{5});
}

// The back-off between attempts: each row fails the connections as planned (one plan per
// connection) and lists the waits that follow.
struct BackOffCase {
    const char* name;
    std::vector<Plan> plans;
    std::vector<double> waits;
};

class MailWatcherBackOff : public MailWatcherTest, public testing::WithParamInterface<BackOffCase> {};

TEST_P(MailWatcherBackOff, WaitsAsPlanned)
{
    const BackOffCase& row = GetParam();
    mailbox.plans.assign(row.plans.begin(), row.plans.end());
    // The run is stopped in its last planned wait, so the table lists every wait the run makes.
    stopAfter = row.waits.size();
    const QDateTime begun = clock.now();
    start();
    ASSERT_TRUE(spinUntil([&] { return task->isReady(); }));

    EXPECT_EQ(waits, row.waits);
    // Every failure publishes its retry time; every attempt first clears it.
    std::vector<std::optional<QDateTime>> expected;
    QDateTime at = begun;
    for (const double wait : row.waits) {
        expected.push_back(std::nullopt);
        expected.push_back(at.addMSecs(qint64(wait * 1000)));
        at = at.addMSecs(qint64(wait * 1000));
    }
    std::vector<std::optional<QDateTime>> retries;
    for (const SourceEvent& event : recorder.events()) {
        if (event.kind() == SourceEvent::Case::retry) {
            retries.push_back(event.time());
        }
    }
    EXPECT_EQ(retries, expected);
    // Each wait follows exactly one failed status.
    EXPECT_EQ(failures().size(), row.waits.size());
}

// A plan that makes the connection fail at open, with a network error unless another failure is
// given.
Plan failingOpen(std::exception_ptr failure = networkFailure())
{
    return {"open", std::move(failure)};
}

// Waits double from 5 and stop at 120; an attempt that gets past its first scan starts over at 5,
// a failure inside the first scan does not; a refused sign-in waits 300 while the doubling goes on
// beneath it, so the next wait is 20.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailWatcherBackOff,
    testing::Values(
        BackOffCase{
            "DoublesUpToTwoMinutes", std::vector<Plan>(8, failingOpen()), {5, 10, 20, 40, 80, 120, 120, 120}},
        BackOffCase{"AnAttemptThatGetsThroughStartsOver",
                    {failingOpen(), failingOpen(), {"search UID", networkFailure()}, failingOpen()},
                    {5, 10, 5, 10}},
        BackOffCase{"AFailedFirstScanDoesNotStartOver",
                    {failingOpen(), {"fetch", networkFailure()}, failingOpen()},
                    {5, 10, 20}},
        BackOffCase{"ARefusedSignInWaitsFiveMinutesAndStillDoubles",
                    {failingOpen(), failingOpen(refused(kRefusedSignIn)), failingOpen()},
                    {5, 300, 20}}),
    TestSupport::CaseName());

// The status text of a failure, and its wait. The Google rows read the test keyring.
struct FailureCase {
    const char* name;
    std::optional<bool> googleSignIn;
    bool storedToken;
    std::exception_ptr failure;
    QString text;
    double wait;
};

class MailWatcherFailure : public MailWatcherTest, public testing::WithParamInterface<FailureCase> {
protected:
    // Removes the Google token stored for the account so a row's token never leaks into a later
    // row, before the base TearDown stops the run.
    void TearDown() override
    {
        Secrets::removeBlocking(account.credentialKey() + MailAccount::googleSuffix);
        MailWatcherTest::TearDown();
    }
};

TEST_P(MailWatcherFailure, BecomesAFailedStatusWithItsText)
{
    const FailureCase& row = GetParam();
    account.googleSignIn = row.googleSignIn;
    if (row.storedToken) {
        // Stores a token under the account's credential key plus the Google suffix, the entry the
        // watcher is expected to find.
        Secrets::setBlocking("refresh-token", account.credentialKey() + MailAccount::googleSuffix);
    }
    mailbox.plans.push_back(failingOpen(row.failure));
    // Stopping in the first wait leaves exactly one failure and one wait to compare.
    stopAfter = 1;
    start();
    ASSERT_TRUE(spinUntil([&] { return task->isReady(); }));
    EXPECT_EQ(failures(), std::vector<SourceStatus>{SourceStatus::failed(row.text)});
    EXPECT_EQ(waits, std::vector<double>{row.wait});
}

// The Google expiry text only appears when Google sign-in is switched on and a token is stored;
// authentication refusals and refused tokens wait 300 seconds, other refusals show the server's
// words after the tag and wait 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailWatcherFailure,
    testing::Values(
        FailureCase{"RefusedAppPassword", std::nullopt, false, refused(kRefusedSignIn),
                    SourceTexts::signInFailed(), 300},
        FailureCase{"RefusedGoogleSignInWithItsToken", true, true, refused(kRefusedSignIn),
                    SourceTexts::googleSignInExpired(), 300},
        FailureCase{"RefusedGoogleAccountWithoutToken", true, false, refused(kRefusedSignIn),
                    SourceTexts::signInFailed(), 300},
        FailureCase{"RefusedWithALeftOverToken", std::nullopt, true, refused(kRefusedSignIn),
                    SourceTexts::signInFailed(), 300},
        FailureCase{"RefusedWithGoogleSwitchedOff", false, true, refused(kRefusedSignIn),
                    SourceTexts::signInFailed(), 300},
        FailureCase{"GoogleRefusedTheRefreshToken", true, true,
                    std::make_exception_ptr(GoogleOAuth::Failure::token("invalid_grant")),
                    SourceTexts::googleSignInExpired(), 300},
        FailureCase{"NoSecretAtAll", std::nullopt, false,
                    std::make_exception_ptr(GoogleOAuth::Failure::token("no password")),
                    SourceTexts::signInFailed(), 300},
        FailureCase{
            "TokenEndpointUnreachable", true, true,
            std::make_exception_ptr(GoogleOAuth::NetworkFailure("Host oauth2.googleapis.com not found")),
            "Host oauth2.googleapis.com not found", 5},
        FailureCase{"AnotherRefusalShowsTheServersWords", std::nullopt, false,
                    refused("C1 NO [UNAVAILABLE] Try again later"), "[UNAVAILABLE] Try again later", 5},
        // A bare NO to the sign-in is a refused password; a code that says the refusal is passing or
        // not about the password, a BAD, or a NO to a later command, is not.
        FailureCase{"BareNoToLogin", std::nullopt, false, refused("C1 no Login failed.", "LOGIN"),
                    SourceTexts::signInFailed(), 300},
        // A response code that says more than a wrong password: the server's words follow ours.
        FailureCase{"ExpiredPasswordToLogin", std::nullopt, false,
                    refused("C1 NO [EXPIRED] Password expired", "LOGIN"),
                    SourceTexts::signInFailed() + ": Password expired", 300},
        FailureCase{"AlertToAuthenticateWithItsToken", true, true,
                    refused("C1 NO [ALERT] Please log in via your web browser", "AUTHENTICATE"),
                    SourceTexts::googleSignInExpired() + ": Please log in via your web browser", 300},
        FailureCase{"BareNoToAuthenticateWithItsToken", true, true,
                    refused("C1 NO Invalid credentials", "AUTHENTICATE"), SourceTexts::googleSignInExpired(),
                    300},
        FailureCase{"InUse", std::nullopt, false, refused("C1 NO [INUSE] Mailbox in use", "LOGIN"),
                    "[INUSE] Mailbox in use", 5},
        FailureCase{"ServerBug", std::nullopt, false, refused("C1 NO [SERVERBUG] Database error", "LOGIN"),
                    "[SERVERBUG] Database error", 5},
        FailureCase{"Limit", std::nullopt, false, refused("C1 NO [LIMIT] Too many sessions", "AUTHENTICATE"),
                    "[LIMIT] Too many sessions", 5},
        FailureCase{"ContactAdmin", std::nullopt, false,
                    refused("C1 NO [CONTACTADMIN] Account disabled", "LOGIN"), "[CONTACTADMIN] Account disabled",
                    5},
        FailureCase{"PrivacyRequired", std::nullopt, false,
                    refused("C1 NO [PRIVACYREQUIRED] Use TLS", "LOGIN"), "[PRIVACYREQUIRED] Use TLS", 5},
        FailureCase{"BadToLogin", std::nullopt, false, refused("C1 BAD Invalid arguments", "LOGIN"),
                    "Invalid arguments", 5},
        FailureCase{"NoToExamine", std::nullopt, false, refused("C3 NO Mailbox doesn't exist", "EXAMINE"),
                    "Mailbox doesn't exist", 5},
        FailureCase{"NoToFetch", std::nullopt, false, refused("C9 NO Message expunged", "UID FETCH"),
                    "Message expunged", 5},
        FailureCase{"AuthenticationFailedToALaterCommand", std::nullopt, false,
                    refused("C3 NO [AUTHENTICATIONFAILED] Session expired", "EXAMINE"),
                    SourceTexts::signInFailed(), 300},
        FailureCase{"StoppedResponding", std::nullopt, false, std::make_exception_ptr(IMAPError::timeout()),
                    "Server stopped responding", 5},
        FailureCase{"ClosedByTheServer", std::nullopt, false, std::make_exception_ptr(IMAPError::closed()),
                    "Connection closed", 5},
        FailureCase{"ClosedByTheServerWithItsReason", std::nullopt, false,
                    std::make_exception_ptr(IMAPError::closed("Server shutting down")),
                    "Connection closed: Server shutting down", 5},
        FailureCase{"NetworkWithTheSystemsMessage", std::nullopt, false, networkFailure("Host not found"),
                    "Host not found", 5}),
    TestSupport::CaseName());

TEST_F(MailWatcherTest, AServerThatRefusesIdleIsPolledFromThenOn)
{
    mailbox.refusesIdle = true;
    // IDLE is refused and the first NOOP fails, so the first connection must fall back to polling
    // and then reconnect.
    mailbox.plans.push_back({"command NOOP", networkFailure()});
    stopAfter = 4;
    start();
    ASSERT_TRUE(spinUntil([&] { return task->isReady(); }));

    EXPECT_EQ(
        mailbox.log.mid(0, 7),
        QStringList({"open", "search SINCE " + MailWatcher::imapDay(clock.now().addSecs(-25).addDays(-7)),
                     fetchOf(1, 3), "search UID 4:*", "idle 540", "command NOOP 30", "close"}));
    // The next connection polls without trying IDLE again.
    EXPECT_EQ(lastConnectionLog(),
              QStringList({"open", "search UID 4:*", "command NOOP 30", "search UID 4:*", "close"}));
    // Four recorded waits, and the run is stopped in the fourth; the five is the back-off after
    // the failed NOOP.
    EXPECT_EQ(waits, (std::vector<double>{20, 5, 20, 20}));
    // The refusal itself is no failure: only the planned one shows.
    EXPECT_EQ(failures(), std::vector<SourceStatus>{SourceStatus::failed("Connection refused")});
}

TEST_F(MailWatcherTest, AServerWithoutIdleIsPolled)
{
    // Advertises no IDLE, so the watcher polls from the first connection on.
    mailbox.capabilities = {"IMAP4REV1"};
    stopAfter = 2;
    start();
    ASSERT_TRUE(spinUntil([&] { return task->isReady(); }));
    // After open, the date search and the fetch, the connection alternates searches from 4 with
    // NOOPs until the stop closes it.
    EXPECT_EQ(mailbox.log.mid(3),
              QStringList({"search UID 4:*", "command NOOP 30", "search UID 4:*", "close"}));
    EXPECT_EQ(waits, (std::vector<double>{20, 20}));
}

// A stop request ends the run wherever it waits, at once and without a further report.
struct StopCase {
    const char* name;
    std::vector<Plan> plans;
    bool withIdle;
    bool realWaits;    // the waits are real timers: a stop must cut them short
    QString waitingAt; // the last call logged while it waits (empty: in IDLE)
    bool connected;    // a connection is open while it waits
};

class MailWatcherStop : public MailWatcherTest, public testing::WithParamInterface<StopCase> {};

TEST_P(MailWatcherStop, EndsTheRunWithoutAnotherReport)
{
    const StopCase& row = GetParam();
    mailbox.plans.assign(row.plans.begin(), row.plans.end());
    if (!row.withIdle) {
        mailbox.capabilities = {"IMAP4REV1"};
    }
    MailWatcher::Options with = options();
    if (row.realWaits) {
        // The real sleep with an hour's retry delay can only end within finish's five seconds if
        // the stop cuts it short.
        with.sleep = MailWatcher::sleep;
        with.retryDelay = 3600;
    }
    start(std::move(with));
    // An empty waitingAt means the run waits in IDLE; otherwise the last logged call must match,
    // and value yields an empty string on an empty log.
    ASSERT_TRUE(spinUntil([&] {
        return row.waitingAt.isEmpty() ? mailbox.idling()
                                       : mailbox.log.value(mailbox.log.size() - 1) == row.waitingAt;
    }));
    // Let anything that would follow at once (a resumption from the event loop) happen before looking.
    ASSERT_TRUE(TestSupport::zeroTimersAndPostedEventsRun());
    // Taken after the event loop has run, so anything that follows later comes from the stop
    // itself.
    const std::size_t reports = recorder.reports.size();
    const qsizetype calls = mailbox.log.size();

    finish();
    EXPECT_EQ(recorder.reports.size(), reports);
    // An open connection is closed and nothing else is asked of the server; during the back-off no
    // connection is open, so the log must not grow.
    if (row.connected) {
        EXPECT_EQ(mailbox.log.mid(calls), QStringList{"close"});
    } else {
        EXPECT_EQ(mailbox.log.size(), calls);
    }
}

// Covers a stop during sign-in, the first fetch, IDLE, a NOOP, the poll wait with real timers and
// the back-off wait with real timers.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailWatcherStop,
    testing::Values(StopCase{"DuringSignIn", {{"open", {}, true}}, true, false, "open", true},
                    StopCase{"DuringTheFirstFetch", {{"fetch", {}, true}}, true, false, fetchOf(1, 3), true},
                    StopCase{"DuringIdle", {}, true, false, {}, true},
                    StopCase{
                        "DuringNoop", {{"command NOOP", {}, true}}, false, false, "command NOOP 30", true},
                    StopCase{"DuringThePollWait", {}, false, true, "search UID 4:*", true},
                    StopCase{"DuringTheBackOff", {failingOpen()}, true, true, "close", false}),
    TestSupport::CaseName());

// The SEARCH date is the local calendar day, in English, day and month with two digits.
struct DayCase {
    const char* name;
    const char* zone;
    QDateTime moment;
    const char* day;
};

// Needs no mailbox or clock, only imapDay, so it stands apart from MailWatcherTest and just keeps
// TZ as it found it.
class MailWatcherDay : public testing::TestWithParam<DayCase> {
protected:
    void SetUp() override
    {
        // Whether TZ was set is kept apart from its value, since an unset variable and an empty
        // one read the same through qgetenv.
        m_saved = qgetenv("TZ");
        m_had = qEnvironmentVariableIsSet("TZ");
    }
    void TearDown() override
    {
        if (m_had) {
            qputenv("TZ", m_saved);
        } else {
            qunsetenv("TZ");
        }
        // The C library caches the zone, so it must reread TZ after it is restored.
        tzset();
    }

private:
    QByteArray m_saved;
    bool m_had = false;
};

TEST_P(MailWatcherDay, IsTheLocalCalendarDay)
{
    const DayCase& row = GetParam();
    qputenv("TZ", row.zone);
    // Makes the row's zone take effect before the day is computed.
    tzset();
    EXPECT_EQ(MailWatcher::imapDay(row.moment), row.day);
}

// 07:30 UTC on 8 December is 23:30 on 7 December in Los Angeles (UTC−8); 15:30 UTC on 6 December
// is 00:30 on 7 December in Tokyo (UTC+9), so both rows give the local day.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailWatcherDay,
    testing::Values(DayCase{"LateEveningInLosAngeles", "America/Los_Angeles",
                            QDateTime(QDate(2026, 12, 8), QTime(7, 30), Qt::UTC), "07-Dec-2026"},
                    DayCase{"EarlyMorningInTokyo", "Asia/Tokyo",
                            QDateTime(QDate(2026, 12, 6), QTime(15, 30), Qt::UTC), "07-Dec-2026"},
                    DayCase{"SingleDigitsArePadded", "UTC",
                            QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC), "05-Mar-2026"},
                    DayCase{"MonthsAreEnglish", "Europe/Berlin",
                            QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC), "01-May-2026"}),
    TestSupport::CaseName());

} // namespace
