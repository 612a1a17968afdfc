// The command-line modes of the real binary: what each prints, its exit status, and what it leaves
// in the keyring and the preferences.

#include "VarnoletProcess.h"

#include "Mail/MailAccount.h"
#include "System/Secrets.h"
#include "Values/Defaults.h"

#include "Async.h"
#include "KeyringItems.h"
#include "NonRegularFiles.h"
#include "PrivateBus.h"
#include "QtPrinters.h"
#include "SmallDisk.h"
#include "TempHome.h"
#include "Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace {

// The settings file as the application writes it, holding only this list.
QByteArray settingsJson(const std::vector<MailAccount>& accounts)
{
    const QJsonObject stored{{"type", "data"},
                             {"value", QString::fromLatin1(MailAccount::encode(accounts).toBase64())}};
    return QJsonDocument(QJsonObject{{"mailAccounts", stored}}).toJson();
}

class CommandLine : public ::testing::Test {
protected:
    TempHome home;
    QString domain = QStringLiteral("cli-%1.test").arg(QUuid::createUuid().toString(QUuid::Id128));
    KeyringItems keyring;

    QString address(const QString& local) const { return local + u'@' + domain; }
    QString key(const QString& local) const { return (address(local) + "@imap." + domain).toLower(); }

    QString prefsPath() const { return Defaults::standardPath(); }
    // The application itself, on a private bus and the offscreen platform (no other instance, no
    // display); true once it runs.
    bool startApplication(QProcess& application, const PrivateBus& bus) const
    {
        application.setProcessEnvironment(varnoletEnvironment({{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                                               {"QT_QPA_PLATFORM", "offscreen"},
                                                               {"QT_LOGGING_RULES", "*=false"},
                                                               {"G_MESSAGES_DEBUG", ""}}));
        application.start(varnoletBinary(), {});
        return application.waitForStarted(10'000);
    }
    // Whether the application's standard error, gathered into `err`, says `line` within 20 s.
    static bool saysOnError(QProcess& application, QByteArray& err, const QByteArray& line)
    {
        return TestSupport::spinUntil(
            [&] {
                err += application.readAllStandardError();
                return err.contains(line);
            },
            std::chrono::seconds(20));
    }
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

// A save that fails: the import says why and ends with 1, and the passwords it stored for accounts
// that did not get listed are taken back (an item that was there before gets its old value again).
TEST_F(CommandLine, ImportThatCannotBeSavedFailsAndTakesBackItsPasswords)
{
    const QString folder = QFileInfo(prefsPath()).absolutePath();
    const struct {
        const char* name;
        std::function<void()> damage;
        int exitCode;
        QString
            line; // "{file}": the settings file, "{folder}" its folder, "{user}": the new account's address
        bool listed;
    } cases[] = {
        {"the settings file is a folder", [&] { QDir().mkpath(prefsPath()); }, 1,
         "Import failed: The settings file “{file}” couldn’t be saved: it is not a regular file.", false},
        {"its folder is a file",
         [&] {
             QDir().mkpath(QFileInfo(folder).absolutePath());
             QFile file(folder);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         1, "Import failed: The settings file “{file}” couldn’t be saved: “{folder}” is not a folder.",
         false},
        {"normal", [] {}, 0, "Imported 1 password(s) for: {user}", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Secrets::setBlocking("held before", key("fresh"));
        row.damage();
        const VarnoletRun run = runVarnolet(
            {"--import-env",
             envFile(QStringLiteral("F_USER=%1\nF_PASS=imported\n").arg(address("fresh")).toUtf8())});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, row.exitCode);
        const QString line = QString(row.line)
                                 .replace("{file}", prefsPath())
                                 .replace("{folder}", folder)
                                 .replace("{user}", address("fresh"));
        EXPECT_EQ(run.lines(), QStringList{line});
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(keyring.read(key("fresh")), row.listed ? "imported" : "held before");
        EXPECT_EQ(savedAccounts().size(), row.listed ? 1u : 0u);
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        Secrets::removeBlocking(key("fresh"));
    }
}

// The settings as years of use leave them: the accounts and 300 other values, about 30 kB.
QByteArray manySettings(const std::vector<MailAccount>& accounts)
{
    QJsonObject object = QJsonDocument::fromJson(settingsJson(accounts)).object();
    for (int i = 0; i < 300; ++i) {
        object.insert(QStringLiteral("value%1").arg(i),
                      QJsonObject{{"type", "string"},
                                  {"value", QStringLiteral("some text of value %1 ").arg(i).repeated(3)}});
    }
    return QJsonDocument(object).toJson();
}

// A disk that does not take the whole file (full, read-only) or a lock path that is no file: the
// settings file stays as it was, byte for byte, the import says why and ends with 1, and takes back
// the password it stored. Each disk is a small tmpfs over the settings folder.
TEST_F(CommandLine, ImportOnAFullOrReadOnlyDiskFailsAndLeavesTheSettingsWhole)
{
    const QString folder = QFileInfo(prefsPath()).absolutePath();
    const MailAccount listed = MailAccount::guess(address("listed"));
    const QString failed = "Import failed: The settings file “" + prefsPath() + "” couldn’t be saved: ";
    const struct {
        const char* name;
        std::function<bool(TestSupport::SmallDisk&)> fault;
        QString line;
    } cases[] = {
        {"8 kB free", [](TestSupport::SmallDisk& disk) { return disk.fill(8 * 1024); },
         failed + "the disk is full."},
        {"read-only", [](TestSupport::SmallDisk& disk) { return disk.setReadOnly(true); },
         failed + "the disk is read-only."},
        {"FIFO at the lock path",
         [&](TestSupport::SmallDisk&) { return TestSupport::makeFifo(prefsPath() + ".lock"); },
         failed + "its lock file “Varnolet.json.lock” is not a regular file."},
        {"normal", [](TestSupport::SmallDisk&) { return true; },
         "Imported 1 password(s) for: " + address("listed") + ", " + address("fresh")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TestSupport::SmallDisk disk(folder);
        if (!disk.error().isEmpty()) {
            GTEST_SKIP() << disk.error().toStdString();
        }
        const QByteArray before = manySettings({listed});
        {
            QFile file(prefsPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(before), before.size());
        }
        ASSERT_TRUE(QFile::setPermissions(prefsPath(), QFile::ReadOwner | QFile::WriteOwner));
        Secrets::setBlocking("held before", key("fresh"));
        ASSERT_TRUE(row.fault(disk));

        const VarnoletRun run = runVarnolet(
            {"--import-env",
             envFile(QStringLiteral("F_USER=%1\nF_PASS=imported\n").arg(address("fresh")).toUtf8())});
        ASSERT_TRUE(run.finished);
        const bool normal = row.line.startsWith("Imported");
        EXPECT_EQ(run.exitCode, normal ? 0 : 1);
        EXPECT_EQ(run.lines(), QStringList{row.line});
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(keyring.read(key("fresh")), normal ? "imported" : "held before");
        if (normal) {
            EXPECT_EQ(savedAccounts().size(), 2u);
        } else {
            EXPECT_TRUE(prefsBytes() == before)
                << "the settings file now holds " << prefsBytes().size() << " bytes";
        }
        Secrets::removeBlocking(key("fresh"));
    }
}

// A password another writer (the running application's Save, another import) stores or removes
// under the key after the import wrote it has the last word over the import's take-back. Here the
// other writer acts while the import waits for the settings file's lock, and the save then fails.
TEST_F(CommandLine, ImportTakeBackLeavesWhatAnotherWriterStoredSince)
{
    const QString folder = QFileInfo(prefsPath()).absolutePath();
    const struct {
        const char* name;
        std::function<void()> write;
        std::optional<QString> left;
    } cases[] = {
        {"normal: nobody writes meanwhile", [] {}, "held before"},
        {"another writer stores a password",
         [&] { Secrets::setBlocking("typed in the settings", key("fresh")); }, "typed in the settings"},
        {"another writer removes the item", [&] { Secrets::removeBlocking(key("fresh")); }, std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Secrets::setBlocking("held before", key("fresh"));
        ASSERT_TRUE(QDir().mkpath(folder));
        QLockFile lock(prefsPath() + ".lock");
        ASSERT_TRUE(lock.tryLock(0));
        QProcess import;
        import.setProcessEnvironment(varnoletEnvironment());
        import.start(
            varnoletBinary(),
            {"--import-env",
             envFile(QStringLiteral("F_USER=%1\nF_PASS=imported\n").arg(address("fresh")).toUtf8())});
        ASSERT_TRUE(import.waitForStarted(10'000));
        // Its password is stored: the import has read the list and now waits to save it.
        ASSERT_TRUE(TestSupport::spinUntil([&] { return keyring.read(key("fresh")) == "imported"; },
                                           std::chrono::seconds(30)));
        row.write();
        ASSERT_TRUE(QDir().mkpath(prefsPath())); // the save will fail
        lock.unlock();
        ASSERT_TRUE(import.waitForFinished(30'000));
        EXPECT_EQ(import.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(import.exitCode(), 1);
        EXPECT_EQ(QString::fromUtf8(import.readAllStandardOutput()),
                  QStringLiteral(
                      "Import failed: The settings file “%1” couldn’t be saved: it is not a regular file.\n")
                      .arg(prefsPath()));
        EXPECT_EQ(import.readAllStandardError(), "");
        EXPECT_EQ(keyring.read(key("fresh")), row.left);
        QDir(folder).removeRecursively();
        Secrets::removeBlocking(key("fresh"));
    }
}

// The file holds the accounts: one found readable by others is the owner's alone after an import,
// also one that changes nothing in it.
TEST_F(CommandLine, ImportLeavesTheSettingsFileTheOwnersAlone)
{
    const MailAccount known = MailAccount::guess(address("known"));
    for (const bool changes : {false, true}) {
        SCOPED_TRACE(changes ? "an import that adds an account" : "an import that changes nothing");
        saveAccounts({known});
        ASSERT_TRUE(QFile::setPermissions(prefsPath(), QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ReadGroup | QFile::ReadOther));
        const QByteArray before = prefsBytes();
        const QString user = changes ? address("added") : known.user;
        const VarnoletRun run = runVarnolet(
            {"--import-env", envFile(QStringLiteral("K_USER=%1\nK_PASS=pw\n").arg(user).toUtf8())});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
        EXPECT_EQ(QFile::permissions(prefsPath()) & QFileDevice::Permissions(0x7077),
                  QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_EQ(prefsBytes() == before, !changes);
        QFile::remove(prefsPath());
    }
    Secrets::removeBlocking(known.credentialKey());
    Secrets::removeBlocking(key("added"));
}

// The settings written by the application while the import spends its time on the keyring stay:
// the import adds its accounts to the list as it is when saved. Here the "application" writes
// under the file's lock while the import waits on it, after its keyring writes.
TEST_F(CommandLine, ImportAddsItsAccountsToTheListAsItIsWhenSaved)
{
    MailAccount known = MailAccount::guess(address("known"));
    saveAccounts({known});
    QByteArray body;
    for (int i = 0; i < 20; ++i) {
        body += QStringLiteral("N%1_USER=%2\nN%1_PASS=pw%1\n")
                    .arg(i)
                    .arg(address(QStringLiteral("n%1").arg(i)))
                    .toUtf8();
    }
    const QString path = envFile(body);

    QLockFile lock(prefsPath() + ".lock");
    ASSERT_TRUE(lock.tryLock(0));
    QProcess import;
    import.setProcessEnvironment(varnoletEnvironment());
    import.start(varnoletBinary(), {"--import-env", path});
    ASSERT_TRUE(import.waitForStarted(10'000));
    // All its passwords are stored: the import has read the list long ago and now saves it.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return keyring.read(key("n19")).has_value(); },
                                       std::chrono::seconds(30)));
    known.enabled = false;
    const MailAccount added = MailAccount::guess(address("added"));
    {
        QSaveFile file(prefsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settingsJson({known, added}));
        ASSERT_TRUE(file.commit());
    }
    lock.unlock();
    ASSERT_TRUE(import.waitForFinished(30'000));
    EXPECT_EQ(import.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(import.exitCode(), 0) << import.readAllStandardOutput().toStdString();
    const std::vector<MailAccount> accounts = savedAccounts();
    ASSERT_EQ(accounts.size(), 22u);
    EXPECT_EQ(accounts[0], known) << "switched back on";
    EXPECT_EQ(accounts[1], added) << "lost";
    QStringList printed{known.user, added.user};
    for (std::size_t i = 2; i < accounts.size(); ++i) {
        printed << accounts[i].user;
    }
    EXPECT_EQ(QString::fromUtf8(import.readAllStandardOutput()),
              "Imported 20 password(s) for: " + printed.join(", ") + "\n");
}

// The application saving its list all the while (a switch flipped every few milliseconds) and
// imports in other processes adding accounts: no import's account is lost, the last switch holds,
// and the application's view ends as the file does.
TEST_F(CommandLine, ImportsRacingTheApplicationsSavesLoseNothing)
{
    MailAccount mine = MailAccount::guess(address("mine"));
    saveAccounts({mine});
    Defaults application(prefsPath());
    int announced = 0;
    QObject::connect(&application, &Defaults::changedElsewhere, [&] { ++announced; });
    bool enabled = true;
    QTimer flips;
    QObject::connect(&flips, &QTimer::timeout, [&] {
        enabled = !enabled;
        MailAccount::update(application, [&, on = enabled](std::vector<MailAccount> list) {
            for (MailAccount& account : list) {
                if (account.id == mine.id) {
                    account.enabled = on;
                }
            }
            return list;
        });
    });
    flips.start(10);
    constexpr int kImports = 8;
    for (int i = 0; i < kImports; ++i) {
        const QString user = address(QStringLiteral("imported%1").arg(i));
        const VarnoletRun run =
            runVarnolet({"--import-env",
                         envFile(QStringLiteral("I_USER=%1\nI_PASS=pw\n").arg(user).toUtf8(), "one.env")});
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    }
    flips.stop();
    // The last flip may still wait for the lock an import held; the application writes it when it
    // can, as it does at its end.
    ASSERT_EQ(application.flush(), std::nullopt);
    const std::vector<MailAccount> stored = savedAccounts();
    ASSERT_EQ(stored.size(), std::size_t(kImports + 1));
    EXPECT_EQ(stored[0].enabled, enabled);
    for (int i = 0; i < kImports; ++i) {
        EXPECT_EQ(stored[i + 1].user, address(QStringLiteral("imported%1").arg(i)));
    }
    EXPECT_TRUE(TestSupport::spinUntil([&] { return MailAccount::load(application) == stored; }));
    EXPECT_GT(announced, 0);
    for (int i = 0; i < kImports; ++i) {
        Secrets::removeBlocking(key(QStringLiteral("imported%1").arg(i)));
    }
}

// A damaged settings file is kept beside itself and said so once on standard error, by the import
// (which then saves into a new file) and by a probe (which only reads).
TEST_F(CommandLine, DamagedSettingsAreKeptAsideAndReported)
{
    const MailAccount kept = MailAccount::guess(address("kept"));
    const QString damagedLine =
        QStringLiteral(
            "Varnolet: the settings in “%1” could not be read; the file was kept as “%1.damaged”.\n")
            .arg(prefsPath());
    const struct {
        const char* name;
        QStringList arguments;
        int accountsAfter;
    } cases[] = {
        {"import",
         {"--import-env", envFile(QStringLiteral("A_USER=%1\nA_PASS=pw\n").arg(address("added")).toUtf8())},
         1},
        {"probe", {"--probe"}, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        saveAccounts({kept});
        QByteArray damaged = prefsBytes().trimmed();
        damaged.chop(1); // its closing brace
        {
            QFile file(prefsPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged);
        }
        const VarnoletRun run = runVarnolet(row.arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
        EXPECT_EQ(run.err, damagedLine);
        QFile copy(prefsPath() + ".damaged");
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), damaged);
        EXPECT_EQ(savedAccounts().size(), std::size_t(row.accountsAfter));
        QFile::remove(prefsPath());
        QFile::remove(prefsPath() + ".damaged");
    }
    Secrets::removeBlocking(key("added"));

    // The application (on a private bus and the offscreen platform): the copy is made within about
    // a second of its start, and its own settings go into a new file.
    saveAccounts({kept});
    QByteArray damaged = prefsBytes().trimmed();
    damaged.chop(1);
    {
        QFile file(prefsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
    }
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << bus.error().toStdString();
    QProcess application;
    ASSERT_TRUE(startApplication(application, bus));
    QByteArray err;
    EXPECT_TRUE(saysOnError(application, err, damagedLine.toUtf8())) << err.toStdString();
    EXPECT_EQ(application.state(), QProcess::Running) << "ended on its own";
    application.kill();
    application.waitForFinished(5'000);
    EXPECT_EQ(err.count(damagedLine.toUtf8()), 1);
    QFile copy(prefsPath() + ".damaged");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), damaged);
}

// The end of a session comes as a signal, not through the tray menu's Quit: the application ends its
// event loop on it, so settings that a full disk held back are written once the disk has room, as at
// a Quit. With the disk still full they go with the process, and that is told: the exit status is 1
// and standard error names the settings lost (by key; their values stay unsaid).
TEST_F(CommandLine, ApplicationEndedBySignalWritesWhatTheDiskHeldBackOrNamesWhatIsLost)
{
    const QString folder = QFileInfo(prefsPath()).absolutePath();
    const QByteArray lost = "Varnolet: these settings could not be saved and are lost: ";
    for (const bool room : {true, false}) {
        for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
            SCOPED_TRACE(std::string(room ? "room made, " : "disk still full, ") + strsignal(number));
            TestSupport::SmallDisk disk(folder);
            if (!disk.error().isEmpty()) {
                GTEST_SKIP() << disk.error().toStdString();
            }
            ASSERT_TRUE(disk.fill(0));
            PrivateBus bus;
            ASSERT_FALSE(bus.address().isEmpty()) << bus.error().toStdString();
            QProcess application;
            ASSERT_TRUE(startApplication(application, bus));
            // Its first settings (that the welcome window was shown) could not be written.
            QByteArray err;
            ASSERT_TRUE(saysOnError(application, err, "couldn’t be saved: the disk is full."))
                << err.toStdString();
            ASSERT_FALSE(QFile::exists(prefsPath()));
            if (room) {
                ASSERT_TRUE(disk.makeRoom());
            }
            ASSERT_EQ(::kill(pid_t(application.processId()), number), 0);
            ASSERT_TRUE(application.waitForFinished(20'000));
            err += application.readAllStandardError();
            EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(application.exitCode(), room ? 0 : 1);
            const QJsonObject saved = QJsonDocument::fromJson(prefsBytes()).object();
            EXPECT_EQ(saved.contains("welcomed"), room) << prefsBytes().toStdString();
            QByteArrayList lines;
            for (const QByteArray& line : err.split('\n')) {
                if (line.startsWith(lost)) {
                    lines << line;
                }
            }
            if (room) {
                EXPECT_TRUE(lines.isEmpty()) << err.toStdString();
                continue;
            }
            ASSERT_EQ(lines.size(), 1) << err.toStdString();
            EXPECT_TRUE(lines[0].contains("“welcomed”")) << lines[0].toStdString();
            EXPECT_TRUE(lines[0].endsWith(" (the disk is full).")) << lines[0].toStdString();
        }
    }
}

// A legacy passwords file that cannot be removed (its folder on a read-only disk) is read again at
// every start: a password changed in the keyring since is never put back to the file's, and each
// start says once, with the file's path, that the file is still there. Beside it, a folder that can
// be written: the file goes at the first start, and nothing is said.
TEST_F(CommandLine, LegacyFileThatCannotBeRemovedNeverTakesBackAChangedPassword)
{
    const QString legacy = Secrets::legacyFilePath();
    const QString stuck =
        "Varnolet: the passwords of “" + legacy +
        "” are in the keyring, but the file could not be removed (the disk is read-only): it "
        "still holds them in plain text.\n";
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only disk" : "normal");
        TestSupport::SmallDisk disk(QFileInfo(legacy).absolutePath());
        if (!disk.error().isEmpty()) {
            GTEST_SKIP() << disk.error().toStdString();
        }
        {
            QFile file(legacy);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(QJsonObject{{key("legacy"), "legacy pw"}}).toJson());
        }
        if (readOnly) {
            ASSERT_TRUE(disk.setReadOnly(true));
        }
        const VarnoletRun first = runVarnolet({"--probe-apple-mail"});
        ASSERT_TRUE(first.finished);
        EXPECT_EQ(first.exitCode, 0);
        EXPECT_EQ(first.err, readOnly ? stuck : "");
        EXPECT_EQ(QFile::exists(legacy), readOnly);
        EXPECT_EQ(keyring.read(key("legacy")), "legacy pw");

        keyring.set("changed since", key("legacy"));
        const VarnoletRun second = runVarnolet({"--probe-apple-mail"});
        ASSERT_TRUE(second.finished);
        EXPECT_EQ(second.exitCode, 0);
        EXPECT_EQ(second.err, readOnly ? stuck : "");
        EXPECT_EQ(keyring.read(key("legacy")), "changed since");
        Secrets::removeBlocking(key("legacy"));
    }
}

// The probe lists the accounts of the settings file. One it cannot read (a FIFO at its path, which it
// must not wait on; a file this user may not read) lists none, and the report says why rather than
// showing an empty list. Beside them, a file that reads.
TEST_F(CommandLine, ProbeSaysWhenTheSettingsCannotBeRead)
{
    const MailAccount listed = MailAccount::guess(address("listed"));
    // File permissions do not stop root: that row runs the probe as "nobody".
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        std::function<void()> prepare;
        bool asNobody;
        QString line;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_TRUE(TestSupport::makeFifo(prefsPath())); }, false,
         "Mail accounts: The settings file “" + prefsPath() +
             "” couldn’t be read: it is not a regular file."},
        {"a file the user may not read",
         [&] {
             saveAccounts({listed});
             ASSERT_TRUE(TestSupport::restrict(home.path(), prefsPath(), root ? 0600 : 0));
         },
         root,
         "Mail accounts: The settings file “" + prefsPath() +
             "” couldn’t be read: you don’t have permission to read it."},
        {"normal", [&] { saveAccounts({listed}); }, false, listed.label + ": not signed in"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(prefsPath()).absolutePath()));
        row.prepare();
        const VarnoletRun run = row.asNobody ? runProgram("setpriv",
                                                          {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                           varnoletBinary(), "--probe"},
                                                          varnoletEnvironment(), std::chrono::seconds(20))
                                             : runVarnolet({"--probe"}, {}, std::chrono::seconds(20));
        ASSERT_TRUE(run.finished) << "still waiting";
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.lines(), (QStringList{"Messages: chat.db not readable", row.line}));
        EXPECT_EQ(run.err, "");
        QFile::remove(prefsPath());
    }
}

// A command-line mode whose output cannot be written (standard output on a full disk: /dev/full) has
// not done its job, whatever else it did: its exit status is 1 and standard error says why. Beside
// each, the same run with its output read. The Google probe runs in a network namespace of its own
// with only a loopback link, so it meets no server.
TEST_F(CommandLine, ModesWhoseOutputCannotBeWrittenFail)
{
    const QString env = envFile(QStringLiteral("O_USER=%1\nO_PASS=pw\n").arg(address("output")).toUtf8());
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        QString program;
        QStringList arguments;
        int status; // with the output read
    } cases[] = {
        {"an import", varnoletBinary(), {"--import-env", env}, 0},
        {"the usage line", varnoletBinary(), {"--import-env"}, 1},
        {"--probe", varnoletBinary(), {"--probe"}, 0},
        {"--probe-google",
         "unshare",
         {"--net", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\"", varnoletBinary(), "--probe-google"},
         0},
        {"--probe-vault", varnoletBinary(), {"--probe-vault"}, 0},
        {"--probe-messages", varnoletBinary(), {"--probe-messages"}, 0},
        {"--probe-apple-mail", varnoletBinary(), {"--probe-apple-mail"}, 0},
    };
    for (const auto& row : cases) {
        if (row.program == "unshare" && !root) {
            continue; // a network namespace needs root
        }
        for (const bool full : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (full ? ", output on /dev/full" : ", output read"));
            QProcess process;
            process.setProcessEnvironment(varnoletEnvironment());
            if (full) {
                process.setStandardOutputFile("/dev/full");
            }
            process.start(row.program, row.arguments);
            ASSERT_TRUE(process.waitForStarted(10'000));
            process.closeWriteChannel();
            ASSERT_TRUE(process.waitForFinished(60'000)) << "still running";
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), full ? 1 : row.status);
            EXPECT_EQ(process.readAllStandardError(),
                      full ? "Varnolet: the output could not be written: No space left on device\n" : "");
            if (!full) {
                EXPECT_FALSE(process.readAllStandardOutput().isEmpty());
            }
        }
    }
    Secrets::removeBlocking(key("output"));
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
