// The mail watcher over the real IMAP client against real servers: a private Dovecot for mail that
// arrives, sessions that die or stall, a server that goes away and comes back and refused sign-ins;
// a scripted TLS server for one that announces IDLE and then refuses it.
//
// The watcher's waits run at a hundredth of their length and the client's time limits likewise
// (IDLE is renewed after 5.4 s instead of 540 s); the waits asked for are recorded unscaled.

#include "Mail/GoogleOAuth.h"
#include "Mail/IMAPConnection.h"
#include "Mail/MailWatcher.h"
#include "Values/Defaults.h"
#include "Values/Prefs.h"
#include "Values/SourceTexts.h"
#include "System/Secrets.h"

#include "Async.h"
#include "CaseNames.h"
#include "Dovecot.h"
#include "IMAPTestPolicy.h"
#include "ScriptedIMAPServer.h"
#include "SourceRecorder.h"
#include "TestMail.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <limits>

namespace {

using namespace std::chrono_literals;
using TestSupport::PrintTo;
using TestSupport::spinUntil;
using TestSupport::testMail;

constexpr double kScale = 0.01;

// Statuses without repeats in a row, so a check does not depend on how often a state was passed.
std::vector<SourceStatus> changes(const std::vector<SourceStatus>& statuses)
{
    std::vector<SourceStatus> result;
    for (const SourceStatus& status : statuses) {
        if (result.empty() || !(result.back() == status)) {
            result.push_back(status);
        }
    }
    return result;
}

// A connection with the client's real time limits whose IDLE is renewed at a hundredth of the
// watcher's time, as the watcher's own waits are: for a session given up when the renewal gets no
// answer, where the one limit under test is the one after DONE, and every other limit (the
// handshake, the sign-in, a reconnect's) only bounds a hang, however slowly the server answers.
class RenewedSooner final : public MailConnection {
public:
    explicit RenewedSooner(std::unique_ptr<MailConnection> inner) : m_inner(std::move(inner)) {}
    QSet<QString> capabilities() const override { return m_inner->capabilities(); }
    QCoro::Task<std::vector<IMAPResponse>> openInbox(MailAccount account) override
    {
        return m_inner->openInbox(std::move(account));
    }
    QCoro::Task<std::vector<qint64>> search(QString criteria) override
    {
        return m_inner->search(std::move(criteria));
    }
    QCoro::Task<std::vector<IncomingMessage>> fetch(std::vector<qint64> uids, MailAccount account) override
    {
        return m_inner->fetch(std::move(uids), std::move(account));
    }
    QCoro::Task<std::vector<IMAPResponse>> command(QString text, double timeout) override
    {
        return m_inner->command(std::move(text), timeout);
    }
    QCoro::Task<void> idle(double renewAfter) override { return m_inner->idle(renewAfter * kScale); }
    void close() override { m_inner->close(); }

private:
    std::unique_ptr<MailConnection> m_inner;
};

class MailWatcherIMAPTest : public testing::Test {
protected:
    void SetUp() override
    {
        Prefs::registerDefaults(store);
        account.id = QUuid("{2b7e1516-28ae-4d2a-a6f7-15880914cf4f}");
        account.label = "Test Mail";
        account.user = "tester@example.org";
        // Other test programs sign in to their own servers at 127.0.0.1 with the same user, under the
        // same keyring key, at the same time: this name keeps our credentials apart from theirs.
        account.host = "localhost";
    }

    void TearDown() override
    {
        if (task && !task->isReady()) {
            stop.cancel();
            spinUntil([&] { return task->isReady(); }, 5s);
        }
        Secrets::removeBlocking(account.credentialKey());
        Secrets::removeBlocking(account.credentialKey() + MailAccount::googleSuffix);
        MailAccount::setGoogleSignIn({});
    }

    MailWatcher::Options options(IMAPConnection::Policy policy, quint16 port)
    {
        MailWatcher::Options options;
        options.connection = IMAPTestPolicy::factory(account.host, port, std::move(policy));
        options.defaults = &store;
        options.sleep = [this](double seconds, CancelToken cancel) {
            waits.push_back(seconds);
            if (waits.size() >= stopAfter) {
                stop.cancel();
            }
            return MailWatcher::sleep(seconds * kScale, cancel);
        };
        return options;
    }

    void start(MailWatcher::Options with)
    {
        task.emplace(MailWatcher::watch(account, recorder.callbacks(), stop, std::move(with)));
    }

    // Waits until the watcher has reported `status` `count` times in all.
    bool reached(const SourceStatus& status, std::size_t count = 1,
                 std::chrono::milliseconds deadline = std::chrono::seconds(20))
    {
        return spinUntil(
            [&] {
                const auto statuses = recorder.statuses();
                return std::size_t(std::count(statuses.begin(), statuses.end(), status)) >= count;
            },
            deadline);
    }

    std::size_t liveCount() const
    {
        const auto statuses = recorder.statuses();
        return std::size_t(std::count(statuses.begin(), statuses.end(), SourceStatus::live()));
    }

    QTemporaryDir dir;
    Defaults store{dir.filePath("prefs.json")};
    MailAccount account;
    SourceRecorder recorder;
    std::vector<double> waits;
    std::size_t stopAfter = std::numeric_limits<std::size_t>::max();
    CancelToken stop;
    std::optional<QCoro::Task<void>> task;
};

class MailWatcherDovecotTest : public MailWatcherIMAPTest {
protected:
    Dovecot& server = Dovecot::shared();

    void SetUp() override
    {
        MailWatcherIMAPTest::SetUp();
        server.resume();
        server.clearInbox();
        account.port = server.port();
        Secrets::setBlocking(server.password(), account.credentialKey());
    }

    void TearDown() override
    {
        MailWatcherIMAPTest::TearDown();
        for (const pid_t pid : stoppedSessions) {
            ::kill(pid, SIGCONT);
        }
        server.resume();
        if (stopped) {
            server.restart(); // for the cases after a failed one
        }
    }

    void start(double timeScale = kScale) { MailWatcherIMAPTest::start(options(timeScale)); }

    MailWatcher::Options options(double timeScale)
    {
        return MailWatcherIMAPTest::options(
            IMAPTestPolicy::make(server.caCertificates(), account.host, timeScale), server.port());
    }

    QString validity() const
    {
        // The messages carry "UIDVALIDITY:UID".
        return recorder.messages.empty() ? QString()
                                         : recorder.messages.front().messageID->section(u':', 0, 0);
    }

    std::vector<pid_t> stoppedSessions;
    bool stopped = false;
};

TEST_F(MailWatcherDovecotTest, MailDeliveredWhileIdleArrives)
{
    store.set(Prefs::Key::historyDays, qint64(7));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    server.deliver(testMail("Old", "Your code is 111111.", "<old@service.example>"), now.addDays(-10));
    server.deliver(testMail("Recent", "Your code is 222222.", "<recent@service.example>"),
                   now.addSecs(-3600));
    // No watchdog is under test here: the client keeps its real time limits, so a slow machine's
    // Dovecot (a 0.3 s answer under load) does not read as a server that stopped responding.
    start(1.0);
    ASSERT_TRUE(reached(SourceStatus::live())) << server.log().toStdString();
    // The first scan hands over only what lies inside the history window.
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].subject, "Recent");

    // The mail comes once the watcher waits in IDLE.
    ASSERT_TRUE(spinUntil([&] { return server.idling(); }, 10s)) << server.log().toStdString();
    server.deliver(testMail("Your code", "Your verification code is 482913.", "<new@service.example>"));
    ASSERT_TRUE(spinUntil([&] { return recorder.messages.size() == 2; }, 10s));
    const IncomingMessage& arrived = recorder.messages[1];
    EXPECT_EQ(arrived.subject, "Your code");
    EXPECT_TRUE(arrived.text.contains("482913"));
    EXPECT_EQ(arrived.senderID, "noreply@service.example");
    EXPECT_EQ(arrived.senderName, "Example Service");
    EXPECT_EQ(arrived.sourceKey, account.sourceKey());
    EXPECT_EQ(arrived.sourceLabel, "Test Mail");
    EXPECT_TRUE(arrived.isMail);
    EXPECT_EQ(arrived.messageID, validity() + ":3");
    EXPECT_EQ(server.seenCount(), 0) << "reading marks nothing as read";
    EXPECT_EQ(changes(recorder.statuses()),
              (std::vector<SourceStatus>{SourceStatus::connecting(), SourceStatus::live()}));
    EXPECT_TRUE(waits.empty());
    EXPECT_FALSE(recorder.offMainThread);
}

// The server's end of the session dies (killed) or stops answering (stopped): the watcher reports
// the failure, waits the first back-off and comes back live on a new connection, with the mail
// that arrived meanwhile and nothing twice.
struct SessionCase {
    const char* name;
    int signal;
    QString failure;
};

class MailWatcherSession : public MailWatcherDovecotTest, public testing::WithParamInterface<SessionCase> {};

TEST_P(MailWatcherSession, EndsInAReconnect)
{
    const SessionCase& row = GetParam();
    server.deliver(testMail("Before", "Your code is 333333.", "<before@service.example>"));
    MailWatcher::Options with = options(1.0);
    with.connection = [real = with.connection]() -> std::unique_ptr<MailConnection> {
        return std::make_unique<RenewedSooner>(real());
    };
    MailWatcherIMAPTest::start(std::move(with));
    ASSERT_TRUE(reached(SourceStatus::live())) << server.log().toStdString();
    ASSERT_EQ(recorder.messages.size(), 1u);
    // The session is ended while the watcher waits in it.
    ASSERT_TRUE(spinUntil([&] { return server.idling(); }, 10s)) << server.log().toStdString();

    const std::vector<pid_t> sessions = server.sessionProcesses();
    ASSERT_FALSE(sessions.empty());
    for (const pid_t pid : sessions) {
        ::kill(pid, row.signal);
    }
    if (row.signal == SIGSTOP) {
        stoppedSessions = sessions;
    }
    server.deliver(testMail("During", "Your code is 444444.", "<during@service.example>"));

    // A stopped session is given up when IDLE's renewal (after 540 s, here 5.4 s) gets no answer
    // within the real 30 s.
    ASSERT_TRUE(reached(SourceStatus::live(), 2, 90s)) << server.log().toStdString();
    ASSERT_TRUE(spinUntil([&] { return recorder.messages.size() == 2; }, 10s));
    EXPECT_EQ(recorder.messageIDs(), QStringList({validity() + ":1", validity() + ":2"}));
    EXPECT_EQ(changes(recorder.statuses()),
              (std::vector<SourceStatus>{SourceStatus::connecting(), SourceStatus::live(),
                                         SourceStatus::failed(row.failure), SourceStatus::connecting(),
                                         SourceStatus::live()}));
    EXPECT_EQ(waits, std::vector<double>{5});
}

INSTANTIATE_TEST_SUITE_P(Signals, MailWatcherSession,
                         testing::Values(SessionCase{"Killed", SIGKILL, "Connection closed"},
                                         SessionCase{"Stopped", SIGSTOP, "Operation canceled"}),
                         TestSupport::CaseName());

TEST_F(MailWatcherDovecotTest, APausedServerIsRetriedWithBackOffUntilItAnswers)
{
    server.deliver(testMail("Waiting", "Your code is 555555.", "<waiting@service.example>"));
    server.pause();
    start();
    // Each attempt ends at the 30 s (here 0.3 s) limit of the TLS handshake.
    ASSERT_TRUE(spinUntil([&] { return waits.size() >= 3; }, 20s));
    server.resume();
    ASSERT_TRUE(reached(SourceStatus::live())) << server.log().toStdString();
    EXPECT_EQ(recorder.messages.size(), 1u);
    ASSERT_GE(waits.size(), 3u);
    EXPECT_EQ(std::vector<double>(waits.begin(), waits.begin() + 3), (std::vector<double>{5, 10, 20}));
    const auto statuses = changes(recorder.statuses());
    EXPECT_EQ(statuses.at(1), SourceStatus::failed("Server stopped responding"));
}

TEST_F(MailWatcherDovecotTest, ARestartedServerLosesNothingInsideTheWindow)
{
    server.deliver(testMail("First", "Your code is 666666.", "<first@service.example>"));
    // No watchdog is under test here: the client keeps its real time limits.
    start(1.0);
    ASSERT_TRUE(reached(SourceStatus::live())) << server.log().toStdString();
    ASSERT_EQ(recorder.messages.size(), 1u);

    server.stop();
    stopped = true;
    // While it is away, connecting is refused and the waits grow.
    ASSERT_TRUE(reached(SourceStatus::failed("Connection refused"), 2))
        << testing::PrintToString(recorder.statuses());
    server.deliver(testMail("Second", "Your code is 777777.", "<second@service.example>"),
                   QDateTime::currentDateTimeUtc().addSecs(-120));
    server.deliver(testMail("Third", "Your code is 888888.", "<third@service.example>"));
    server.restart();
    stopped = false;

    ASSERT_TRUE(reached(SourceStatus::live(), 2)) << server.log().toStdString();
    ASSERT_TRUE(spinUntil([&] { return recorder.messages.size() >= 3; }, 10s));
    // A mail delivered once the watcher waits in IDLE again comes after anything a later scan
    // would hand over twice.
    ASSERT_TRUE(spinUntil([&] { return server.idling(); }, 10s)) << server.log().toStdString();
    server.deliver(testMail("Fourth", "Your code is 999999.", "<fourth@service.example>"));
    ASSERT_TRUE(spinUntil([&] { return recorder.messageIDs().contains(validity() + ":4"); }, 10s));
    EXPECT_EQ(recorder.messageIDs(),
              QStringList({validity() + ":1", validity() + ":2", validity() + ":3", validity() + ":4"}))
        << "each mail exactly once";
    ASSERT_GE(waits.size(), 3u);
    EXPECT_EQ(std::vector<double>(waits.begin(), waits.begin() + 3), (std::vector<double>{5, 10, 20}));
}

// A refused sign-in shows what to do about it and waits five minutes.
struct SignInCase {
    const char* name;
    enum { wrongPassword, expiredToken, noSecret } secret;
    QString text;
};

class MailWatcherSignIn : public MailWatcherDovecotTest, public testing::WithParamInterface<SignInCase> {};

QCoro::Task<QString> expiredAccessToken(QString refresh)
{
    Q_UNUSED(refresh);
    co_return QStringLiteral("ya29.expired");
}

std::exception_ptr tokenFailure(QString detail)
{
    return std::make_exception_ptr(GoogleOAuth::Failure::token(std::move(detail)));
}

TEST_P(MailWatcherSignIn, IsReportedWithItsRemedy)
{
    const SignInCase& row = GetParam();
    // As the application wires the accounts to the Google sign-in.
    MailAccount::setGoogleSignIn({expiredAccessToken, tokenFailure});
    switch (row.secret) {
    case SignInCase::wrongPassword:
        Secrets::setBlocking("not the password", account.credentialKey());
        break;
    case SignInCase::expiredToken:
        account.googleSignIn = true;
        Secrets::setBlocking("refresh-token", account.credentialKey() + MailAccount::googleSuffix);
        break;
    case SignInCase::noSecret:
        Secrets::removeBlocking(account.credentialKey());
        break;
    }
    stopAfter = 1;
    // Dovecot takes its time over a refused password: the client's limits stay as they are.
    start(1.0);
    ASSERT_TRUE(spinUntil([&] { return task->isReady(); }, 10s));
    EXPECT_EQ(changes(recorder.statuses()),
              (std::vector<SourceStatus>{SourceStatus::connecting(), SourceStatus::failed(row.text)}));
    EXPECT_EQ(waits, std::vector<double>{300});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MailWatcherSignIn,
    testing::Values(SignInCase{"WrongAppPassword", SignInCase::wrongPassword, SourceTexts::signInFailed()},
                    SignInCase{"ExpiredGoogleToken", SignInCase::expiredToken,
                               SourceTexts::googleSignInExpired()},
                    SignInCase{"NoSecretAtAll", SignInCase::noSecret, SourceTexts::signInFailed()}),
    TestSupport::CaseName());

// How servers refuse: the reply to LOGIN (or AUTHENTICATE, or a later EXAMINE) decides the status
// shown and the wait before the next sign-in. Cyrus, Courier and imap4d refuse a wrong password with
// a bare NO, Dovecot with AUTHENTICATIONFAILED; a response code that says the refusal is passing
// keeps the back-off, and so does a NO to anything after the sign-in. A refusal whose response code
// says more than a wrong password (an ALERT the user must see, an expired password, a full mailbox)
// shows the server's words after ours, unless they hold the password we sent; a BYE before the reply
// shows its reason.
struct RefusalCase {
    const char* name;
    enum { login, authenticate, examine } refused;
    QByteArray reply; // after the tag; an untagged reply (a BYE) is followed by the end of the stream
    QString status;
    double wait;
};

class MailWatcherRefusal : public MailWatcherIMAPTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(MailWatcherRefusal, DecidesTheStatusAndTheWait)
{
    using S = ScriptedIMAPServer;
    const RefusalCase& row = GetParam();
    std::vector<S::Step> script{S::S("* OK ready")};
    if (row.refused == RefusalCase::authenticate) {
        // As the application wires the accounts to the Google sign-in.
        MailAccount::setGoogleSignIn({expiredAccessToken, tokenFailure});
        account.googleSignIn = true;
        Secrets::setBlocking("refresh-token", account.credentialKey() + MailAccount::googleSuffix);
        // The separators stay literals of their own: "\x01a" would be the one byte 0x1a.
        const QByteArray initial = QByteArray("user=tester@example.org\x01") + "auth=Bearer ya29.expired\x01\x01";
        script.push_back(S::C("C1 AUTHENTICATE XOAUTH2 " + initial.toBase64()));
    } else {
        Secrets::setBlocking("app password", account.credentialKey());
        script.push_back(S::C("C1 LOGIN \"tester@example.org\" \"app password\""));
    }
    const QByteArray tag = row.refused == RefusalCase::examine ? "C3" : "C1";
    if (row.refused == RefusalCase::examine) {
        script.insert(script.end(),
                      {S::S("C1 OK done"), S::C("C2 CAPABILITY"), S::S("* CAPABILITY IMAP4rev1"),
                       S::S("C2 OK done"), S::C("C3 EXAMINE INBOX")});
    }
    if (row.reply.startsWith("* ")) {
        script.insert(script.end(), {S::S(row.reply), S::close()});
    } else {
        script.push_back(S::S(tag + ' ' + row.reply));
    }
    ScriptedIMAPServer server(std::move(script));
    account.port = server.port();
    stopAfter = 1;
    const QString oauthHost = row.refused == RefusalCase::authenticate ? account.host : QString();
    start(options(IMAPTestPolicy::make(server.caCertificates(), oauthHost, kScale), server.port()));
    ASSERT_TRUE(spinUntil([&] { return task->isReady(); }, 10s)) << server.received().toStdString();
    EXPECT_TRUE(server.finished());
    EXPECT_TRUE(server.failures().isEmpty()) << server.failures().join("\n").toStdString();
    EXPECT_EQ(changes(recorder.statuses()),
              (std::vector<SourceStatus>{SourceStatus::connecting(), SourceStatus::failed(row.status)}));
    EXPECT_EQ(waits, std::vector<double>{row.wait});
}

INSTANTIATE_TEST_SUITE_P(
    Servers, MailWatcherRefusal,
    testing::Values(
        RefusalCase{"Cyrus", RefusalCase::login, "NO Login failed: authentication failure",
                    SourceTexts::signInFailed(), 300},
        RefusalCase{"Courier", RefusalCase::login, "NO Login failed.", SourceTexts::signInFailed(), 300},
        RefusalCase{"Imap4d", RefusalCase::login, "NO LOGIN User name or passwd rejected",
                    SourceTexts::signInFailed(), 300},
        RefusalCase{"Unavailable", RefusalCase::login, "NO [UNAVAILABLE] Temporary authentication failure",
                    "[UNAVAILABLE] Temporary authentication failure", 5},
        RefusalCase{"Dovecot", RefusalCase::login, "NO [AUTHENTICATIONFAILED] Authentication failed.",
                    SourceTexts::signInFailed(), 300},
        RefusalCase{"BareNoToXOAuth2", RefusalCase::authenticate, "NO Invalid credentials",
                    SourceTexts::googleSignInExpired(), 300},
        RefusalCase{"NoToExamine", RefusalCase::examine, "NO Permission denied", "Permission denied", 5},
        RefusalCase{"AppPasswordAlert", RefusalCase::login,
                    "NO [ALERT] Application-specific password required: "
                    "https://support.google.com/accounts/answer/185833 (Failure)",
                    SourceTexts::signInFailed() +
                        ": Application-specific password required: "
                        "https://support.google.com/accounts/answer/185833 (Failure)",
                    300},
        RefusalCase{"LockedAccountAlert", RefusalCase::login,
                    "NO [ALERT] Account temporarily locked. Try again in 30 minutes.",
                    SourceTexts::signInFailed() + ": Account temporarily locked. Try again in 30 minutes.",
                    300},
        RefusalCase{"OverQuota", RefusalCase::login, "NO [OVERQUOTA] Mailbox is full",
                    SourceTexts::signInFailed() + ": Mailbox is full", 300},
        RefusalCase{"ExpiredPassword", RefusalCase::login,
                    "NO [EXPIRED] Password expired, change it on the web",
                    SourceTexts::signInFailed() + ": Password expired, change it on the web", 300},
        RefusalCase{"AlertToXOAuth2", RefusalCase::authenticate,
                    "NO [ALERT] Please log in via your web browser",
                    SourceTexts::googleSignInExpired() + ": Please log in via your web browser", 300},
        RefusalCase{"AlertQuotingThePassword", RefusalCase::login,
                    R"(NO [ALERT] LOGIN "tester@example.org" "app password" refused)",
                    SourceTexts::signInFailed(), 300},
        RefusalCase{"AlertTooLongForAStatus", RefusalCase::login, "NO [ALERT] " + QByteArray(2'000, 'z'),
                    SourceTexts::signInFailed() + ": " +
                        QString(qsizetype(IMAPError::shownCharacters - 1), u'z') + QChar(0x2026),
                    300},
        RefusalCase{"ByeBeforeTheReply", RefusalCase::login, "* BYE [UNAVAILABLE] Server shutting down",
                    "Connection closed: Server shutting down", 5},
        RefusalCase{"ByeAfterExamine", RefusalCase::examine, "* BYE Mailbox deleted elsewhere",
                    "Connection closed: Mailbox deleted elsewhere", 5}),
    TestSupport::CaseName());

// A server that announces IDLE but answers it with BAD is polled: NOOP every 20 s, never IDLE again.
TEST_F(MailWatcherIMAPTest, IdleRefusedByTheServerFallsBackToPolling)
{
    using S = ScriptedIMAPServer;
    const QByteArray since = MailWatcher::imapDay(QDateTime::currentDateTimeUtc().addDays(-7)).toLatin1();
    ScriptedIMAPServer server({
        S::S("* OK ready"),
        S::C("C1 LOGIN \"tester@example.org\" \"app password\""),
        S::S("C1 OK done"),
        S::C("C2 CAPABILITY"),
        S::S("* CAPABILITY IMAP4rev1 IDLE"),
        S::S("C2 OK done"),
        S::C("C3 EXAMINE INBOX"),
        S::S("* 0 EXISTS"),
        S::S("* OK [UIDVALIDITY 9] UIDs valid"),
        S::S("* OK [UIDNEXT 1] Predicted next UID"),
        S::S("C3 OK [READ-ONLY] done"),
        S::C("C4 UID SEARCH SINCE " + since),
        S::S("* SEARCH"),
        S::S("C4 OK done"),
        S::C("C5 UID SEARCH UID 1:*"),
        S::S("* SEARCH"),
        S::S("C5 OK done"),
        // C6 was the IDLE that returned at once for the EXISTS of the EXAMINE reply.
        S::C("C7 UID SEARCH UID 1:*"),
        S::S("* SEARCH"),
        S::S("C7 OK done"),
        S::C("C8 IDLE"),
        S::S("C8 BAD Command not allowed now"),
        S::C("C9 NOOP"),
        S::S("C9 OK done"),
        S::C("C10 UID SEARCH UID 1:*"),
        S::S("* SEARCH"),
        S::S("C10 OK done"),
        S::C("C11 NOOP"),
        S::S("C11 OK done"),
    });
    account.port = server.port();
    Secrets::setBlocking("app password", account.credentialKey());
    start(options(IMAPTestPolicy::make(server.caCertificates(), {}, kScale), server.port()));
    ASSERT_TRUE(spinUntil([&] { return server.finished() || !server.failures().isEmpty(); }, 10s))
        << server.received().toStdString();
    EXPECT_TRUE(server.failures().isEmpty()) << server.failures().join("\n").toStdString();
    // The server stays silent from here on: stop before the next command's limit runs out.
    stop.cancel();
    ASSERT_TRUE(spinUntil([&] { return task->isReady(); }));
    EXPECT_FALSE(server.unexpected().contains("IDLE")) << server.unexpected().toStdString();
    EXPECT_EQ(changes(recorder.statuses()),
              (std::vector<SourceStatus>{SourceStatus::connecting(), SourceStatus::live()}));
    ASSERT_GE(waits.size(), 2u);
    EXPECT_EQ(waits[0], 20);
    EXPECT_EQ(waits[1], 20);
}

} // namespace
