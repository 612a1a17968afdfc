// The search path of the `bw` children, learnt from the real bash and dash as login shells with a
// temporary home folder and start-up files, and from the real npm.
#include "Vault/BitwardenCLI.h"

#include "Async.h"
#include "CaseNames.h"
#include "QtPrinters.h"
#include "ScopedEnvironment.h"
#include "StandInBitwarden.h"
#include "TempHome.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sys/types.h>

namespace {

using namespace std::chrono_literals;

void writeFile(const QString& path, const QByteArray& content)
{
    // An ASSERT failure here only returns from this helper; the calling test carries on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing file reads as empty, which the hanging-profile test uses to see whether the shell
    // ever ran.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool processAlive(const QByteArray& pid)
{
    // Signal 0 only checks existence. The positive-pid guard matters because toInt returns 0 on
    // bad text, and kill with pid 0 would address the whole process group.
    return pid.trimmed().toInt() > 0 && ::kill(static_cast<pid_t>(pid.trimmed().toInt()), 0) == 0;
}

QStringList probedPath()
{
    // A time-out yields the single entry "no answer", which fails every absolute-path expectation.
    return TestSupport::await(BitwardenCLI::path(), 60s).value_or(QString("no answer")).split(':');
}

// Every entry absolute, free of control characters and there once.
void expectClean(const QStringList& entries)
{
    std::set<QString> seen;
    for (const QString& entry : entries) {
        EXPECT_TRUE(entry.startsWith('/')) << entry.toStdString();
        EXPECT_FALSE(entry.contains('\n') || entry.contains('\r')) << entry.toStdString();
        // insert().second is false when the entry was already seen.
        EXPECT_TRUE(seen.insert(entry).second) << "twice: " << entry.toStdString();
    }
}

class SearchPath : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override { useShell(GetParam()); }
    void TearDown() override { BitwardenCLI::setSettings({}); }

    void useShell(const QString& shell, std::chrono::milliseconds timeout = 10s)
    {
        BitwardenCLI::Settings settings;
        settings.shell = shell;
        // Every probe in a test uses this shell and time-out, so useShell is called again to
        // change them.
        settings.probeTimeout = timeout;
        settings.grace = 300ms;
        BitwardenCLI::setSettings(settings);
    }
    // Written into the temporary home, where bash and dash read it as login shells.
    void profile(const QByteArray& text) { writeFile(home.filePath(".profile"), text); }
    QString tools() const { return home.filePath("tools/bin"); }
    // The entries that lead the path when the shell gives nothing, as the time-out test checks.
    QStringList fallback() const
    {
        return {home.filePath(".local/bin"), "/usr/local/bin", "/usr/bin", "/bin"};
    }

    TempHome home;
};

TEST_P(SearchPath, StartUpFilesThatPrintDoNotJoinThePath)
{
    // Output before the PATH change, after it, and one line without a trailing newline, all of
    // which must stay out of the probed path.
    profile(
        "printf 'Welcome'; echo ' to the machine'\nPATH=\"$HOME/tools/bin:$PATH\"; export PATH\nprintf 'no "
        "newline'\n");
    const QStringList entries = probedPath();
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries[0], tools());
    expectClean(entries);
    for (const QString& entry : fallback()) {
        EXPECT_TRUE(entries.contains(entry)) << entry.toStdString();
    }
    // The profile's entry comes before the fallback entries, so .local/bin is not first.
    EXPECT_GT(entries.indexOf(fallback()[0]), 0);
    EXPECT_FALSE(entries.join(':').contains("Welcome") || entries.join(':').contains("newline"));
}

TEST_P(SearchPath, VariablesOfTheApplicationCannotRunCodeInTheShell)
{
    const QByteArray hook = home.filePath("hook.sh").toUtf8();
    writeFile(hook, "touch \"$HOME/ran-hook\"\n");
    // Each variable would make the shell run the hook, override printf or trace into the output if
    // it reached the shell.
    const ScopedEnvironment hostile({{"BASH_ENV", hook},
                                     {"ENV", hook},
                                     {"BASH_FUNC_printf%%", "() { echo hacked; }"},
                                     {"SHELLOPTS", "xtrace"},
                                     {"PS4", "+TRACE "}});
    profile("PATH=\"$HOME/tools/bin:$PATH\"; export PATH\n");
    const QStringList entries = probedPath();
    EXPECT_FALSE(QFile::exists(home.filePath("ran-hook")));
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries[0], tools());
    EXPECT_FALSE(entries.join(':').contains("hacked") || entries.join(':').contains("TRACE"));
    expectClean(entries);
}

TEST_P(SearchPath, EntriesThatAreNotAbsoluteAreDropped)
{
    // Relative entries, ".", empty entries, a duplicate and a trailing colon; only absolute
    // entries survive, each once, with tools first.
    profile("PATH=\"relative/bin:.::$HOME/tools/bin:$HOME/tools/bin:$PATH:\"; export PATH\n");
    const QStringList entries = probedPath();
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries[0], tools());
    expectClean(entries);
}

TEST_P(SearchPath, HangingProfileFallsBackAfterTheTimeOutAndLeavesNothingRunning)
{
    // A short time-out so the probe gives up on the profile below.
    useShell(GetParam(), 1500ms);
    // Records the shell's pid and a background sleep's pid, then waits on the sleep, so the shell
    // never finishes.
    profile("echo $$ > \"$HOME/shell.pid\"\nsleep 1000 &\necho $! > \"$HOME/sleep.pid\"\nwait\n");
    const QStringList entries = probedPath();
    // npm, asked with the same short time-out, may or may not answer in time.
    ASSERT_GE(entries.size(), 4);
    EXPECT_EQ(entries.mid(0, 4), fallback());
    const QByteArray shell = readFile(home.filePath("shell.pid"));
    const QByteArray sleeper = readFile(home.filePath("sleep.pid"));
    ASSERT_FALSE(shell.isEmpty());
    // spinUntil polls until both are gone. A sleep that outlives the shell would show that only
    // the shell was stopped.
    EXPECT_TRUE(TestSupport::spinUntil([&] { return !processAlive(shell) && !processAlive(sleeper); }));
}

TEST_P(SearchPath, CallersThatStartTogetherShareOneShell)
{
    profile("echo run >> \"$HOME/runs\"\n");
    // Both tasks exist before either is awaited. The profile appends one line per shell run.
    QCoro::Task<QString> first = BitwardenCLI::path();
    QCoro::Task<QString> second = BitwardenCLI::path();
    const std::optional<QString> a = TestSupport::await(std::move(first), 60s);
    const std::optional<QString> b = TestSupport::await(std::move(second), 60s);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    // A later call still gets the same answer, and "runs" holds a single line, so one shell served
    // all three.
    EXPECT_EQ(TestSupport::await(BitwardenCLI::path(), 60s), a);
    EXPECT_EQ(readFile(home.filePath("runs")), "run\n");
}

// Test names take the last path section, "bash" or "dash".
INSTANTIATE_TEST_SUITE_P(Shells, SearchPath, testing::Values("/bin/bash", "/bin/dash"),
                         [](const auto& info) { return QString(info.param).section('/', -1).toStdString(); });

class NpmPrefix : public testing::Test {
protected:
    void TearDown() override { BitwardenCLI::setSettings({}); }
    TempHome home;
};

TEST_F(NpmPrefix, GlobalBinFolderComesLast)
{
    if (QStandardPaths::findExecutable("npm", {"/usr/local/bin", "/usr/bin", "/bin"}).isEmpty()) {
        GTEST_SKIP() << "npm is not installed";
    }
    // npm's global prefix in the temporary home; its bin folder must close the probed path.
    writeFile(home.filePath(".npmrc"), "prefix=" + home.filePath("npm-global").toUtf8() + "\n");
    // NODE_OPTIONS of the application would run this script inside npm.
    writeFile(home.filePath("hook.js"), "require('fs').writeFileSync(process.env.HOME + '/ran-node', '')\n");
    // Points NODE_OPTIONS at the hook in the test process; the missing ran-node file shows npm
    // never saw it.
    const ScopedEnvironment hostile({{"NODE_OPTIONS", "--require " + home.filePath("hook.js").toUtf8()}});
    BitwardenCLI::Settings settings;
    settings.shell = "/bin/sh";
    BitwardenCLI::setSettings(settings);
    const QStringList entries = probedPath();
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.last(), home.filePath("npm-global/bin"));
    EXPECT_FALSE(QFile::exists(home.filePath("ran-node")));
    expectClean(entries);
}

// The probe's children see none of the secrets of an import that follows it: the login shell and
// npm log their environment, and the stand-in client is found through the path the shell gave.
TEST_F(NpmPrefix, ProbeChildrenSeeNoSecret)
{
    StandInBitwarden bw;
    bw.signIn("locked", "correct horse", "S3SSIONKEY");
    bw.write("items.json", "[]");
    const QString npm = QStandardPaths::findExecutable("npm", {"/usr/local/bin", "/usr/bin", "/bin"});
    if (npm.isEmpty()) {
        GTEST_SKIP() << "npm is not installed";
    }
    bw.write("npm", "#!/bin/sh\nenv > \"$HOME/npm.env\"\nexec '" + npm.toUtf8() + "' \"$@\"\n");
    QFile::setPermissions(bw.filePath("npm"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(home.filePath(".profile"),
              "env > \"$HOME/shell.env\"\nPATH=\"" + bw.folder().toUtf8() + ":$PATH\"; export PATH\n");
    // Secrets already in the application's environment, which must not reach the probe's children
    // either.
    const ScopedEnvironment inherited({{"BW_SESSION", "OLDKEY"}, {"VARNOLET_BW_PASSWORD", "OLDPASSWORD"}});
    BitwardenCLI::Settings settings;
    settings.shell = "/bin/bash";
    BitwardenCLI::setSettings(settings);

    // Always yields true, so has_value on the await tells a finished import from a time-out; any
    // exception's text lands in error.
    auto import = [](QString* error) -> QCoro::Task<bool> {
        try {
            co_await BitwardenCLI::importCodes(SecretBuffer(u"correct horse"), SecretBuffer());
        } catch (const std::exception& failure) {
            *error = QString::fromUtf8(failure.what());
        }
        co_return true;
    };
    QString error;
    ASSERT_TRUE(TestSupport::await(import(&error), 60s).has_value());
    EXPECT_EQ(error, QString());
    EXPECT_EQ(bw.commands(), QStringList({"--version", "status", "unlock", "sync", "list", "lock"}));

    for (const char* log : {"shell.env", "npm.env"}) {
        // A non-empty log proves the shell or npm actually ran; it must hold no secret and no BW_
        // or VARNOLET variable at all.
        const QByteArray env = readFile(home.filePath(log));
        EXPECT_FALSE(env.isEmpty()) << log;
        for (const char* secret :
             {"correct horse", "S3SSIONKEY", "OLDKEY", "OLDPASSWORD", "BW_", "VARNOLET"}) {
            EXPECT_FALSE(env.contains(secret)) << log << ": " << secret;
        }
        EXPECT_TRUE(env.contains("TERM=dumb")) << log;
    }
}

} // namespace
