// `make run` and `make uninstall` on a staged root (DESTDIR), for each way a user runs them: root
// itself, a user whose system steps go through sudo, and a user who runs it all through sudo. The
// user is a throwaway account of this test's mount namespace with a session bus of its own at its
// fixed place; the application runs on the offscreen platform. Each row installs, starts, installs
// and starts again (one copy of everything, one application), uninstalls (only the user's
// settings, keyring and login item stay, the login item inert) and installs again (the login item
// works again).

#include "SetUpScripts.h"
#include "ThrowawayUser.h"

#include "Async.h"
#include "CaseNames.h"
#include "QtPrinters.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>

namespace {

using namespace std::chrono_literals;

const QString kPrefix = QStringLiteral("/usr/local");
const QString kBinary = kPrefix + QStringLiteral("/bin/varnolet");
const QString kManifest = kPrefix + QStringLiteral("/share/varnolet/install_manifest.txt");
const QString kDesktopCache = kPrefix + QStringLiteral("/share/applications/mimeinfo.cache");
const QString kHandler = QStringLiteral("x-scheme-handler/varnolet=varnolet.desktop");
const QString kServiceName = QStringLiteral("com.tolvane.varnolet");

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

uid_t ownerOf(const QString& path)
{
    struct stat info {};
    return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? info.st_uid : uid_t(-1);
}

// The regular files under `root`, as sorted paths from it ("/usr/local/bin/varnolet").
QStringList filesUnder(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next().mid(root.size());
    }
    files.sort();
    return files;
}

// Every file of a home folder with a digest of its content.
std::map<QString, QByteArray> snapshot(const QString& home)
{
    std::map<QString, QByteArray> files;
    for (const QString& path : filesUnder(home)) {
        QFile file(home + path);
        files[path] = file.open(QIODevice::ReadOnly)
                          ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                          : QByteArray("unreadable");
    }
    return files;
}

// The uid a process runs as (the real one, from /proc).
uid_t uidOf(uint pid)
{
    const QStringList lines = readText(QStringLiteral("/proc/%1/status").arg(pid)).split(u'\n');
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("Uid:"))) {
            return line.section(u'\t', 1, 1).toUInt();
        }
    }
    return uid_t(-1);
}

struct InstallCase {
    const char* name;
    RunAs as;
};

class DesktopInstall : public testing::TestWithParam<InstallCase> {
protected:
    static void SetUpTestSuite() { user = new ThrowawayUser; }
    static void TearDownTestSuite()
    {
        delete user;
        user = nullptr;
    }

    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "installing into a staged root as root and as a user through sudo needs root";
        }
        as = GetParam().as;
        if (as != RunAs::root) {
            if (!user->error().isEmpty()) {
                GTEST_SKIP() << user->error().toStdString();
            }
            ASSERT_TRUE(user->resetHome());
            uid = user->uid();
            home = user->home();
        } else {
            uid = 0;
            home = rootHome.path();
        }
        ASSERT_TRUE(stage.isValid() && rootHome.isValid() && busDir.isValid());
        ::chmod(stage.path().toLocal8Bit().constData(), 0755);
        ASSERT_NO_FATAL_FAILURE(startSessionBus());

        QProcessEnvironment root = QProcessEnvironment::systemEnvironment();
        root.insert(QStringLiteral("HOME"), rootHome.path());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "SUDO_USER",
                                 "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP"}) {
            root.remove(QString::fromLatin1(name));
        }
        root.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                    as == RunAs::root ? sessionBusAddress : QStringLiteral("unix:path=/nonexistent"));
        scripts = std::make_unique<SetUpScripts>(stage.path(), root, user);
    }

    void TearDown() override
    {
        if (appPid) {
            ::kill(pid_t(appPid), SIGTERM);
        }
        for (QProcess* process : {&app, &bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5'000)) {
                    process->kill();
                    process->waitForFinished(5'000);
                }
            }
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("install-test-session"));
    }

    // The session bus of the row's user: for the throwaway user at its fixed place under
    // /run/user (where a start through sudo must find it), for root anywhere.
    void startSessionBus()
    {
        ::chmod(busDir.path().toLocal8Bit().constData(), 0755);
        const QString listen = as == RunAs::root ? QStringLiteral("unix:path=") + busDir.filePath(QStringLiteral("bus"))
                                                 : user->busAddress();
        const QStringList daemon{QStringLiteral("dbus-daemon"), QStringLiteral("--config-file=" VARNOLET_SESSION_BUS_CONFIG),
                                 QStringLiteral("--address=") + listen, QStringLiteral("--nofork"),
                                 QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")};
        const QStringList command = as == RunAs::root ? daemon : user->asUser(user->environment(), daemon);
        bus.setStandardErrorFile(QProcess::nullDevice());
        bus.start(command.front(), command.mid(1));
        ASSERT_TRUE(bus.waitForStarted(5'000));
        while (!bus.canReadLine() && bus.waitForReadyRead(5'000)) {
        }
        sessionBusAddress = QString::fromUtf8(bus.readLine()).trimmed();
        ASSERT_FALSE(sessionBusAddress.isEmpty()) << "the session bus did not start";
        session = QDBusConnection::connectToBus(sessionBusAddress, QStringLiteral("install-test-session"));
        ASSERT_TRUE(session.isConnected());
    }

    QString userConfig(const QString& relative) const { return home + QStringLiteral("/.config/") + relative; }
    QString loginItem() const { return userConfig(QStringLiteral("autostart/varnolet.desktop")); }

    QStringList handlerLines() const
    {
        QStringList lines;
        for (const QString& line : readText(userConfig(QStringLiteral("mimeapps.list"))).split(u'\n')) {
            if (line.startsWith(QLatin1String("x-scheme-handler/varnolet="))) {
                lines << line;
            }
        }
        return lines;
    }

    void install(const char* step)
    {
        SCOPED_TRACE(step);
        const ScriptRun run = scripts->run(as, QStringLiteral("install-app"));
        ASSERT_TRUE(run.finished && run.exitCode == 0) << run.output.toStdString();

        // One copy of each file, every one listed, nothing else but the desktop's cache.
        const QStringList manifest = readText(stage.path() + kManifest).split(u'\n', Qt::SkipEmptyParts);
        QStringList listed = manifest;
        listed.removeDuplicates();
        EXPECT_EQ(listed, manifest) << "listed twice";
        for (const QString& path :
             {kBinary, kPrefix + QStringLiteral("/share/applications/varnolet.desktop"),
              kPrefix + QStringLiteral("/share/icons/hicolor/scalable/apps/varnolet.svg"),
              QStringLiteral("/usr/share/polkit-1/actions/com.tolvane.varnolet.unlock.policy"), kManifest}) {
            EXPECT_TRUE(listed.contains(path)) << path.toStdString();
        }
        listed << kDesktopCache;
        listed.sort();
        EXPECT_EQ(filesUnder(stage.path()), listed);
        EXPECT_TRUE(readText(stage.path() + kDesktopCache).split(u'\n').contains(kHandler + u';'))
            << readText(stage.path() + kDesktopCache).toStdString();

        // The handler is the user's own, once.
        EXPECT_EQ(handlerLines(), QStringList{kHandler});
        EXPECT_EQ(ownerOf(userConfig(QStringLiteral("mimeapps.list"))), uid);
        if (as != RunAs::root) {
            EXPECT_EQ(filesUnder(rootHome.path()), QStringList{}) << "root's home was written";
        }
    }

    // The process that owns the application's name on the user's bus.
    uint instance()
    {
        const QDBusReply<uint> pid = session.interface()->servicePid(kServiceName);
        return pid.isValid() ? pid.value() : 0;
    }

    RunAs as = RunAs::root;
    uid_t uid = 0;
    QString home;
    QTemporaryDir stage;
    QTemporaryDir rootHome;
    QTemporaryDir busDir;
    QProcess bus;
    QString sessionBusAddress;
    QDBusConnection session{QString()};
    std::unique_ptr<SetUpScripts> scripts;
    QProcess app;
    uint appPid = 0;

    static ThrowawayUser* user;
};

ThrowawayUser* DesktopInstall::user = nullptr;

TEST_P(DesktopInstall, InstallRunAgainUninstallAndInstallAgain)
{
    const QString binary = stage.path() + kBinary;
    ASSERT_NO_FATAL_FAILURE(install("fresh"));

    // Started as the user, from the installed program, on the user's session bus; the first
    // launch registers the login item for the installed program.
    scripts->start(app, as, QStringLiteral("run-app"));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return instance() != 0 || app.state() == QProcess::NotRunning; }, 30s));
    appPid = instance();
    ASSERT_NE(appPid, 0u) << "the application did not start: " << app.readAll().toStdString();
    EXPECT_EQ(uidOf(appPid), uid);
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(appPid)).symLinkTarget(), binary);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return QFile::exists(loginItem()); }, 15s)) << "no login item";
    const QStringList entry = readText(loginItem()).split(u'\n');
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=\"%1\"").arg(binary))) << entry.join(u'\n').toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("TryExec=") + binary)) << entry.join(u'\n').toStdString();
    EXPECT_EQ(ownerOf(loginItem()), uid);

    // Again, while it runs: still one copy of everything, and the new start hands over and ends.
    ASSERT_NO_FATAL_FAILURE(install("again"));
    const ScriptRun second = scripts->run(as, QStringLiteral("run-app"), {}, 30s);
    EXPECT_TRUE(second.finished && second.exitCode == 0) << second.output.toStdString();
    EXPECT_EQ(instance(), appPid) << "a second application runs";

    ::kill(pid_t(appPid), SIGTERM);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return instance() == 0; }, 15s));
    appPid = 0;
    ASSERT_TRUE(TestSupport::spinUntil([&] { return app.state() == QProcess::NotRunning; }, 15s));
    const std::map<QString, QByteArray> before = snapshot(home);

    // Uninstalled: nothing of the install is left; the user's files stay as they were but for
    // the handler entry, and the login item now names a program that is gone.
    const ScriptRun removed = scripts->run(as, QStringLiteral("uninstall-app"));
    ASSERT_TRUE(removed.finished && removed.exitCode == 0) << removed.output.toStdString();
    EXPECT_TRUE(removed.output.contains(QStringLiteral("Kept: your settings"))) << removed.output.toStdString();
    EXPECT_EQ(filesUnder(stage.path()), QStringList{});
    EXPECT_EQ(handlerLines(), QStringList{});
    std::map<QString, QByteArray> after = snapshot(home);
    after.erase(QStringLiteral("/.config/mimeapps.list"));
    std::map<QString, QByteArray> kept = before;
    kept.erase(QStringLiteral("/.config/mimeapps.list"));
    EXPECT_EQ(after, kept);
    EXPECT_TRUE(after.count(QStringLiteral("/.config/Varnolet/Varnolet.json"))) << "the settings went";
    EXPECT_TRUE(QFile::exists(loginItem()));
    EXPECT_FALSE(QFile::exists(binary)) << "the login item's TryExec program is still there";

    // Installed again, the login item works again as it was.
    ASSERT_NO_FATAL_FAILURE(install("after uninstalling"));
    EXPECT_TRUE(QFileInfo(binary).isExecutable());
    EXPECT_EQ(snapshot(home).at(QStringLiteral("/.config/autostart/varnolet.desktop")),
              before.at(QStringLiteral("/.config/autostart/varnolet.desktop")));
}

INSTANTIATE_TEST_SUITE_P(SetUp, DesktopInstall,
                         testing::Values(InstallCase{"AsRoot", RunAs::root}, InstallCase{"AsAUserThroughSudo", RunAs::user},
                                         InstallCase{"AllThroughSudo", RunAs::userThroughSudo}),
                         TestSupport::CaseName());

} // namespace
