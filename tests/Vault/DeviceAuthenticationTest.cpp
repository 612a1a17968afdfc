/*
 * Tests DeviceAuthentication against D-Bus services on a private bus. One PrivateBus is shared by
 * the whole suite, and each test builds a fresh DeviceAuthentication on its address. A polkit or
 * fprintd object appears under its well-known name only when the test calls serve. The checks
 * cover how each polkit answer becomes a Failure kind and text, the exact argument types of the
 * CheckAuthorization call, and that a lock through VaultSession cancels the open check by its own
 * id. They also run the real polkitd where the machine allows it, check the unlock-method text
 * against fprintd, and check that the installed policy asks every time.
 */
#include "Vault/DeviceAuthentication.h"
#include "Vault/VaultSession.h"

#include "Answered.h"
#include "Async.h"
#include "CaseNames.h"
#include "PrivateBus.h"
#include "QtPrinters.h"
#include "StandInAuthority.h"
#include "StandInFprint.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace {

// Field 22 of /proc/self/stat, read here independently of the code under test.
quint64 ownStartTime()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in field 2 may hold spaces or ')', so parsing starts after the last ')';
    // the +2 skips ") " and lands on field 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    // Each pass reads one field, counting from 3, so after the pass for 22 `field` holds the
    // process start time in clock ticks since boot. If the stream ends early, `field` keeps the
    // last field it read.
    for (int index = 3; index <= 22 && fields >> field; ++index) {
    }
    return std::stoull(field);
}

// What authenticate() ended with: "" for success, else the failure's text.
struct Result {
    // Set only after the awaited task returns or throws a Failure, so false means the coroutine
    // never got that far.
    bool done = false;
    // With done true, an absent kind means authentication succeeded.
    std::optional<DeviceAuthentication::Failure::Kind> kind;
    std::string message;
};

// Only DeviceAuthentication::Failure is caught; any other exception leaves the task with `done`
// still false.
QCoro::Task<void> runAuthentication(DeviceAuthentication* device, Result* result)
{
    try {
        QCoro::Task<void> authentication = device->authenticate();
        co_await authentication;
    } catch (const DeviceAuthentication::Failure& failure) {
        result->kind = failure.kind();
        result->message = failure.what();
    }
    result->done = true;
}

// Any std::exception becomes its what() text in `error`, and an empty string after `done` means
// the unlock returned normally.
QCoro::Task<void> runUnlock(VaultSession* session, std::string* error, bool* done)
{
    try {
        QCoro::Task<void> unlock = session->unlock();
        co_await unlock;
    } catch (const std::exception& failure) {
        *error = failure.what();
    }
    *done = true;
}

class DeviceAuthenticationTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One bus for every test in the suite; when it has no address, the assertion reports the
        // bus's own error text.
        bus = new PrivateBus;
        ASSERT_FALSE(bus->address().isEmpty()) << bus->error().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete bus;
        bus = nullptr;
    }

    void SetUp() override
    {
        // Checked again per test so that each test stops here when the shared bus failed to start.
        ASSERT_FALSE(bus->address().isEmpty());
        device = std::make_unique<DeviceAuthentication>(bus->address());
    }

    void TearDown() override
    {
        device.reset();
        // Closing each connection opened by serve releases its well-known names, so the next test
        // starts with no services on the bus.
        for (const QString& name : services) {
            QDBusConnection::disconnectFromBus(name);
        }
    }

    // Puts a stand-in service on the private bus under its well-known name.
    void serve(const QString& service, std::initializer_list<const char*> paths, QDBusVirtualObject* object)
    {
        // Each service gets its own named connection, recorded in `services` so TearDown can close
        // it.
        const QString name = QStringLiteral("stand-in-") + service;
        QDBusConnection connection = QDBusConnection::connectToBus(bus->address(), name);
        ASSERT_TRUE(connection.isConnected());
        services.push_back(name);
        for (const char* path : paths) {
            // The same object answers at every listed path; a path already taken on this
            // connection fails the assertion.
            ASSERT_TRUE(connection.registerVirtualObject(QString::fromLatin1(path), object));
        }
        // The name is claimed last, so the service becomes visible only once all its objects are
        // registered.
        ASSERT_TRUE(connection.registerService(service));
    }

    void serveAuthority()
    {
        serve(QStringLiteral("org.freedesktop.PolicyKit1"), {"/org/freedesktop/PolicyKit1/Authority"},
              &authority);
    }

    Result authenticate()
    {
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
        // void.
        Result result;
        EXPECT_TRUE(TestSupport::awaitVoid(runAuthentication(device.get(), &result)));
        return result;
    }

    // Shared by all tests and owned by the suite: created in SetUpTestSuite, deleted in
    // TearDownTestSuite.
    static PrivateBus* bus;
    std::unique_ptr<DeviceAuthentication> device;
    StandInAuthority authority;
    StandInFprint fprint;
    std::vector<QString> services;
};

PrivateBus* DeviceAuthenticationTest::bus = nullptr;

using Kind = DeviceAuthentication::Failure::Kind;

// One row per scripted authority answer, with the Failure kind and the exact text it must turn
// into; `name` becomes the test case name.
struct AnswerCase {
    const char* name;
    StandInAuthority::Answer answer;
    std::optional<Kind> kind; // absent: authenticated
    const char* message;
};

class AuthorityAnswer : public DeviceAuthenticationTest, public testing::WithParamInterface<AnswerCase> {};

// In the last row the authority's own error text appears inside the parentheses of the message.
const AnswerCase answerCases[] = {
    {"Authorized", StandInAuthority::Answer::authorize, std::nullopt, ""},
    {"Denied", StandInAuthority::Answer::deny, Kind::denied, "Authentication failed."},
    {"Dismissed", StandInAuthority::Answer::dismiss, Kind::dismissed, "Authentication was cancelled."},
    {"NoAgent", StandInAuthority::Answer::noAgent, Kind::noAgent,
     "No authentication agent is running, so Varnolet cannot ask for your password. Start your desktop's "
     "polkit agent, "
     "then try again."},
    {"ActionNotInstalled", StandInAuthority::Answer::notRegistered, Kind::actionNotInstalled,
     "The polkit action com.tolvane.varnolet.unlock is not installed. Reinstall Varnolet, then try again."},
    {"OtherPolkitError", StandInAuthority::Answer::untrusted, Kind::failed,
     "Authentication did not run (Only trusted callers (e.g. uid 0 or an action owner) can use "
     "CheckAuthorization() and "
     "pass details)."},
};

TEST_P(AuthorityAnswer, BecomesItsResult)
{
    serveAuthority();
    authority.answer = GetParam().answer;

    const Result result = authenticate();
    ASSERT_TRUE(result.done);
    EXPECT_EQ(result.kind, GetParam().kind);
    EXPECT_EQ(result.message, GetParam().message);
    // Whatever the answer, no evaluation is left open once authenticate() has finished.
    EXPECT_FALSE(device->isEvaluating());
}

INSTANTIATE_TEST_SUITE_P(DeviceAuthentication, AuthorityAnswer, testing::ValuesIn(answerCases),
                         TestSupport::CaseName());

TEST_F(DeviceAuthenticationTest, AsksForThisProcessWithInteraction)
{
    serveAuthority();
    ASSERT_TRUE(authenticate().done);
    // Exactly one CheckAuthorization call was recorded for one authenticate().
    ASSERT_EQ(authority.checks.size(), 1u);
    const AuthorizationCheck& check = authority.checks.front();

    // polkit rejects a call whose types differ in the slightest (a signed pid, a 32-bit time).
    EXPECT_EQ(check.signature, "(sa{sv})sa{ss}us");
    EXPECT_EQ(check.subjectKind, "unix-process");
    EXPECT_EQ(check.subject.value("pid").metaType(), QMetaType::fromType<uint>());
    EXPECT_EQ(check.subject.value("pid").toUInt(), uint(::getpid()));
    EXPECT_EQ(check.subject.value("start-time").metaType(), QMetaType::fromType<qulonglong>());
    // Compared with the start time read by ownStartTime above, not with anything the code under
    // test computes.
    EXPECT_EQ(check.subject.value("start-time").toULongLong(), ownStartTime());
    EXPECT_EQ(check.subject.value("uid").metaType(), QMetaType::fromType<int>());
    EXPECT_EQ(check.subject.value("uid").toInt(), int(::getuid()));
    EXPECT_EQ(check.actionId, "com.tolvane.varnolet.unlock");
    // polkit refuses details from callers that are not root, the message among them.
    EXPECT_TRUE(check.details.isEmpty());
    EXPECT_EQ(check.flags, 1u); // AllowUserInteraction
    // The id must be non-empty, because a later cancel names the check by it.
    EXPECT_FALSE(check.cancellationId.isEmpty());

    // Every check has an id of its own, so a cancel never reaches an older one.
    ASSERT_TRUE(authenticate().done);
    ASSERT_EQ(authority.checks.size(), 2u);
    EXPECT_NE(authority.checks.back().cancellationId, check.cancellationId);
}

TEST_F(DeviceAuthenticationTest, NoAuthorityOrNoBusIsUnavailable)
{
    // No authority is served on the bus yet, so the polkit name cannot be reached.
    Result result = authenticate();
    EXPECT_EQ(result.kind, Kind::unavailable);
    // rfind(prefix, 0) == 0 is a starts-with test; the detail inside the parentheses is allowed to
    // vary.
    EXPECT_EQ(result.message.rfind("polkit is not available, so Varnolet cannot ask for your password (", 0),
              0u)
        << result.message;

    // An address with no bus behind it covers failing to connect at all, as against connecting and
    // finding no service.
    device =
        std::make_unique<DeviceAuthentication>(QStringLiteral("unix:path=/nonexistent/varnolet-test-bus"));
    result = authenticate();
    EXPECT_EQ(result.kind, Kind::unavailable);
}

TEST_F(DeviceAuthenticationTest, LockCancelsTheOpenDialog)
{
    serveAuthority();
    // `wait` keeps the check pending, so the lock below arrives while the dialog is still open.
    authority.answer = StandInAuthority::Answer::wait;
    VaultSession::Operations operations;
    operations.authenticate = [this] {
        return device->authenticate();
    };
    operations.cancelAuthentication = [this] {
        device->cancel();
    };
    operations.didLock = [](VaultSession::Codes) {
    };
    // Read answers at once with no codes, so the unlock depends only on authentication.
    operations.read = [] {
        return TestSupport::answered<VaultSession::Codes>([] { return VaultSession::Codes(); });
    };
    VaultSession session(std::move(operations));

    std::string error;
    bool done = false;
    QCoro::Task<void> unlock = runUnlock(&session, &error, &done);
    // The test relies on spinUntil running the event loop until the check has reached the
    // authority.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return authority.pending() == 1; }));
    EXPECT_TRUE(device->isEvaluating());

    // Lock clears busy and evaluating at once; the unlock's own error arrives only later, once its
    // cancelled task resumes.
    session.lock();
    EXPECT_FALSE(session.isBusy());
    EXPECT_FALSE(device->isEvaluating());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return done; }));
    EXPECT_EQ(error, "Authentication was cancelled.");
    EXPECT_FALSE(session.isUnlocked());

    // The cancel came from the caller that asked, naming its check.
    ASSERT_EQ(authority.cancels.size(), 1u);
    EXPECT_EQ(authority.cancels.front().first, authority.checks.front().sender);
    EXPECT_EQ(authority.cancels.front().second, authority.checks.front().cancellationId);
    EXPECT_EQ(authority.pending(), 0u);

    // With nothing open, cancelling sends nothing. A cancel sent now would reach the authority
    // before the next check, which goes over the same connection.
    device->cancel();
    session.lock();
    authority.answer = StandInAuthority::Answer::deny;
    // A deny right after the stray cancel() shows that the second check ran normally: two checks
    // in total and still only one cancel.
    EXPECT_EQ(authenticate().kind, Kind::denied);
    EXPECT_EQ(authority.checks.size(), 2u);
    EXPECT_EQ(authority.cancels.size(), 1u);
}

// The real authority, on the private bus: it speaks the same protocol, so what it says about an
// action that is not installed is what the application will meet. It runs in a mount namespace of
// its own with an empty actions folder, so an action installed on this machine stays out of sight.
TEST_F(DeviceAuthenticationTest, RealPolkitReportsTheActionNotInstalled)
{
    const QString polkitd = QStringLiteral("/usr/lib/polkit-1/polkitd");
    if (!QFile::exists(polkitd)) {
        GTEST_SKIP() << "polkitd is not installed";
    }
    QProcess daemon;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // polkitd connects to the system bus given by this variable, which is pointed at the private
    // bus.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus->address());
    daemon.setProcessEnvironment(environment);
    daemon.setStandardOutputFile(QProcess::nullDevice());
    daemon.setStandardErrorFile(QProcess::nullDevice());
    // unshare gives the shell a private mount namespace; the tmpfs hides the installed actions,
    // and the shell then execs polkitd, which is passed as $0.
    daemon.start(QStringLiteral("unshare"),
                 {"--mount", "--propagation", "private", "sh", "-c",
                  "mount -t tmpfs tmpfs /usr/share/polkit-1/actions && exec \"$0\" --no-debug", polkitd});
    ASSERT_TRUE(daemon.waitForStarted(5000));

    QDBusConnection watcher =
        QDBusConnection::connectToBus(bus->address(), QStringLiteral("stand-in-watcher"));
    services.push_back(QStringLiteral("stand-in-watcher"));
    // Waits up to ten seconds for the polkit name to appear, and stops early if the daemon exits.
    const bool up = TestSupport::spinUntil(
        [&] {
            return watcher.interface()
                       ->isServiceRegistered(QStringLiteral("org.freedesktop.PolicyKit1"))
                       .value() ||
                   daemon.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(10));
    // An environment that cannot run the daemon skips the test rather than failing it.
    if (!up || daemon.state() == QProcess::NotRunning) {
        GTEST_SKIP() << "polkitd does not run here (it and its mount namespace need root)";
    }

    const Result result = authenticate();
    // The daemon is stopped before the expectation, so it never outlives the test.
    daemon.terminate();
    daemon.waitForFinished(5000);
    EXPECT_EQ(result.kind, Kind::actionNotInstalled) << result.message;
}

// `fprintd` says whether the service is served at all, `device` whether it reports a reader, and
// `fingers` tells an absent enrolled list apart from an empty one.
struct MethodsCase {
    const char* name;
    bool fprintd;
    bool device;
    std::optional<QStringList> fingers;
    const char* text;
};

class UnlockMethods : public DeviceAuthenticationTest, public testing::WithParamInterface<MethodsCase> {};

// Only a listed finger adds the fingerprint; no service, no reader, nothing enrolled and an empty
// list all fall back to the password alone.
const MethodsCase methodsCases[] = {
    {"NoFprintd", false, false, std::nullopt, "your password"},
    {"NoReader", true, false, std::nullopt, "your password"},
    {"NothingEnrolled", true, true, std::nullopt, "your password"},
    {"EmptyList", true, true, QStringList{}, "your password"},
    {"FingerEnrolled", true, true, QStringList{QStringLiteral("right-index-finger")},
     "your fingerprint or your password"},
};

TEST_P(UnlockMethods, FollowFprintd)
{
    const MethodsCase& row = GetParam();
    fprint.hasDevice = row.device;
    fprint.fingers = row.fingers;
    if (row.fprintd) {
        serve(QString::fromLatin1(StandInFprint::service),
              {StandInFprint::managerPath, StandInFprint::devicePath}, &fprint);
    }
    const std::optional<QString> text = TestSupport::await(device->unlockMethods());
    // The test needs TestSupport::await to yield a value before comparing the text.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, row.text);
}

INSTANTIATE_TEST_SUITE_P(DeviceAuthentication, UnlockMethods, testing::ValuesIn(methodsCases),
                         TestSupport::CaseName());

TEST(UnlockPolicy, AsksEveryTimeWithTheUnlockMessage)
{
    QFile file(QStringLiteral(VARNOLET_UNLOCK_POLICY));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString policy = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(policy.contains(QStringLiteral("<action id=\"%1\">").arg(DeviceAuthentication::actionId)));
    EXPECT_TRUE(policy.contains("<message>Unlock your saved verification codes in Varnolet.</message>"));
    // All three settings (any, inactive, active session) must demand the user's own
    // authentication.
    for (const char* setting : {"allow_any", "allow_inactive", "allow_active"}) {
        EXPECT_TRUE(policy.contains(QStringLiteral("<%1>auth_self</%1>").arg(setting))) << setting;
    }
    // A kept authorisation would open the gate again without asking.
    EXPECT_FALSE(policy.contains("auth_self_keep"));
    // A ">yes<" setting would grant the action without asking.
    EXPECT_FALSE(policy.contains(">yes<"));
}

} // namespace
