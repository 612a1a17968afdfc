// The command-line modes of the real binary: what each prints, its exit status, and what it leaves
// in the keyring and the preferences.

#include "VarnoletProcess.h"

#include "Mail/MailAccount.h"
#include "Values/Defaults.h"
#include "System/Secrets.h"

#include "KeyringItems.h"
#include "NonRegularFiles.h"
#include "PrivateBus.h"
#include "QtPrinters.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

class CommandLine : public ::testing::Test {
protected:
    TempHome home;
    QString domain = QStringLiteral("cli-%1.test").arg(QUuid::createUuid().toString(QUuid::Id128));
    KeyringItems keyring;

    QString address(const QString& local) const { return local + u'@' + domain; }
    QString key(const QString& local) const { return (address(local) + "@imap." + domain).toLower(); }

    QString prefsPath() const { return Defaults::standardPath(); }
    QByteArray prefsBytes() const
    {
        QFile file(prefsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::vector<MailAccount> savedAccounts() const
    {
        Defaults store(prefsPath());
        return MailAccount::load(store);
    }
    void saveAccounts(const std::vector<MailAccount>& accounts) const
    {
        Defaults store(prefsPath());
        MailAccount::save(accounts, store);
    }

    QString envFile(const QByteArray& bytes, const QString& name = QStringLiteral("mail.env")) const
    {
        const QString path = home.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
};

TEST_F(CommandLine, ImportStoresPasswordsAndSavesTheAccounts)
{
    MailAccount existing = MailAccount::guess(address("Known"));
    saveAccounts({existing});
    const QString path = envFile(QStringLiteral("export KNOWN_USER=known@%1\nKNOWN_PASS=\"old account pw\"\n"
                                                "NEW_USER=new.one@%1\r\nNEW_PASSWORD='new account pw'\r\n")
                                     .arg(domain)
                                     .toUtf8());

    // With a probe flag as well: the import runs, the probe does not.
    const VarnoletRun run = runVarnolet({"--probe", "--import-env", path});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(
        run.lines(),
        QStringList{
            QStringLiteral("Imported 2 password(s) for: %1, %2").arg(address("Known"), address("new.one"))});
    EXPECT_EQ(run.err, "");

    const std::vector<MailAccount> accounts = savedAccounts();
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0], existing);
    EXPECT_EQ(accounts[1].user, address("new.one"));
    EXPECT_EQ(accounts[1].host, "imap." + domain);
    EXPECT_EQ(keyring.read(existing.credentialKey()), "old account pw");
    EXPECT_EQ(keyring.read(key("new.one")), "new account pw");
}

TEST_F(CommandLine, ImportThatMatchesNothingListsTheExistingUsers)
{
    const std::vector<MailAccount> before = {MailAccount::guess(address("first")),
                                             MailAccount::guess(address("second"))};
    saveAccounts(before);
    const VarnoletRun run =
        runVarnolet({"--import-env", envFile("# nothing here\nUSER=no-at-sign\nUSER_PASS=x\n")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines(),
              QStringList{"Imported 0 password(s) for: " + address("first") + ", " + address("second")});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(savedAccounts(), before);

    QFile::remove(prefsPath());
    const VarnoletRun empty = runVarnolet({"--import-env", envFile("")});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, "Imported 0 password(s) for: \n");
}

// Every mode moves the legacy plain-text file into the keyring first, even one that only prints
// its usage line.
TEST_F(CommandLine, UsageLineWithoutAPathAfterTheLegacyMigration)
{
    const struct {
        const char* name;
        QStringList arguments;
    } cases[] = {
        {"flag alone", {"--import-env"}},
        {"flag last, after a probe flag", {"--probe-vault", "--import-env"}},
    };
    for (const auto& row : cases) {
        const QString legacy = Secrets::legacyFilePath();
        QDir().mkpath(QFileInfo(legacy).absolutePath());
        QFile file(legacy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{key("legacy"), "legacy pw"}}).toJson());
        file.close();

        const VarnoletRun run = runVarnolet(row.arguments);
        EXPECT_EQ(run.exitCode, 1) << row.name;
        EXPECT_EQ(run.out, "Usage: Varnolet --import-env <path/to/.env>\n") << row.name;
        EXPECT_EQ(run.err, "") << row.name;
        EXPECT_FALSE(QFile::exists(legacy)) << row.name;
        EXPECT_EQ(keyring.read(key("legacy")), "legacy pw") << row.name;
        Secrets::removeBlocking(key("legacy"));
    }
    EXPECT_FALSE(QFile::exists(prefsPath()));
}

TEST_F(CommandLine, FailedImportSavesNothing)
{
    const std::vector<MailAccount> before = {MailAccount::guess(address("kept"))};
    saveAccounts(before);
    const QByteArray prefs = prefsBytes();
    const QByteArray body = QStringLiteral("A_USER=added@%1\nA_PASS=pw\n").arg(domain).toUtf8();

    PrivateBus noKeyring;
    ASSERT_FALSE(noKeyring.address().isEmpty()) << noKeyring.error().toStdString();
    const struct {
        const char* name;
        QString path;
        std::vector<std::pair<QString, QString>> environment;
        QString line;
    } cases[] = {
        {"missing file",
         home.filePath("absent.env"),
         {},
         "Import failed: The file “absent.env” couldn’t be opened because there is no such file."},
        {"not UTF-8",
         envFile(body + "B_USER=caf\xe9@x\n", "latin1.env"),
         {},
         "Import failed: The file “latin1.env” couldn’t be opened using text encoding Unicode (UTF-8)."},
        // A session bus on which no Secret Service runs.
        {"no keyring",
         envFile(body),
         {{"DBUS_SESSION_BUS_ADDRESS", noKeyring.address()}},
         "Import failed: The Keychain request failed (-25291)."},
    };
    for (const auto& row : cases) {
        const VarnoletRun run = runVarnolet({"--import-env", row.path}, row.environment);
        EXPECT_EQ(run.exitCode, 1) << row.name;
        EXPECT_EQ(run.lines(), QStringList{row.line}) << row.name;
        EXPECT_EQ(run.err, "") << row.name;
        EXPECT_EQ(prefsBytes(), prefs) << row.name;
        EXPECT_EQ(keyring.read(key("added")), std::nullopt) << row.name;
    }
}

// What is not a regular file is refused at once, never waited on: a FIFO nobody writes (opened the
// ordinary way, it waits for a writer for ever), a socket, a device, a folder; and a FIFO put where
// the legacy password file is looked for at every start does not hold up the import. A pipe the
// shell hands over, `<(command)`, is read; beside it the same file given by its path.
TEST_F(CommandLine, NonRegularFilesAreRefusedAndShellPipesRead)
{
    const auto fifo = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(TestSupport::makeFifo(path)) << path.toStdString();
        return path;
    };
    const QString socketPath = home.filePath("socket.env");
    ASSERT_TRUE(TestSupport::makeSocket(socketPath));
    ASSERT_TRUE(QDir(home.path()).mkdir("folder.env"));
    const QString refused =
        QStringLiteral("Import failed: The file “%1” couldn’t be opened because it is not a regular file.");
    const struct {
        const char* name;
        QString path;
        QString line;
    } cases[] = {
        {"a FIFO", fifo(home.filePath("fifo.env")), refused.arg("fifo.env")},
        {"a socket", socketPath, refused.arg("socket.env")},
        {"a device", "/dev/zero", refused.arg("zero")},
        {"a folder", home.filePath("folder.env"), refused.arg("folder.env")},
    };
    for (const auto& row : cases) {
        const VarnoletRun run = runVarnolet({"--import-env", row.path}, {}, std::chrono::seconds(20));
        ASSERT_TRUE(run.finished) << row.name << ": still waiting";
        EXPECT_EQ(run.exitCode, 1) << row.name;
        EXPECT_EQ(run.lines(), QStringList{row.line}) << row.name;
        EXPECT_EQ(run.err, "") << row.name;
    }
    EXPECT_FALSE(QFile::exists(prefsPath()));

    fifo(Secrets::legacyFilePath());
    const QString path = envFile(QStringLiteral("PIPED_USER=piped@%1\nPIPED_PASS=pw\n").arg(domain).toUtf8());
    const struct {
        const char* name;
        QString program;
        QStringList arguments;
    } readable[] = {
        {"normal: the file", varnoletBinary(), {"--import-env", path}},
        {"the file through the shell's pipe",
         "bash",
         {"-c", "exec \"$1\" --import-env <(cat \"$2\")", "bash", varnoletBinary(), path}},
    };
    for (const auto& row : readable) {
        const VarnoletRun run =
            runProgram(row.program, row.arguments, varnoletEnvironment(), std::chrono::seconds(20));
        ASSERT_TRUE(run.finished) << row.name << ": still waiting";
        EXPECT_EQ(run.exitCode, 0) << row.name;
        EXPECT_EQ(run.lines(), QStringList{"Imported 1 password(s) for: " + address("piped")}) << row.name;
        EXPECT_EQ(run.err, "") << row.name;
    }
    EXPECT_EQ(keyring.read(key("piped")), "pw");
}

// An argument that only begins with a flag is no flag: the application starts (here on a private
// bus and the offscreen platform, so it meets no other instance and needs no display).
TEST_F(CommandLine, LookalikeFlagsStartTheApplication)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << bus.error().toStdString();
    for (const char* argument : {"--import-env=x", "--probes", "-probe"}) {
        QProcess process;
        process.setProcessEnvironment(varnoletEnvironment(
            {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"QT_QPA_PLATFORM", "offscreen"}}));
        process.start(varnoletBinary(), {QString::fromLatin1(argument)});
        ASSERT_TRUE(process.waitForStarted(10'000));
        EXPECT_FALSE(process.waitForFinished(2'000)) << argument << ": ended as a command-line mode would";
        process.kill();
        process.waitForFinished(5'000);
        EXPECT_EQ(process.readAllStandardOutput(), "") << argument;
    }
}

} // namespace
