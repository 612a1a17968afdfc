// The bridge against the stand-in client (tests/support/bw/bw) run through the real /usr/bin/env,
// and its search-path probe against the real bash, dash and npm with a temporary home folder.
#include "Vault/BitwardenCLI.h"
#include "Vault/ChildProcess.h"

#include "Async.h"
#include "CaseNames.h"
#include "QtPrinters.h"
#include "ScopedEnvironment.h"
#include "StandInBitwarden.h"
#include "TempHome.h"

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace {

using namespace std::chrono_literals;
using TestSupport::PrintTo;
using VarnoletCore::VaultCode;
using Codes = std::vector<VaultCode>;

// The master password that the locked scenarios accept; the import test checks that it never shows
// in an argument, in any other variable or in the error text.
constexpr const char* kPassword = "correct horse";
// The session key that the scripted unlock answers with; when no session is pasted, sync and list
// must receive it as BW_SESSION.
constexpr const char* kKey = "S3SSIONKEY";
constexpr const char* kSecret = "JBFHX9CSUMMI2IFV";

// Two logins with codes, one without, a card; with passwords and notes the import never keeps.
const QByteArray kItems =
    R"([{"object":"item","id":"i2","name":"Shop","notes":"NOTE","login":{"username":"bob","password":"PASSWORD1",)"
    R"("totp":"JBSWY3DPEHPK3PXP","uris":[{"match":null,"uri":"https://www.shop.test/"}]}},)"
    R"({"object":"item","id":"i1","name":"Mail","login":{"username":"alice","password":"PASSWORD2","totp":)"
    R"("otpauth://totp/Mail?secret=JBSWY3DPEHPK3PXP"}},)"
    R"({"object":"item","id":"i3","name":"Bank","login":{"password":"PASSWORD3","totp":null}},)"
    R"({"object":"item","id":"i4","name":"Card","type":3,"card":{"number":"4111"}}])";

// Collects the codes' names in the order importCodes returned them. The expected lists hold Mail
// before Shop although kItems lists Shop first, so that order is part of what is checked.
std::vector<std::string> names(const Codes& codes)
{
    std::vector<std::string> out;
    for (const VaultCode& code : codes) {
        out.push_back(code.name);
    }
    return out;
}

// What an operation ended with: its value, or the text of its error.
template <typename T> struct Result {
    // Empty when the operation threw; the error text then says why.
    std::optional<T> value;
    QString error;
};

// Runs importCodes and turns each of the three exception kinds into text: a Failure's message, a
// DecodingError's what(), or "cancelled". Any other exception passes through to the caller.
QCoro::Task<Result<Codes>> importing(QString password, QString session, CancelToken stop = CancelToken())
{
    Result<Codes> result;
    try {
        result.value =
            co_await BitwardenCLI::importCodes(SecretBuffer(password), SecretBuffer(session), std::move(stop));
    } catch (const BitwardenCLI::Failure& failure) {
        result.error = failure.message();
    } catch (const VaultCode::DecodingError& error) {
        result.error = QString::fromUtf8(error.what());
    } catch (const CancelToken::Cancelled&) {
        result.error = QStringLiteral("cancelled");
    }
    co_return result;
}

// The value is true only when setServer returned; only a Failure is caught, as a cancel token
// never reaches it.
QCoro::Task<Result<bool>> settingServer(BitwardenCLI::Region region)
{
    Result<bool> result;
    try {
        co_await BitwardenCLI::setServer(region);
        result.value = true;
    } catch (const BitwardenCLI::Failure& failure) {
        result.error = failure.message();
    }
    co_return result;
}

// An import that gives no answer within 30 s yields the error "no answer", so the expectations
// fail with a readable text instead of on an empty optional.
Result<Codes> runImport(const QString& password, const QString& session)
{
    return TestSupport::await(importing(password, session), 30s)
        .value_or(Result<Codes>{std::nullopt, "no answer"});
}

BitwardenCLI::Status runStatus()
{
    // A status that never answers compares as the default Status.
    return TestSupport::await(BitwardenCLI::status(), 30s).value_or(BitwardenCLI::Status{});
}

bool processAlive(pid_t pid)
{
    // Signal 0 tests only whether the process exists. The pid > 0 guard matters because kill with
    // 0 or a negative pid targets a process group.
    return pid > 0 && ::kill(pid, 0) == 0;
}

// Shows that the main thread ran while the bridge waited on a child: the stand-in's `command` holds
// (once it answered, or when it is told to end) until a tick of the main thread releases it, and
// notes that it was let go. A bridge that blocked the main thread until the child ended would let
// it hold until SIGKILL, and no note would be there, whatever the machine's speed.
class ReleasedByTheMainThread {
public:
    // Writes "<command>.hold" so the client holds, then polls every 10 ms for "<command>.held" and
    // answers with "release". The timer belongs to the constructing thread and ticks only while
    // that thread's event loop runs, which is what the test relies on.
    ReleasedByTheMainThread(const StandInBitwarden& bw, const QString& command)
        : m_bw(bw), m_held(bw.filePath(command + ".held")), m_released(bw.filePath(command + ".released"))
    {
        bw.write(command + ".hold", "");
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            if (QFile::exists(m_held)) {
                m_tick.stop();
                m_bw.write("release", "");
            }
        });
        m_tick.start(10ms);
    }

    // True once the client has written "<command>.released", which it does only after a release it
    // was given.
    bool released() const { return QFile::exists(m_released); }

private:
    // Held by reference: the StandInBitwarden must outlive this object, as the fixture member does
    // in every use here.
    const StandInBitwarden& m_bw;
    QString m_held;
    QString m_released;
    QTimer m_tick;
};

// Every test starts with settings that find the stand-in and nothing else.
class Bridge : public testing::Test {
protected:
    // Each test starts from default settings with only the search path pointing at this test's
    // client folder.
    void SetUp() override { useSettings(); }
    // Resets to default settings so no later test inherits a path to this fixture's folder, which
    // is deleted with it.
    void TearDown() override { BitwardenCLI::setSettings({}); }

    // Starts from a fresh default Settings each call, sets the path, then applies the change. A
    // change can override the path too, as the test without a client does.
    void useSettings(std::function<void(BitwardenCLI::Settings&)> change = {})
    {
        BitwardenCLI::Settings settings;
        settings.path = bw.searchPath();
        if (change) {
            change(settings);
        }
        BitwardenCLI::setSettings(settings);
    }

    // A separate client folder per test, so files written by one scenario never reach another.
    StandInBitwarden bw;
};

// --- The import --------------------------------------------------------------------------------

struct ImportCase {
    const char* name;
    // Puts the client into the row's state before the import runs; it may overwrite items.json.
    std::function<void(const StandInBitwarden&)> scenario;
    QString password;
    // A pasted session key. When it is blank after trimming, unlock runs instead and its key is
    // used.
    QString session;
    QStringList commands; // after "--version" and "status"
    std::vector<std::string> codes;
    // The exact error text expected; empty when the import succeeds.
    QString error;
    // Short only for a row whose list never answers: the others keep the shipped one, which no
    // slow machine runs out of.
    std::optional<std::chrono::milliseconds> listTimeout = std::nullopt;
};

class Import : public Bridge, public testing::WithParamInterface<ImportCase> {};

TEST_P(Import, RunsTheCommandsAndKeepsTheSecretsWhereTheyBelong)
{
    const ImportCase& c = GetParam();
    // Written before the scenario so a row can replace it, as ListNotJSONLocksTwice does.
    bw.write("items.json", kItems);
    c.scenario(bw);
    useSettings([&c](BitwardenCLI::Settings& settings) {
        // The shipped list time-out stays unless the row sets its own. The short grace only bounds
        // how long a hanging child outlives its time-out.
        settings.listTimeout = c.listTimeout.value_or(settings.listTimeout);
        settings.grace = 300ms;
    });

    // Snapshot of this process's environment, to show the import passes secrets only to children
    // and never sets them here.
    const QProcessEnvironment before = QProcessEnvironment::systemEnvironment();
    const Result<Codes> result = runImport(c.password, c.session);

    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(names(result.value.value_or(Codes{})), c.codes);
    EXPECT_EQ(bw.commands(), QStringList({"--version", "status"}) + c.commands);

    // The password reaches only "unlock" and the key only "sync" and "list", each through the
    // environment; neither appears in an argument, another child, the message or our environment.
    const QString key = c.session.trimmed().isEmpty() ? QString::fromUtf8(kKey) : c.session.trimmed();
    // Every child call is checked. The key looked for is the trimmed pasted session, or the
    // unlock's key when none was given.
    for (const StandInBitwarden::Call& call : bw.calls()) {
        SCOPED_TRACE(call.arguments.join(' ').toStdString());
        // Each call ends with --nointeraction, so the client can never stop to ask a question.
        EXPECT_EQ(call.arguments.value(call.arguments.size() - 1), "--nointeraction");
        // "eof" means the child found its standard input already closed.
        EXPECT_EQ(call.stdinState, "eof");
        // The password variable is present exactly on unlock and absent on every other command.
        EXPECT_EQ(call.hasVariable("VARNOLET_BW_PASSWORD"), call.command() == "unlock");
        if (call.command() == "unlock") {
            EXPECT_EQ(call.variable("VARNOLET_BW_PASSWORD"), c.password);
        }
        // BW_SESSION is present exactly on sync and list, and always holds the key this import
        // chose.
        EXPECT_EQ(call.hasVariable("BW_SESSION"), call.command() == "sync" || call.command() == "list");
        if (call.hasVariable("BW_SESSION")) {
            EXPECT_EQ(call.variable("BW_SESSION"), key);
        }
        for (const QString& arg : call.arguments) {
            EXPECT_FALSE(arg.contains(kPassword) || arg.contains(key));
        }
        // The two secret-carrying variables are skipped here because the checks above already pin
        // their values.
        for (const auto& [name, value] : call.environment) {
            if (name != "VARNOLET_BW_PASSWORD" && name != "BW_SESSION") {
                EXPECT_FALSE(value.contains(kPassword) || value.contains(key)) << name.toStdString();
            }
        }
    }
    // "PASSWORD" is the prefix of every item password in kItems, so this also catches vault data
    // leaking into the message.
    EXPECT_FALSE(result.error.contains(kPassword) || result.error.contains(key) ||
                 result.error.contains("PASSWORD"));
    EXPECT_EQ(QProcessEnvironment::systemEnvironment(), before);
}

// Signs the client in with a locked vault.
const auto locked = [](const StandInBitwarden& bw) {
    bw.signIn("locked");
};

// Only an import that ran unlock locks again afterwards. A pasted session is trimmed and never
// locked, and a session of spaces unlocks without a relock. An import that fails at unlock runs
// nothing further, while a failure after unlock still ends with lock.
INSTANTIATE_TEST_SUITE_P(
    Cases, Import,
    testing::Values(
        ImportCase{"LockedWithTheRightPassword",
                   locked,
                   kPassword,
                   "",
                   {"unlock", "sync", "list", "lock"},
                   {"Mail", "Shop"},
                   ""},
        ImportCase{"AlreadyUnlockedIsLeftUnlocked",
                   [](const StandInBitwarden& bw) { bw.signIn("unlocked"); },
                   kPassword,
                   "",
                   {"unlock", "sync", "list"},
                   {"Mail", "Shop"},
                   ""},
        ImportCase{"PastedSessionIsTrimmedAndNeverLocked",
                   [](const StandInBitwarden& bw) { bw.signIn("locked", kPassword, "PASTED-K3Y"); },
                   "",
                   " PASTED-K3Y\n",
                   {"sync", "list"},
                   {"Mail", "Shop"},
                   ""},
        ImportCase{"SessionOfSpacesUnlocksButDoesNotRelock",
                   locked,
                   kPassword,
                   "   ",
                   {"unlock", "sync", "list"},
                   {"Mail", "Shop"},
                   ""},
        ImportCase{"WrongPassword", locked, "wrong", "", {"unlock"}, {}, "Invalid master password."},
        ImportCase{"SignedOut",
                   [](const StandInBitwarden&) {},
                   kPassword,
                   "",
                   {"unlock"},
                   {},
                   "You are not logged in."},
        ImportCase{"SyncFails",
                   [](const StandInBitwarden& bw) {
                       // Sync exits 1; the error is its first non-empty stderr line, kept
                       // untrimmed, with the spaces around it.
                       bw.signIn("locked");
                       bw.write("sync.exit", "1");
                       bw.write("sync.stderr", "\n\n  Sync failed: 502 \nmore");
                   },
                   kPassword,
                   "",
                   {"unlock", "sync", "lock"},
                   {},
                   "  Sync failed: 502 "},
        ImportCase{"ListNotJSONLocksTwice",
                   [](const StandInBitwarden& bw) {
                       // The list is not JSON, so decoding throws after list; the expected
                       // commands show lock run twice on this path.
                       bw.signIn("locked");
                       bw.write("items.json", "Not JSON");
                   },
                   kPassword,
                   "",
                   {"unlock", "sync", "list", "lock", "lock"},
                   {},
                   "The data is not valid JSON (error at byte 1)."},
        ImportCase{"ListHangs",
                   [](const StandInBitwarden& bw) {
                       // The list never answers, so the short list time-out ends it and the
                       // message gives that time, 1.5 seconds.
                       bw.signIn("locked");
                       bw.write("list.hang", "");
                   },
                   kPassword,
                   "",
                   {"unlock", "sync", "list", "lock"},
                   {},
                   "Bitwarden CLI did not answer within 1.5 seconds",
                   1500ms},
        ImportCase{"ListFailsWithTheVaultOnStandardOutput",
                   [](const StandInBitwarden& bw) {
                       // List exits 1 while printing the vault; the message is the exit text,
                       // never a line of that output.
                       bw.signIn("locked");
                       bw.write("list.exit", "1");
                       bw.write("list.stdout", kItems);
                   },
                   kPassword,
                   "",
                   {"unlock", "sync", "list", "lock"},
                   {},
                   "bw exited with 1"},
        ImportCase{"UnlockFailsWithTheKeyOnStandardOutput",
                   [](const StandInBitwarden& bw) {
                       // Unlock exits 1 after printing the key; the message is again the exit
                       // text, so the key stays out of it.
                       bw.signIn("locked");
                       bw.write("unlock.exit", "1");
                       bw.write("unlock.stdout", kKey);
                   },
                   kPassword,
                   "",
                   {"unlock"},
                   {},
                   "bw exited with 1"}),
    TestSupport::CaseName());

// The recording env finds no bw on the path, so each status ask stops after --version with default
// fields. An import stops after --version and unlock with "Bitwarden CLI not found".
TEST_F(Bridge, WithoutAClientStatusAsksOnlyForTheVersionAndTheImportFails)
{
    // Removing the executable leaves only the recording env and the system folders on the path.
    QDir(bw.folder()).remove("bw");
    const QString env = bw.recordingEnv();
    useSettings([&](BitwardenCLI::Settings& settings) {
        settings.env = env;
        settings.path = bw.folder() + ":/usr/bin:/bin";
    });
    EXPECT_EQ(runStatus(), BitwardenCLI::Status{});
    EXPECT_EQ(runStatus().region(), BitwardenCLI::Region::us());
    // One env call per runStatus: two calls, both only --version.
    ASSERT_EQ(bw.envCalls().size(), 2u);
    EXPECT_EQ(bw.envCalls()[0], QStringList({"bw", "--version", "--nointeraction"}));

    const Result<Codes> result = runImport(kPassword, "");
    EXPECT_EQ(result.error, "Bitwarden CLI not found");
    // The import adds its own --version at index 2 and unlock at index 3.
    ASSERT_EQ(bw.envCalls().size(), 4u);
    EXPECT_EQ(bw.envCalls()[3].value(1), "unlock");
}

// A cancelled wait returns "cancelled" at once, while the import itself runs on to its relock once
// the held list is let go.
TEST_F(Bridge, StoppingTheWaitLeavesTheImportToFinishWithItsRelock)
{
    bw.signIn("locked");
    bw.write("items.json", kItems);
    // The list answers and then holds until the test lets it go; the wait is stopped meanwhile.
    bw.write("list.hold", "");
    // Cancelled from the polling timer once the client reports that the list is held.
    CancelToken stop;
    QTimer held;
    QObject::connect(&held, &QTimer::timeout, [&] {
        if (QFile::exists(bw.filePath("list.held"))) {
            held.stop();
            stop.cancel();
        }
    });
    held.start(10ms);
    // A 10 s bound, so a wait that lasted as long as the held client fails at the assertion and
    // does not hang.
    const auto result = TestSupport::await(importing(kPassword, "", stop), 10s);
    ASSERT_TRUE(result.has_value()) << "the wait lasted as long as the client";
    EXPECT_EQ(result->error, "cancelled");
    // Let go only after the cancel is seen; the relock must then follow without anyone waiting on
    // the import.
    bw.write("release", "");
    EXPECT_TRUE(TestSupport::spinUntil([&] { return bw.commands().contains("lock"); }, 10s));
    EXPECT_EQ(bw.commands(), QStringList({"--version", "status", "unlock", "sync", "list", "lock"}));
}

// --- Status, server and messages ---------------------------------------------------------------

struct StatusCase {
    const char* name;
    // Empty means no status.json is written, and the client answers as signed out.
    QByteArray statusJSON; // empty: the stand-in's default (signed out)
    BitwardenCLI::Status expected;
    // Empty for a server that matches neither cloud region.
    std::optional<BitwardenCLI::Region> region;
};

class StatusCases : public Bridge, public testing::WithParamInterface<StatusCase> {};

TEST_P(StatusCases, ReadsOnlyTextFieldsAndDefaultsTheRest)
{
    if (!GetParam().statusJSON.isEmpty()) {
        bw.write("status.json", GetParam().statusJSON);
    }
    // Written with a leading space and a line break; every expected version is the trimmed
    // "2026.6.0".
    bw.write("version", " 2026.6.0\n");
    const BitwardenCLI::Status status = runStatus();
    EXPECT_EQ(status, GetParam().expected);
    EXPECT_EQ(status.region(), GetParam().region);
}

// The version is fixed to the trimmed text written in the test above.
BitwardenCLI::Status status(QString server, std::optional<QString> email, QString state)
{
    return {QStringLiteral("2026.6.0"), std::move(server), std::move(email), std::move(state)};
}

const BitwardenCLI::Region us = BitwardenCLI::Region::us();
const BitwardenCLI::Region eu = BitwardenCLI::Region::eu();

// A null, absent or mistyped serverUrl gives the default cloud address and the US region. Text
// that is not a JSON object gives all defaults. A region is found only when the whole host matches
// a cloud vault host: a cloud name as a subdomain, in the path or without a scheme gives no
// region.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusCases,
    testing::Values(
        StatusCase{"SignedOut", "", status("https://bitwarden.com", std::nullopt, "unauthenticated"), us},
        StatusCase{"NullServer", R"({"serverUrl":null,"userEmail":"a@b.test","status":"locked"})",
                   status("https://bitwarden.com", "a@b.test", "locked"), us},
        StatusCase{"AbsentServer", R"({"status":"unlocked"})",
                   status("https://bitwarden.com", std::nullopt, "unlocked"), us},
        StatusCase{"EU", R"({"serverUrl":"https://vault.bitwarden.eu","status":"locked"})",
                   status("https://vault.bitwarden.eu", std::nullopt, "locked"), eu},
        StatusCase{"SelfHosted", R"({"serverUrl":"https://vault.company.example","status":"locked"})",
                   status("https://vault.company.example", std::nullopt, "locked"), std::nullopt},
        StatusCase{"SelfHostedNamedAfterTheCloud",
                   R"({"serverUrl":"https://bitwarden.company.example","status":"locked"})",
                   status("https://bitwarden.company.example", std::nullopt, "locked"), std::nullopt},
        StatusCase{"CloudNameInThePath",
                   R"({"serverUrl":"https://pw.company.example/bitwarden.com","status":"locked"})",
                   status("https://pw.company.example/bitwarden.com", std::nullopt, "locked"), std::nullopt},
        StatusCase{"NoScheme", R"({"serverUrl":"bitwarden.company.example","status":"locked"})",
                   status("bitwarden.company.example", std::nullopt, "locked"), std::nullopt},
        StatusCase{"NotJSON", "Welcome", status("https://bitwarden.com", std::nullopt, "unauthenticated"),
                   us},
        StatusCase{"Array", R"([{"status":"unlocked"}])",
                   status("https://bitwarden.com", std::nullopt, "unauthenticated"), us},
        StatusCase{"MistypedFields", R"({"serverUrl":7,"userEmail":["a"],"status":true})",
                   status("https://bitwarden.com", std::nullopt, "unauthenticated"), us}),
    TestSupport::CaseName());

// A failing status keeps the version already read and leaves the other fields at their defaults;
// nothing further is asked.
TEST_F(Bridge, StatusKeepsTheVersionWhenStatusFails)
{
    bw.write("status.exit", "1");
    EXPECT_EQ(runStatus(), status("https://bitwarden.com", std::nullopt, "unauthenticated"));
    EXPECT_EQ(bw.commands(), QStringList({"--version", "status"}));
}

TEST_F(Bridge, RegionsInPickerOrder)
{
    // The order here is the order a region picker shows; US comes first.
    const auto& all = BitwardenCLI::Region::all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].rawValue(), "US");
    EXPECT_EQ(all[0].server(), "https://vault.bitwarden.com");
    EXPECT_EQ(all[0].domain(), "bitwarden.com");
    EXPECT_EQ(all[1].rawValue(), "EU");
    EXPECT_EQ(all[1].server(), "https://vault.bitwarden.eu");
    EXPECT_EQ(all[1].vaultHost(), "vault.bitwarden.eu");
    EXPECT_NE(qHash(all[0]), qHash(all[1]));
}

struct MessageCase {
    const char* name;
    QByteArray exit;
    QByteArray out;
    QByteArray err;
    QString message;
};

class Messages : public Bridge, public testing::WithParamInterface<MessageCase> {};

// The error is the first non-empty line: standard error is read before standard output.
TEST_P(Messages, FirstNonEmptyLine)
{
    bw.write("config.exit", GetParam().exit);
    bw.write("config.stdout", GetParam().out);
    bw.write("config.stderr", GetParam().err);
    const auto result = TestSupport::await(settingServer(eu), 30s);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->error, GetParam().message);
}

// Blank lines are skipped and the line is kept untrimmed. With both outputs empty the text is "bw
// exited with N", invalid UTF-8 becomes U+FFFD, and exit 127 always reads "Bitwarden CLI not
// found", whatever was printed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Messages,
    testing::Values(MessageCase{"StandardErrorFirst", "1", "out line", "err line\nsecond", "err line"},
                    MessageCase{"BlankLinesBeforeUntrimmed", "1", "", "\n\n \tUntrimmed \n", " \tUntrimmed "},
                    MessageCase{"StandardOutputWhenNoError", "2", "\nout line\n", "", "out line"},
                    MessageCase{"BothEmpty", "1", "", "", "bw exited with 1"},
                    MessageCase{"OnlyLineBreaks", "3", "\n\n", "\n", "bw exited with 3"},
                    MessageCase{"InvalidUTF8Replaced", "1", "", "Bad \xFF byte", "Bad \uFFFD byte"},
                    MessageCase{"Status127", "127", "", "whatever", "Bitwarden CLI not found"}),
    TestSupport::CaseName());

// setServer sends the region's vault address as a single config call and nothing else.
TEST_F(Bridge, SetServerSendsTheRegionsVaultAddress)
{
    const auto result = TestSupport::await(settingServer(eu), 30s);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->value.has_value()) << result->error.toStdString();
    ASSERT_EQ(bw.calls().size(), 1u);
    EXPECT_EQ(bw.calls()[0].arguments,
              QStringList({"config", "server", "https://vault.bitwarden.eu", "--nointeraction"}));
}

// Variables that change the client's output are removed, inherited session and password variables
// never pass through, and proxy, data-folder and CA settings do. PATH is the configured search
// path, and this process keeps its own values.
TEST_F(Bridge, ChildrenGetNoneOfTheVariablesThatChangeTheClient)
{
    const ScopedEnvironment environment({{"BW_SESSION", "OLDKEY"},
                                         {"BW_QUIET", "true"},
                                         {"BW_RESPONSE", "true"},
                                         {"BW_CLEANEXIT", "true"},
                                         {"BW_RAW", "true"},
                                         {"BW_PRETTY", "true"},
                                         {"VARNOLET_BW_PASSWORD", "OLDPASSWORD"},
                                         {"BITWARDENCLI_APPDATA_DIR", "/tmp/bw-data"},
                                         {"HTTPS_PROXY", "http://proxy.test:3128"},
                                         {"NODE_EXTRA_CA_CERTS", "/tmp/ca.pem"}});
    bw.signIn("locked");
    bw.write("items.json", kItems);
    const Result<Codes> result = runImport(kPassword, "");
    EXPECT_EQ(names(result.value.value_or(Codes{})), (std::vector<std::string>{"Mail", "Shop"}));
    // Six calls: --version, status, unlock, sync, list and lock.
    ASSERT_EQ(bw.calls().size(), 6u);
    for (const StandInBitwarden::Call& call : bw.calls()) {
        SCOPED_TRACE(call.command().toStdString());
        for (const char* name : {"BW_QUIET", "BW_RESPONSE", "BW_CLEANEXIT", "BW_RAW", "BW_PRETTY"}) {
            EXPECT_FALSE(call.hasVariable(name)) << name;
        }
        EXPECT_NE(call.variable("BW_SESSION"), "OLDKEY");
        EXPECT_NE(call.variable("VARNOLET_BW_PASSWORD"), "OLDPASSWORD");
        EXPECT_EQ(call.variable("BITWARDENCLI_APPDATA_DIR"), "/tmp/bw-data");
        EXPECT_EQ(call.variable("HTTPS_PROXY"), "http://proxy.test:3128");
        EXPECT_EQ(call.variable("NODE_EXTRA_CA_CERTS"), "/tmp/ca.pem");
        EXPECT_EQ(call.variable("PATH"), bw.searchPath());
    }
    EXPECT_EQ(qgetenv("BW_SESSION"), "OLDKEY");
    EXPECT_EQ(qgetenv("VARNOLET_BW_PASSWORD"), "OLDPASSWORD");
}

// --- Time-outs ---------------------------------------------------------------------------------

class TimeOuts : public Bridge {
protected:
    // A time-out of 1.2 s and a grace of 0.3 s, so the expected texts and the elapsed bound below
    // follow from them.
    void SetUp() override
    {
        // Long enough for the stand-in to start on a busy machine before it hangs.
        useSettings([](BitwardenCLI::Settings& settings) {
            settings.timeout = 1200ms;
            settings.grace = 300ms;
        });
    }
};

TEST_F(TimeOuts, SlowChildFails)
{
    // Far slower than the wait below: a bridge that waited for the child would never answer.
    bw.write("config.delay", "600");
    const auto result = TestSupport::await(settingServer(us), 30s);
    ASSERT_TRUE(result.has_value()) << "the bridge waited for the slow child";
    // The message states the time-out in seconds with one decimal.
    EXPECT_EQ(result->error, "Bitwarden CLI did not answer within 1.2 seconds");
}

// Even a child that exits 0 once it is sent SIGTERM has timed out, so the call still fails.
TEST_F(TimeOuts, ExitZeroOnSIGTERMStillFails)
{
    bw.write("config.hang", "");
    bw.write("config.exit0-on-term", "");
    const auto result = TestSupport::await(settingServer(us), 30s);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->value.has_value());
    EXPECT_EQ(result->error, "Bitwarden CLI did not answer within 1.2 seconds");
}

TEST_F(TimeOuts, ChildIgnoringSIGTERMAndItsGrandchildAreKilled)
{
    bw.write("config.hang", "");
    bw.write("config.ignore-term", "");
    bw.write("config.grandchild", "");
    QElapsedTimer elapsed;
    elapsed.start();
    const auto result = TestSupport::await(settingServer(us), 30s);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->error, "Bitwarden CLI did not answer within 1.2 seconds");
    // The grace (0.3 s) passed after the time-out (1.2 s): only SIGKILL ended it. Qt timers may
    // fire up to 5 % early, so half the grace is the margin.
    EXPECT_GE(elapsed.elapsed(), 1350);
    // The client writes its grandchild's pid to this file, so the test can check that the whole
    // group was killed.
    QFile pidFile(bw.filePath("config.grandchild.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t grandchild = static_cast<pid_t>(pidFile.readAll().toInt());
    // Killed, then reaped by whoever adopted it.
    EXPECT_TRUE(TestSupport::spinUntil([&] { return !processAlive(grandchild); }));
}

// Stderr gets 1,048,576 bytes, under the raised limit of 2,097,152. The bridge must drain that
// pipe while the child runs; otherwise the child blocks on a full pipe until the time-out.
TEST_F(TimeOuts, MuchOutputOnStandardErrorDoesNotBlock)
{
    // More than a pipe holds, under a limit raised for the purpose.
    useSettings([](BitwardenCLI::Settings& settings) {
        settings.timeout = 10s;
        settings.errorLimit = 2 << 20;
    });
    bw.write("version.noise", QByteArray::number(1 << 20));
    const BitwardenCLI::Status status = runStatus();
    EXPECT_EQ(status.version, "2026.6.0");
}

TEST_F(TimeOuts, MainThreadKeepsRunningWhileAChildRuns)
{
    // A 30 s time-out, so only the main thread's release, not the time-out, can end the held
    // child.
    useSettings([](BitwardenCLI::Settings& settings) { settings.timeout = 30s; });
    const ReleasedByTheMainThread child(bw, "config");
    const auto result = TestSupport::await(settingServer(us), 60s);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->value.has_value()) << result->error.toStdString();
    // A bridge that held the main thread could never let the child go: the stand-in then ends only
    // by SIGKILL at the grace, and never notes its release. One that did not may answer before the
    // child has noted it, so the note is waited for.
    EXPECT_TRUE(TestSupport::spinUntil([&] { return child.released(); }, 10s)) << "the main thread was held while the child ran";
}

// --- Bounded output ------------------------------------------------------------------------------

// A client that prints without end (or far more than any answer) is ended at its command's limit,
// and the call fails with one short text; the main thread keeps running meanwhile. Limits for the
// vault list are smaller here than in the application so the fixture stays small; the others are
// the application's.
struct CapCase {
    const char* name;
    std::function<void(const StandInBitwarden&)> scenario;
    // Which bridge call a row makes.
    enum class Call { setServer, import, status } call;
    // The exact error text; the status call has none and shows an overflow as an empty version.
    QString error;         // empty: the call succeeds
    QStringList commands;  // what ran
    // The command that holds until the main thread lets it go.
    QString held;          // the command that holds until the main thread lets it go
    // Set when the command leaves a grandchild that ignores SIGTERM, which only the group kill
    // after the grace can end.
    bool grandchild = false;
};

class Caps : public Bridge, public testing::WithParamInterface<CapCase> {};

// The list limit for this suite: 1,048,576 bytes.
constexpr int kListLimit = 1 << 20;

// A vault list of about `size` bytes: one login whose notes fill it.
QByteArray listOfSize(int size)
{
    // The size counts only the notes, so the JSON around them makes listOfSize(kListLimit) a
    // little larger than the limit.
    return R"([{"object":"item","id":"i1","name":"Mail","notes":")" + QByteArray(size, 'n') +
           R"(","login":{"username":"alice","totp":"JBFHX9CSUMMI2IFV"}}])";
}

TEST_P(Caps, EndsTheChildAndFailsWithOneShortText)
{
    const CapCase& c = GetParam();
    bw.signIn("locked");
    bw.write("items.json", kItems);
    c.scenario(bw);
    // Only a group member that ignores SIGTERM waits for the grace; others end once released, and
    // the long grace keeps a slow machine from killing them first.
    useSettings([&c](BitwardenCLI::Settings& settings) {
        settings.listLimit = kListLimit;
        // Rows with a grandchild get a 3 s grace, so its SIGKILL lands well inside the 30 s wait.
        // The others get 30 s, so the release always comes first.
        settings.grace = c.grandchild ? 3s : 30s;
    });
    const ReleasedByTheMainThread child(bw, c.held);

    QString error;
    switch (c.call) {
    case CapCase::Call::setServer: {
        const auto result = TestSupport::await(settingServer(us), 30s);
        ASSERT_TRUE(result.has_value()) << "the child was not ended";
        error = result->error;
        break;
    }
    case CapCase::Call::import: {
        const Result<Codes> result = runImport(kPassword, "");
        error = result.error;
        if (error.isEmpty()) {
            EXPECT_EQ(names(result.value.value_or(Codes{})), std::vector<std::string>{"Mail"});
        }
        break;
    }
    // The status call reports no error: an overflowing version answer only leaves the version
    // empty, and error stays empty for comparison.
    case CapCase::Call::status: {
        const auto status = TestSupport::await(BitwardenCLI::status(), 30s);
        ASSERT_TRUE(status.has_value()) << "the child was not ended";
        EXPECT_EQ(status->version, std::nullopt);
        break;
    }
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(bw.commands(), c.commands);
    // A bridge that held the main thread could never let the child go: the stand-in then ends only
    // by SIGKILL at the grace, and never notes its release. One that did not may answer before the
    // child has noted it, so the note is waited for.
    EXPECT_TRUE(TestSupport::spinUntil([&] { return child.released(); }, 10s)) << "the main thread was held while the bridge waited on the child";
    if (c.grandchild) {
        // The pid file is named after the last command that ran, the one that left the grandchild.
        QFile pidFile(bw.filePath(c.commands.last() + ".grandchild.pid"));
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        const pid_t grandchild = static_cast<pid_t>(pidFile.readAll().toInt());
        EXPECT_TRUE(TestSupport::spinUntil([&] { return !processAlive(grandchild); }))
            << "the group lives on";
    }
}

const QString kOverflow = QStringLiteral("Bitwarden CLI printed more than expected");
// 65,537 bytes, one past 64 KiB. The version row shows that many bytes overflow an answer other
// than the vault list.
const QByteArray kJustOver = QByteArray::number((64 << 10) + 1);
const QStringList kImported{"--version", "status", "unlock", "sync", "list", "lock"};

// Overflows end the child with kOverflow on standard output or standard error, for a single long
// line and for the session key. The vault list has its own limit: 256 KiB is read even though it
// exceeds other answers' limit, and past its limit the import still locks again.
INSTANTIATE_TEST_SUITE_P(
    Cases, Caps,
    testing::Values(
        CapCase{"VersionOutputPastItsLimitGivesNoVersion",
                [](const StandInBitwarden& bw) { bw.write("version", QByteArray((64 << 10) + 1, '9')); },
                CapCase::Call::status, "", {"--version"}, "version"},
        CapCase{"EndlessStandardOutputOfAHangingCommand",
                [](const StandInBitwarden& bw) {
                    bw.write("config.outnoise", QByteArray::number(8 << 20));
                    bw.write("config.hang", "");
                    bw.write("config.grandchild", ""); // which ignores SIGTERM
                },
                CapCase::Call::setServer, kOverflow, {"config"}, "config", true},
        CapCase{"StandardErrorPastItsLimit",
                [](const StandInBitwarden& bw) {
                    bw.write("config.noise", kJustOver);
                    bw.write("config.hang", "");
                },
                CapCase::Call::setServer, kOverflow, {"config"}, "config"},
        CapCase{"OneLongErrorLineOnUnlock",
                [](const StandInBitwarden& bw) {
                    bw.write("unlock.noise", QByteArray::number(20 << 20));
                    bw.write("unlock.exit", "1");
                },
                CapCase::Call::import, kOverflow, {"--version", "status", "unlock"}, "unlock"},
        CapCase{"SessionKeyPastTheOutputLimit",
                [](const StandInBitwarden& bw) { bw.write("unlock.outnoise", kJustOver); },
                CapCase::Call::import, kOverflow, {"--version", "status", "unlock"}, "unlock"},
        CapCase{"VaultListPastItsOwnLimitIsLockedAgain",
                [](const StandInBitwarden& bw) { bw.write("items.json", listOfSize(kListLimit)); },
                CapCase::Call::import, kOverflow, kImported, "list"},
        CapCase{"VaultListLargerThanOtherAnswersIsRead",
                [](const StandInBitwarden& bw) { bw.write("items.json", listOfSize(256 << 10)); },
                CapCase::Call::import, "", kImported, "list"}),
    TestSupport::CaseName());

struct LineCase {
    const char* name;
    QString line;
    QString message;
};

class LongMessages : public Bridge, public testing::WithParamInterface<LineCase> {};

// The message is the first line cut to 300 UTF-16 units: 299 a's plus "bc" become 299 a's plus
// "b". A cut that would split a surrogate pair drops the whole pair instead, giving 299.
TEST_P(LongMessages, KeepTheFirstLineCutTo300Characters)
{
    bw.write("config.exit", "1");
    bw.write("config.stderr", GetParam().line.toUtf8() + "\nsecond line");
    const auto result = TestSupport::await(settingServer(us), 30s);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->error, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LongMessages,
    testing::Values(LineCase{"Exactly300", QString(300, u'a'), QString(300, u'a')},
                    LineCase{"Longer", QString(299, u'a') + QStringLiteral("bc") + QString(5000, u'd'),
                             QString(299, u'a') + u'b'},
                    LineCase{"NoHalfOfASurrogatePair", QString(299, u'a') + QStringLiteral("😀z"), QString(299, u'a')}),
    TestSupport::CaseName());

// ChildProcess with a 1 s time-out and a 0.2 s grace: the shell ends at once, leaving a background
// subshell that writes one file on SIGTERM and another on SIGWINCH and echoes its pid.
TEST(ChildProcess, ChildDoneInTimeIsNeverSignalled)
{
    // The child leaves a background process that would note a SIGTERM to the group, and notes a
    // SIGWINCH from the test. The shell runs the traps of pending signals in the order of their
    // numbers, so a SIGTERM sent before the SIGWINCH is noted first.
    QTemporaryDir dir;
    const QString note = dir.filePath("signalled");
    const QString asked = dir.filePath("asked");
    const QString script = "(trap 'echo TERM > " + note + "; exit 0' TERM; trap 'echo > " + asked +
                           "' WINCH; sleep 5 & wait) >/dev/null 2>&1 & echo $!";
    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    const auto result = TestSupport::await(ChildProcess::execute("/bin/sh", {"-c", script}, env,
                                                                 std::chrono::milliseconds(1000),
                                                                 std::chrono::milliseconds(200)),
                                           10s);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->timedOut);
    EXPECT_EQ(result->status, 0);
    // The background pid the script echoed on standard output.
    const pid_t background = static_cast<pid_t>(result->out.trimmed().toInt());
    ASSERT_GT(background, 0);
    // Timers fire in the order they fall due: a time-out timer left running (due 1 s after the
    // start) would have fired before this one.
    QTimer::singleShot(1500ms, [background] { ::kill(background, SIGWINCH); });
    // Whichever note appears first tells whether a group SIGTERM came before the test's SIGWINCH.
    EXPECT_TRUE(TestSupport::spinUntil([&] { return QFile::exists(asked) || QFile::exists(note); }, 10s));
    EXPECT_FALSE(QFile::exists(note));
    ::kill(background, SIGKILL);
}

// A program that cannot start throws LaunchError instead of returning an exit status. The lambda
// returns true either way, so the await always has a value and only the flag tells the two apart.
TEST(ChildProcess, LaunchFailureIsItsOwnError)
{
    bool launchError = false;
    auto attempt = [](bool* failed) -> QCoro::Task<bool> {
        try {
            co_await ChildProcess::execute("/nonexistent/program", {}, QProcessEnvironment(),
                                           std::chrono::seconds(1), std::chrono::seconds(1));
        } catch (const ChildProcess::LaunchError&) {
            *failed = true;
        }
        co_return true;
    };
    ASSERT_TRUE(TestSupport::await(attempt(&launchError), 10s).has_value());
    EXPECT_TRUE(launchError);
}

} // namespace
