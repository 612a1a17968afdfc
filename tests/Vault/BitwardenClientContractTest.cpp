// The bridge against the real Bitwarden command-line client, installed into the build tree by
// scripts/install-bitwarden-cli (`make test` runs it where Node.js 20 and npm are present). Offline
// the client answers only --version, status and config server; everything else says "You are not
// logged in.", which is enough to hold the bridge to the client's actual words and behaviour.
#include "Vault/BitwardenCLI.h"
#include "Vault/ChildProcess.h"

#include "Async.h"
#include "ScopedEnvironment.h"
#include "StandInBitwarden.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using VarnoletCore::VaultCode;

const QString kClientFolder = QStringLiteral(VARNOLET_BW_CLIENT_BIN);

// Runs one import through the bridge and returns the message of a Failure or DecodingError, or "no
// error" when the import returns normally, so a success is never mistaken for an empty message.
// Any other exception propagates to the caller.
QCoro::Task<QString> importError(QString password, QString session)
{
    QString error = QStringLiteral("no error");
    try {
        co_await BitwardenCLI::importCodes(SecretBuffer(password), SecretBuffer(session));
    } catch (const BitwardenCLI::Failure& failure) {
        error = failure.message();
    } catch (const VaultCode::DecodingError& decoding) {
        error = QString::fromUtf8(decoding.what());
    }
    co_return error;
}

// An empty result means setServer returned normally. Only Failure is caught, so any other
// exception still reaches the test.
QCoro::Task<QString> setServerError(BitwardenCLI::Region region)
{
    QString error;
    try {
        co_await BitwardenCLI::setServer(region);
    } catch (const BitwardenCLI::Failure& failure) {
        error = failure.message();
    }
    co_return error;
}

// Each test gets a fresh data folder for the client and is skipped, not failed, when the client is
// absent or does not answer --version.
class RealClient : public testing::Test {
protected:
    void SetUp() override
    {
        // The folder must exist before the client is pointed at it, or its data would go
        // elsewhere.
        ASSERT_TRUE(appData.isValid());
        // The client keeps its data (server, account) in this folder instead of the home folder.
        environment = std::make_unique<ScopedEnvironment>(std::vector<std::pair<QByteArray, QByteArray>>{
            {"BITWARDENCLI_APPDATA_DIR", appData.path().toUtf8()}});
        const QString program = kClientFolder + QStringLiteral("/bw");
        if (!QFileInfo(program).isExecutable()) {
            GTEST_SKIP() << "The real Bitwarden client is not installed at " << program.toStdString()
                         << " (scripts/install-bitwarden-cli puts it there where Node.js 20 or newer and npm"
                            " are present).";
        }
        // Client folder ahead of the system folders, the same search path the bridge gets in
        // settings.path below.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", kClientFolder + ":/usr/bin:/bin");
        // A direct call to the client outside the bridge, so it is not recorded. The outer 90s
        // bound sits above the child's own 60s time-out.
        const auto answer =
            TestSupport::await(ChildProcess::execute(program, {"--version"}, env, 60s, 3s), 90s);
        if (!answer || answer->status != 0 || answer->out.trimmed().isEmpty()) {
            GTEST_SKIP() << "The real Bitwarden client at " << program.toStdString()
                         << " does not answer --version (is Node.js 20 or newer installed?).";
        }
        // Kept as the expected version in the status comparisons below.
        version = QString::fromUtf8(answer->out).trimmed();

        BitwardenCLI::Settings settings;
        settings.env = recorder.recordingEnv();
        settings.path = kClientFolder + ":/usr/bin:/bin";
        BitwardenCLI::setSettings(settings);
    }
    // Resets the bridge so later suites do not inherit this client or the recording environment.
    void TearDown() override { BitwardenCLI::setSettings({}); }

    BitwardenCLI::Status status()
    {
        // A time-out becomes a default Status, so the comparisons fail instead of dereferencing an
        // empty optional.
        return TestSupport::await(BitwardenCLI::status(), 120s).value_or(BitwardenCLI::Status{});
    }

    // The first argument after "bw" of every command the bridge ran.
    QStringList commands() const
    {
        QStringList out;
        for (const QStringList& call : recorder.envCalls()) {
            // value(1) yields an empty string for a call with fewer than two entries.
            out.append(call.value(1));
        }
        return out;
    }

    QTemporaryDir appData;
    // Created only in SetUp, once the folder path is known. The previous environment comes back
    // when the fixture is destroyed.
    std::unique_ptr<ScopedEnvironment> environment;
    StandInBitwarden recorder; // only for its recording env
    QString version;
};

TEST_F(RealClient, StatusOfAFreshDataFolder)
{
    const BitwardenCLI::Status fresh = status();
    // A fresh folder reports the default server, no account and "unauthenticated". Even a single
    // status call makes the bridge run --version first.
    EXPECT_EQ(fresh,
              (BitwardenCLI::Status{version, "https://bitwarden.com", std::nullopt, "unauthenticated"}));
    EXPECT_EQ(fresh.region(), BitwardenCLI::Region::us());
    EXPECT_EQ(commands(), QStringList({"--version", "status"}));
}

TEST_F(RealClient, ServersOfBothRegionsAndASelfHostedOne)
{
    // EU first, then US, so the second call really changes the server back.
    for (const BitwardenCLI::Region& region : {BitwardenCLI::Region::eu(), BitwardenCLI::Region::us()}) {
        SCOPED_TRACE(region.rawValue().toStdString());
        EXPECT_EQ(TestSupport::await(setServerError(region), 120s), QString());
        const BitwardenCLI::Status now = status();
        EXPECT_EQ(now.server, region.server());
        EXPECT_EQ(now.region(), region);
    }
    // The self-hosted server is set with the client directly, bypassing the bridge's own region
    // list.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", kClientFolder + ":/usr/bin:/bin");
    const auto configured = TestSupport::await(
        ChildProcess::execute(kClientFolder + "/bw",
                              {"config", "server", "https://bitwarden.company.example"}, env, 60s, 3s),
        90s);
    ASSERT_TRUE(configured.has_value());
    ASSERT_EQ(configured->status, 0);
    const BitwardenCLI::Status selfHosted = status();
    EXPECT_EQ(selfHosted.server, "https://bitwarden.company.example");
    // A server matching neither region maps to no region.
    EXPECT_EQ(selfHosted.region(), std::nullopt);
}

TEST_F(RealClient, ImportWhenSignedOutStopsAtTheFirstRefusal)
{
    // With a password and no session the bridge unlocks, and the client's refusal there ends the
    // import before sync.
    EXPECT_EQ(TestSupport::await(importError("correct horse", ""), 120s), "You are not logged in.");
    EXPECT_EQ(commands(), QStringList({"--version", "status", "unlock"}));

    // Marks where the second import's commands start in the recorder's cumulative log.
    const qsizetype before = commands().size();
    // With a session and no password, unlock is skipped and sync is the command refused.
    EXPECT_EQ(TestSupport::await(importError("", "S3SSIONKEY"), 120s), "You are not logged in.");
    EXPECT_EQ(commands().mid(before), QStringList({"--version", "status", "sync"}));
}

TEST_F(RealClient, VariablesThatReshapeTheClientsOutputAreNotPassedOn)
{
    const BitwardenCLI::Status plain = status();
    // Set in the test process itself; an unchanged status shows the bridge keeps them from the
    // client.
    const ScopedEnvironment reshaping(
        {{"BW_QUIET", "true"}, {"BW_RESPONSE", "true"}, {"BW_CLEANEXIT", "true"}});
    EXPECT_EQ(status(), plain);
    EXPECT_EQ(plain.version, version);
}

} // namespace
