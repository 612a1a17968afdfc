// The unlock against polkit's real daemon, on the layout `make run` installs: the action file of a
// staged install is what polkitd reads (mounted over its actions folder in a namespace of its
// own), so pkaction shows what the unlock needs; and the installed program, run as a throwaway
// user, unlocks its vault through that polkitd, whose dialog a stand-in agent answers.

#include "RealPolkit.h"
#include "StagedInstall.h"
#include "ThrowawayUser.h"

#include "Async.h"
#include "CaseNames.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;

const QString kAction = QStringLiteral("com.tolvane.varnolet.unlock");

class PolkitAction : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (RealPolkit::unavailable().isEmpty()) {
            install = new StagedInstall;
        }
    }
    static void TearDownTestSuite()
    {
        delete install;
        install = nullptr;
    }

    void SetUp() override
    {
        if (const QString why = RealPolkit::unavailable(); !why.isEmpty()) {
            GTEST_SKIP() << why.toStdString();
        }
        ASSERT_TRUE(install->error().isEmpty()) << install->error().toStdString();
    }

    static StagedInstall* install;
};

StagedInstall* PolkitAction::install = nullptr;

QString pkaction(const RealPolkit& polkit, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), polkit.busAddress());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("pkaction"), arguments);
    if (!process.waitForFinished(15'000)) {
        process.kill();
        process.waitForFinished(5'000);
    }
    return QString::fromUtf8(process.readAll());
}

// Lines without their run of alignment blanks: "implicit active: auth_self".
QStringList tidy(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        lines << line.simplified();
    }
    return lines;
}

TEST_F(PolkitAction, PkactionKnowsTheInstalledAction)
{
    RealPolkit polkit(install->actions());
    ASSERT_TRUE(polkit.error().isEmpty()) << polkit.error().toStdString();

    // Only the staged folder counts: the machine's own actions are out of sight.
    EXPECT_EQ(tidy(pkaction(polkit, {})), QStringList{kAction});
    const QStringList lines = tidy(pkaction(polkit, {"--verbose", "--action-id", kAction}));
    for (const char* line : {"message: Unlock your saved verification codes in Varnolet.",
                             "implicit any: auth_self", "implicit inactive: auth_self", "implicit active: auth_self"}) {
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << "\n" << lines.join(u'\n').toStdString();
    }
}

struct UnlockCase {
    const char* name;
    bool installed;                              // the action is in polkitd's folder
    std::optional<StandInAgent::Answer> agent;   // no agent registered: none in the session
    const char* report;                          // the vault probe's first line
};

class PolkitUnlock : public PolkitAction, public testing::WithParamInterface<UnlockCase> {
protected:
    void SetUp() override
    {
        PolkitAction::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (!user) {
            user = new ThrowawayUser(QStringLiteral("varnolet-unlock"));
        }
        if (!user->error().isEmpty()) {
            GTEST_SKIP() << user->error().toStdString();
        }
        ASSERT_TRUE(user->resetHome());
        ASSERT_NO_FATAL_FAILURE(startSession());
    }

    void TearDown() override
    {
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            bus.waitForFinished(5'000);
        }
    }

    // gtest runs the inherited PolkitAction::SetUpTestSuite for this suite too, so its staged
    // install is this suite's to remove.
    static void TearDownTestSuite()
    {
        delete user;
        user = nullptr;
        PolkitAction::TearDownTestSuite();
    }

    // The user's session bus at its fixed place and an unlocked keyring on it (no saved codes).
    void startSession()
    {
        const QStringList daemon = user->asUser(
            user->environment(), {"dbus-daemon", "--session", "--address=" + user->busAddress(), "--nofork",
                                  "--nopidfile", "--print-address=1"});
        bus.setStandardErrorFile(QProcess::nullDevice());
        bus.start(daemon.front(), daemon.mid(1));
        ASSERT_TRUE(bus.waitForStarted(5'000));
        while (!bus.canReadLine() && bus.waitForReadyRead(5'000)) {
        }
        ASSERT_FALSE(bus.readLine().trimmed().isEmpty()) << "the user's session bus did not start";
        const QStringList keyring = user->asUser(
            user->environment(),
            {"sh", "-c", "printf %s varnolet-test-keyring | gnome-keyring-daemon --unlock --components=secrets"});
        QProcess start;
        start.start(keyring.front(), keyring.mid(1));
        ASSERT_TRUE(start.waitForFinished(15'000) && start.exitCode() == 0) << start.readAll().toStdString();
    }

    static ThrowawayUser* user;
    QProcess bus;
};

ThrowawayUser* PolkitUnlock::user = nullptr;

TEST_P(PolkitUnlock, OfTheInstalledProgram)
{
    const UnlockCase& row = GetParam();
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    ::chmod(empty.path().toLocal8Bit().constData(), 0755);
    RealPolkit polkit(row.installed ? install->actions() : empty.path());
    ASSERT_TRUE(polkit.error().isEmpty()) << polkit.error().toStdString();

    // The program reaches polkit only at the system bus's fixed socket: in a namespace of its own,
    // that is polkitd's bus. It waits at the gate until its agent is registered (its pid and
    // start time stay those of this process through every exec).
    QProcess probe;
    probe.setProcessEnvironment(user->environment());
    probe.start(QStringLiteral("unshare"),
                {"--mount", "--propagation", "private", "sh", "-c",
                 "mount -t tmpfs tmpfs /run/dbus && : > /run/dbus/system_bus_socket && "
                 "mount --bind \"$0\" /run/dbus/system_bus_socket && read gate && "
                 "exec setpriv --reuid=\"$1\" --regid=\"$2\" --clear-groups \"$3\" --probe-vault",
                 polkit.socketPath(), QString::number(user->uid()), QString::number(user->gid()), install->binary()});
    ASSERT_TRUE(probe.waitForStarted(5'000));
    StandInAgent agent;
    if (row.agent) {
        agent.answer = *row.agent;
        const QString registered = agent.registerFor(polkit.busAddress(), probe.processId());
        ASSERT_TRUE(registered.isEmpty()) << registered.toStdString();
    }
    probe.write("go\n");
    probe.closeWriteChannel();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return probe.state() == QProcess::NotRunning; }, 60s))
        << "the probe did not end";

    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n');
    EXPECT_EQ(lines.value(0), QString::fromUtf8(row.report)) << probe.readAllStandardError().toStdString();
    if (row.agent && row.installed) {
        ASSERT_EQ(agent.requests.size(), 1u) << "polkitd asks the agent once";
        EXPECT_EQ(agent.requests.front().actionId, kAction);
        EXPECT_EQ(agent.requests.front().message, "Unlock your saved verification codes in Varnolet.");
        // auth_self: the user proves who they are, not an administrator.
        EXPECT_EQ(agent.requests.front().uids, QList<uint>{uint(user->uid())});
    } else {
        EXPECT_TRUE(agent.requests.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    RealPolkit, PolkitUnlock,
    testing::Values(
        UnlockCase{"TheAgentAnswers", true, StandInAgent::Answer::authenticate,
                   "0 logins, 0 standard (SHA-1, 6 digits, 30 s)"},
        UnlockCase{"TheUserDismissesTheDialog", true, StandInAgent::Answer::dismiss,
                   "Unlock failed: Authentication was cancelled."},
        UnlockCase{"NoAgentInTheSession", true, std::nullopt,
                   "Unlock failed: No authentication agent is running, so Varnolet cannot ask for your password. "
                   "Start your desktop's polkit agent, then try again."},
        UnlockCase{"TheActionIsNotInstalled", false, StandInAgent::Answer::authenticate,
                   "Unlock failed: The polkit action com.tolvane.varnolet.unlock is not installed. Reinstall "
                   "Varnolet, then try again."}),
    TestSupport::CaseName());

} // namespace
