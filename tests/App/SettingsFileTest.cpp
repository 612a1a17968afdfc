// Where the real binary keeps its settings, whatever the environment it is started with (a relative
// XDG folder, no HOME, a home it cannot write in), and what it says when they cannot be kept there
// (a read-only home, a sync the disk fails).

#include "VarnoletProcess.h"

#include "Mail/MailAccount.h"
#include "ThrowawayUser.h"
#include "Values/Defaults.h"

#include "Async.h"
#include "FailingSync.h"
#include "KeyringItems.h"
#include "PrivateBus.h"
#include "QtPrinters.h"
#include "SmallDisk.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>

namespace {

// The XDG variables the test environment sets for this process: each test says which its child gets.
const std::vector<std::pair<QString, QString>> kNoXdgFolders = {
    {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", ""}, {"XDG_STATE_HOME", ""}};

QString settingsUnder(const QString& configHome)
{
    return configHome + "/Varnolet/Varnolet.json";
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool holdsWelcomed(const QString& path)
{
    return QJsonDocument::fromJson(bytesOf(path)).object().contains("welcomed");
}

std::vector<std::pair<QString, QString>> operator+(std::vector<std::pair<QString, QString>> changes,
                                                   const std::vector<std::pair<QString, QString>>& more)
{
    changes.insert(changes.end(), more.begin(), more.end());
    return changes;
}

class SettingsFile : public ::testing::Test {
protected:
    TempHome home;
    QString domain = QStringLiteral("home-%1.test").arg(QUuid::createUuid().toString(QUuid::Id128));
    KeyringItems keyring;

    QString address(const QString& local) const { return local + u'@' + domain; }
    QString envFile(const QByteArray& bytes) const
    {
        const QString path = home.filePath("mail.env");
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }
    // An import of one new password, in `folder` as the current folder.
    VarnoletRun importIn(const QString& folder, const std::vector<std::pair<QString, QString>>& environment,
                         const QString& local = QStringLiteral("fresh")) const
    {
        const QString path =
            envFile(QStringLiteral("F_USER=%1\nF_PASS=imported\n").arg(address(local)).toUtf8());
        return runProgram("env", {"-C", folder, varnoletBinary(), "--import-env", path},
                          varnoletEnvironment(environment));
    }
    // The application, on a private bus and the offscreen platform (no other instance, no display).
    static bool startApplication(QProcess& application, const QProcessEnvironment& environment,
                                 const QString& folder, const QStringList& command = {varnoletBinary()})
    {
        application.setProcessEnvironment(environment);
        application.setWorkingDirectory(folder);
        application.start(command.first(), command.mid(1));
        return application.waitForStarted(10'000);
    }
    static QProcessEnvironment applicationEnvironment(const PrivateBus& bus,
                                                      const std::vector<std::pair<QString, QString>>& changes)
    {
        return varnoletEnvironment(
            std::vector<std::pair<QString, QString>>{{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                                     {"QT_QPA_PLATFORM", "offscreen"},
                                                     {"QT_LOGGING_RULES", "*=false"},
                                                     {"G_MESSAGES_DEBUG", ""}} +
            changes);
    }
    // Ends the application as a session does; true when it ended by itself with status 0.
    static bool endsWell(QProcess& application)
    {
        if (::kill(pid_t(application.processId()), SIGTERM) != 0 || !application.waitForFinished(20'000)) {
            application.kill();
            application.waitForFinished(5'000);
            return false;
        }
        return application.exitStatus() == QProcess::NormalExit && application.exitCode() == 0;
    }
};

// A relative XDG_CONFIG_HOME counts as unset: the settings are under the home's .config, wherever
// the program is started, never under the current folder. Normal: an absolute one is taken.
TEST_F(SettingsFile, ARelativeConfigHomeIsIgnored)
{
    const struct {
        const char* name;
        QString configHome;
        QString settings;
    } cases[] = {
        {"relative", "rel/config", settingsUnder(home.filePath(".config"))},
        {"normal: absolute", home.filePath("elsewhere"), settingsUnder(home.filePath("elsewhere"))},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::vector<std::pair<QString, QString>> environment =
            kNoXdgFolders + std::vector<std::pair<QString, QString>>{{"XDG_CONFIG_HOME", row.configHome}};
        const QString importFolder = home.filePath("import-here");
        ASSERT_TRUE(QDir().mkpath(importFolder));
        keyring.read(MailAccount::guess(address("fresh")).credentialKey());

        const VarnoletRun import = importIn(importFolder, environment);
        ASSERT_TRUE(import.finished);
        EXPECT_EQ(import.exitCode, 0);
        EXPECT_EQ(import.lines(), QStringList{"Imported 1 password(s) for: " + address("fresh")});
        Defaults saved(row.settings);
        const std::vector<MailAccount> accounts = MailAccount::load(saved);
        ASSERT_EQ(accounts.size(), 1u) << "nothing at " << row.settings.toStdString();
        EXPECT_EQ(accounts[0].user, address("fresh"));
        EXPECT_FALSE(QFileInfo::exists(importFolder + "/rel")) << "settings kept under the current folder";

        // The application started in another folder writes into the same file.
        const QString appFolder = home.filePath("start-here");
        ASSERT_TRUE(QDir().mkpath(appFolder));
        PrivateBus bus;
        ASSERT_FALSE(bus.address().isEmpty()) << bus.error().toStdString();
        QProcess application;
        ASSERT_TRUE(startApplication(application, applicationEnvironment(bus, environment), appFolder));
        EXPECT_TRUE(
            TestSupport::spinUntil([&] { return holdsWelcomed(row.settings); }, std::chrono::seconds(20)))
            << bytesOf(row.settings).toStdString();
        EXPECT_TRUE(endsWell(application)) << application.readAllStandardError().toStdString();
        EXPECT_EQ(MailAccount::load(saved).size(), 1u) << "the imported account was lost";
        EXPECT_FALSE(QFileInfo::exists(appFolder + "/rel")) << "settings kept under the current folder";

        QDir(importFolder).removeRecursively();
        QDir(appFolder).removeRecursively();
        QFile::remove(row.settings);
    }
}

// Without HOME (unset or empty, as some service managers and `env -i` start programs), the home is
// the one the password database names, not "/". A throwaway account of the test's own, whose home
// is a fresh folder, runs the program; it may not write in "/". The same account in a home it may
// not write in is told that, rather than that a folder is no folder.
TEST_F(SettingsFile, WithoutHomeTheAccountsHomeIsTaken)
{
    ThrowawayUser user(QStringLiteral("varnolet-home"));
    if (!user.error().isEmpty()) {
        GTEST_SKIP() << user.error().toStdString();
    }
    const QString settings = settingsUnder(user.home() + "/.config");
    const auto asUser = [&](const QProcessEnvironment& environment, const QStringList& command) {
        QStringList prefix{"setpriv",
                           QStringLiteral("--reuid=%1").arg(user.uid()),
                           QStringLiteral("--regid=%1").arg(user.gid()),
                           "--clear-groups",
                           "env",
                           "-i"};
        for (const QString& key : environment.keys()) {
            prefix << key + u'=' + environment.value(key);
        }
        return prefix + command;
    };
    const auto environment = [&](const std::optional<QString>& homeVariable) {
        QProcessEnvironment result = user.environment();
        result.remove("HOME");
        if (homeVariable) {
            result.insert("HOME", *homeVariable);
        }
        result.insert("LC_ALL", "C.UTF-8");
        return result;
    };
    const struct {
        const char* name;
        std::optional<QString> homeVariable;
        bool writableHome;
        int exitCode;
        QString line;
    } cases[] = {
        {"HOME unset", std::nullopt, true, 0, "Imported 0 password(s) for: "},
        {"HOME empty", QString(""), true, 0, "Imported 0 password(s) for: "},
        {"normal: HOME set", user.home(), true, 0, "Imported 0 password(s) for: "},
        {"a home the user may not write in", user.home(), false, 1,
         "Import failed: The settings file “" + settings +
             "” couldn’t be saved: you don’t have permission to make the "
             "folder “" +
             user.home() + "/.config”."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(user.resetHome());
        const QString env = user.home() + "/nothing.env";
        ASSERT_TRUE(writeBytes(env, "# nothing to import\n"));
        if (!row.writableHome) {
            ASSERT_EQ(::chown(QFile::encodeName(user.home()).constData(), 0, 0), 0);
        }
        const QStringList command =
            asUser(environment(row.homeVariable), {varnoletBinary(), "--import-env", env});
        const VarnoletRun run =
            runProgram(command.first(), command.mid(1), QProcessEnvironment::systemEnvironment());
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        EXPECT_EQ(run.lines(), QStringList{row.line});
        EXPECT_EQ(QFileInfo::exists(settings), row.exitCode == 0);
    }

    // The application without HOME keeps its settings there too.
    ASSERT_TRUE(user.resetHome());
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << bus.error().toStdString();
    QProcessEnvironment userEnvironment = environment(std::nullopt);
    userEnvironment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    userEnvironment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess application;
    ASSERT_TRUE(startApplication(application, QProcessEnvironment::systemEnvironment(), user.home(),
                                 asUser(userEnvironment, {varnoletBinary()})));
    EXPECT_TRUE(TestSupport::spinUntil([&] { return holdsWelcomed(settings); }, std::chrono::seconds(20)))
        << application.readAllStandardError().toStdString();
    EXPECT_TRUE(endsWell(application)) << application.readAllStandardError().toStdString();
}

// A home on a read-only disk where the settings folder is missing: the import and the application
// say the disk is read-only (the folder cannot be made), and nothing is made. Normal: the same home
// writable. The home is a small disk of the test's own.
TEST_F(SettingsFile, AReadOnlyHomeSaysSo)
{
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only home" : "normal: writable home");
        TestSupport::SmallDisk disk(home.filePath("small-home"));
        if (!disk.error().isEmpty()) {
            GTEST_SKIP() << disk.error().toStdString();
        }
        ASSERT_TRUE(disk.setReadOnly(readOnly));
        const QString settings = settingsUnder(disk.folder() + "/.config");
        const std::vector<std::pair<QString, QString>> environment =
            kNoXdgFolders + std::vector<std::pair<QString, QString>>{{"HOME", disk.folder()}};
        keyring.read(MailAccount::guess(address("fresh")).credentialKey());

        const VarnoletRun import = importIn(home.path(), environment);
        ASSERT_TRUE(import.finished);
        if (readOnly) {
            EXPECT_EQ(import.exitCode, 1);
            EXPECT_EQ(import.lines(), QStringList{"Import failed: The settings file “" + settings +
                                                  "” couldn’t be saved: the disk is read-only."});
            EXPECT_EQ(keyring.read(MailAccount::guess(address("fresh")).credentialKey()), std::nullopt)
                << "the password of an account not listed was left";
            EXPECT_FALSE(QFileInfo::exists(disk.folder() + "/.config"));
        } else {
            EXPECT_EQ(import.exitCode, 0);
            EXPECT_EQ(import.lines(), QStringList{"Imported 1 password(s) for: " + address("fresh")});
            Defaults saved(settings);
            EXPECT_EQ(MailAccount::load(saved).size(), 1u);
            QFile::remove(settings);
        }

        // The application says it on standard error, once; what it held back is written once the
        // home can be written again.
        PrivateBus bus;
        ASSERT_FALSE(bus.address().isEmpty()) << bus.error().toStdString();
        QProcess application;
        ASSERT_TRUE(startApplication(application, applicationEnvironment(bus, environment), home.path()));
        if (readOnly) {
            const QByteArray line = "couldn’t be saved: the disk is read-only.";
            QByteArray err;
            EXPECT_TRUE(TestSupport::spinUntil(
                [&] {
                    err += application.readAllStandardError();
                    return err.contains(line);
                },
                std::chrono::seconds(20)))
                << err.toStdString();
            EXPECT_FALSE(QFileInfo::exists(disk.folder() + "/.config"));
            ASSERT_TRUE(disk.setReadOnly(false));
        } else {
            EXPECT_TRUE(
                TestSupport::spinUntil([&] { return holdsWelcomed(settings); }, std::chrono::seconds(20)));
        }
        EXPECT_TRUE(endsWell(application)) << application.readAllStandardError().toStdString();
        EXPECT_TRUE(holdsWelcomed(settings)) << bytesOf(settings).toStdString();
    }
}

// A disk that takes every byte of the new settings file and then fails its sync (NFS, FUSE, a quota
// file system) did not keep it: the import fails in the same words as any failed save, leaves the
// settings file byte for byte, and takes back the password of the account it could not list.
// Normal: the same library preloaded, the sync going well. The failures come from the preloaded
// failing-sync library.
TEST_F(SettingsFile, AFailedSyncIsAFailedSave)
{
    const QString settings = Defaults::standardPath();
    const QString folder = QFileInfo(settings).absolutePath();
    const QString key = MailAccount::guess(address("fresh")).credentialKey();
    const MailAccount listed = MailAccount::guess(address("listed"));
    const QString failed = "Import failed: The settings file “" + settings + "” couldn’t be saved: ";
    const struct {
        const char* name;
        QString error;
        QString line;
    } cases[] = {
        {"input/output error", "EIO", failed + "the disk reported a write error."},
        {"no space", "ENOSPC", failed + "the disk is full."},
        {"normal: the sync goes well", "",
         "Imported 1 password(s) for: " + address("listed") + ", " + address("fresh")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        {
            Defaults store(settings);
            MailAccount::save({listed}, store);
            store.set("sound", true);
        }
        const QByteArray before = bytesOf(settings);
        ASSERT_FALSE(before.isEmpty());
        keyring.set("held before", key);

        const VarnoletRun run = importIn(home.path(), {{"LD_PRELOAD", VARNOLET_FAILING_SYNC},
                                                       {TestSupport::FailingSync::folderVariable, folder},
                                                       {TestSupport::FailingSync::errorVariable, row.error}});
        ASSERT_TRUE(run.finished);
        const bool normal = row.error.isEmpty();
        EXPECT_EQ(run.exitCode, normal ? 0 : 1);
        EXPECT_EQ(run.lines(), QStringList{row.line});
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(keyring.read(key), normal ? "imported" : "held before");
        if (normal) {
            Defaults saved(settings);
            EXPECT_EQ(MailAccount::load(saved).size(), 2u);
        } else {
            EXPECT_TRUE(bytesOf(settings) == before)
                << "the settings file now holds " << bytesOf(settings).size() << " bytes";
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList{"Varnolet.json"})
            << "a new file left beside";
        QFile::remove(settings);
    }
}

} // namespace
