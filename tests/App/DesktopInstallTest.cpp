// `make run` and `make uninstall` on a staged root (DESTDIR), for each way a user runs them: root
// itself, a user whose system steps go through sudo, and a user who runs it all through sudo. The
// user is a throwaway account of this test's mount namespace with a session bus of its own at its
// fixed place; the application runs on the offscreen platform. Each row installs and starts from a
// terminal that closes afterwards (the start returns, the application runs on in a session of its
// own, its output in its log), installs and starts again (one copy of everything, one
// application), installs another build and starts again (the update replaces what runs),
// uninstalls (only the user's settings, keyring and login item stay, the login item inert; the
// folders the install made go, those that were there stay) and installs again (the login item
// works again).

#include "SetUpScripts.h"
#include "ThrowawayUser.h"

#include "Async.h"
#include "CaseNames.h"
#include "QtPrinters.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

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

// The regular files (or the folders) under `root`, as sorted paths from it ("/usr/local/bin/varnolet").
QStringList filesUnder(const QString& root, QDir::Filters kind = QDir::Files)
{
    QStringList files;
    QDirIterator it(root, kind | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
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

// The session a process leads or belongs to (the sixth field of its stat, after the name).
pid_t sessionOf(uint pid)
{
    const QString stat = readText(QStringLiteral("/proc/%1/stat").arg(pid));
    const QStringList fields = stat.mid(stat.lastIndexOf(u')') + 2).split(u' ');
    return fields.size() > 3 ? pid_t(fields[3].toInt()) : pid_t(-1);
}

// The processes whose program is `binary`, or was before it was replaced.
QList<uint> runningPrograms(const QString& binary)
{
    QList<uint> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const uint pid = entry.toUInt(&number);
        const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget();
        if (number && (program == binary || program == binary + QStringLiteral(" (deleted)"))) {
            found << pid;
        }
    }
    return found;
}

struct InstallCase {
    const char* name;
    RunAs as;
    // The user's mimeapps.list is a link into a dotfiles folder.
    bool linkedHandlerList;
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
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "SUDO_USER",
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
            ::kill(pid_t(appPid), SIGKILL);
        }
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            if (!bus.waitForFinished(5'000)) {
                bus.kill();
                bus.waitForFinished(5'000);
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
        // The folders it made are listed after the files (each ending in "/"), deepest first,
        // also when an earlier install made them; the one that was there before is not.
        QStringList folders = listed.filter(QRegularExpression(QStringLiteral("/$")));
        listed = listed.filter(QRegularExpression(QStringLiteral("[^/]$")));
        EXPECT_EQ(manifest, listed + folders);
        EXPECT_TRUE(folders.contains(kPrefix + QStringLiteral("/share/icons/hicolor/"))) << folders.join(u' ').toStdString();
        EXPECT_TRUE(folders.contains(QStringLiteral("/usr/share/polkit-1/actions/")));
        EXPECT_FALSE(folders.contains(kPrefix + QStringLiteral("/share/icons/")));
        EXPECT_TRUE(std::is_sorted(folders.rbegin(), folders.rend())) << folders.join(u' ').toStdString();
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

    // `make run` from a terminal that closes once it has returned.
    ScriptRun runFromTerminal() const { return scripts->run(as, QStringLiteral("run-app"), {}, 60s, true); }

    // Whether a detached application has ended (its parent, not this process, has its status:
    // the tray test checks the statuses of the same quits).
    static bool ended(uint pid)
    {
        const int process = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
        if (process < 0) {
            return errno == ESRCH;
        }
        pollfd exit{process, POLLIN, 0};
        const bool done = TestSupport::spinUntil([&] { return ::poll(&exit, 1, 0) == 1; }, 20s);
        ::close(process);
        return done;
    }

    // Asks the running application to quit, as its tray menu's Quit does; it must end with 0.
    void quit(uint pid)
    {
        session.call(QDBusMessage::createMethodCall(kServiceName, QStringLiteral("/com/tolvane/varnolet"),
                                                    QStringLiteral("com.tolvane.varnolet.Application"),
                                                    QStringLiteral("Quit")));
        EXPECT_TRUE(ended(pid)) << "Quit did not end the application";
    }

    // The dotfiles folder a linked mimeapps.list points into, with another application's entry.
    QString dotfiles() const { return home + QStringLiteral("/dotfiles"); }
    void linkHandlerList() const
    {
        ASSERT_TRUE(QDir().mkpath(dotfiles()) && QDir().mkpath(userConfig(QString())));
        QFile list(dotfiles() + QStringLiteral("/mimeapps.list"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("[Default Applications]\ntext/html=browser.desktop\n");
        list.close();
        ASSERT_TRUE(QFile::link(QStringLiteral("../dotfiles/mimeapps.list"), userConfig(QStringLiteral("mimeapps.list"))));
        for (const QString& path : {dotfiles(), list.fileName(), userConfig(QString()), userConfig(QStringLiteral("mimeapps.list"))}) {
            ASSERT_EQ(::lchown(path.toLocal8Bit().constData(), uid, uid == 0 ? 0 : user->gid()), 0);
        }
    }
    void expectLinkedHandlerList(const QStringList& handler) const
    {
        if (!GetParam().linkedHandlerList) {
            return;
        }
        EXPECT_EQ(QFileInfo(userConfig(QStringLiteral("mimeapps.list"))).symLinkTarget(),
                  dotfiles() + QStringLiteral("/mimeapps.list"))
            << "the link was replaced";
        const QStringList lines = readText(dotfiles() + QStringLiteral("/mimeapps.list")).split(u'\n');
        EXPECT_TRUE(lines.contains(QStringLiteral("text/html=browser.desktop")));
        EXPECT_EQ(lines.filter(QStringLiteral("x-scheme-handler/varnolet=")), handler);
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
    uint appPid = 0; // the running application

    static ThrowawayUser* user;
};

ThrowawayUser* DesktopInstall::user = nullptr;

TEST_P(DesktopInstall, InstallRunAgainUpdateUninstallAndInstallAgain)
{
    const QString binary = stage.path() + kBinary;
    // A folder the install uses that was there before it: the uninstall leaves it.
    ASSERT_TRUE(QDir().mkpath(stage.path() + kPrefix + QStringLiteral("/share/icons")));
    if (GetParam().linkedHandlerList) {
        ASSERT_NO_FATAL_FAILURE(linkHandlerList());
    }
    ASSERT_NO_FATAL_FAILURE(install("fresh"));
    expectLinkedHandlerList({kHandler});

    // Started as the user, from the installed program, on the user's session bus, in a session of
    // its own; the start returns once it is up and says where its log is. The first launch
    // registers the login item for the installed program.
    const ScriptRun first = runFromTerminal();
    ASSERT_TRUE(first.finished) << "the start did not return: " << first.output.toStdString();
    EXPECT_EQ(first.exitCode, 0) << first.output.toStdString();
    EXPECT_TRUE(first.output.contains(
        QStringLiteral("Varnolet is running; its log is ~/.local/state/varnolet/varnolet.log, and Quit is in its tray menu.")))
        << first.output.toStdString();
    appPid = instance();
    ASSERT_NE(appPid, 0u) << "the application is not running after its start returned";
    EXPECT_EQ(uidOf(appPid), uid);
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(appPid)).symLinkTarget(), binary);
    EXPECT_EQ(sessionOf(appPid), pid_t(appPid)) << "not in a session of its own";
    const QString log = home + QStringLiteral("/.local/state/varnolet/varnolet.log");
    EXPECT_TRUE(QFile::exists(log));
    EXPECT_EQ(ownerOf(log), uid);
    EXPECT_EQ(QFileInfo(log).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return QFile::exists(loginItem()); }, 15s)) << "no login item";
    const QStringList entry = readText(loginItem()).split(u'\n');
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=\"%1\"").arg(binary))) << entry.join(u'\n').toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("TryExec=") + binary)) << entry.join(u'\n').toStdString();
    EXPECT_EQ(ownerOf(loginItem()), uid);

    // Again, while it runs (and after its terminal closed): still one copy of everything, and the
    // new start of the same build hands over and ends, which the running one answers.
    ASSERT_NO_FATAL_FAILURE(install("again"));
    const ScriptRun second = runFromTerminal();
    EXPECT_TRUE(second.finished && second.exitCode == 0) << second.output.toStdString();
    EXPECT_TRUE(second.output.contains(QStringLiteral("Varnolet was running already and took the request")))
        << second.output.toStdString();
    EXPECT_EQ(instance(), appPid) << "a second application runs";

    // An update: another build installed over the running program (a new file, as every install
    // writes one), then started: the running one quits with 0, the new one runs in its place.
    QProcess replace;
    replace.setProcessChannelMode(QProcess::MergedChannels);
    replace.start(QStringLiteral("install"), {QStringLiteral("-m"), QStringLiteral("755"),
                                              QStringLiteral(VARNOLET_OTHER_BUILD), binary});
    ASSERT_TRUE(replace.waitForFinished(30'000) && replace.exitStatus() == QProcess::NormalExit &&
                replace.exitCode() == 0)
        << replace.readAll().toStdString();
    const ScriptRun third = runFromTerminal();
    EXPECT_TRUE(third.finished && third.exitCode == 0) << third.output.toStdString();
    EXPECT_TRUE(third.output.contains(QStringLiteral("Varnolet is running;"))) << third.output.toStdString();
    EXPECT_TRUE(ended(appPid)) << "the old build did not quit";
    const uint updated = instance();
    ASSERT_NE(updated, 0u) << "nothing runs after the update's start";
    ASSERT_NE(updated, appPid);
    appPid = updated;
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(appPid)).symLinkTarget(), binary)
        << "what runs is not the installed program";
    EXPECT_EQ(runningPrograms(binary), QList<uint>{appPid});
    EXPECT_EQ(sessionOf(appPid), pid_t(appPid));

    quit(appPid);
    appPid = 0;
    ASSERT_TRUE(TestSupport::spinUntil([&] { return instance() == 0; }, 15s));
    const std::map<QString, QByteArray> before = snapshot(home);

    // Uninstalled: nothing of the install is left, nor the folders it made; the user's files stay
    // as they were but for the handler entry, and the login item now names a program that is gone.
    const ScriptRun removed = scripts->run(as, QStringLiteral("uninstall-app"));
    ASSERT_TRUE(removed.finished && removed.exitCode == 0) << removed.output.toStdString();
    EXPECT_TRUE(removed.output.contains(QStringLiteral("Kept: your settings"))) << removed.output.toStdString();
    EXPECT_EQ(filesUnder(stage.path()), QStringList{});
    EXPECT_EQ(filesUnder(stage.path(), QDir::Dirs),
              (QStringList{QStringLiteral("/usr"), QStringLiteral("/usr/local"), QStringLiteral("/usr/local/share"),
                           QStringLiteral("/usr/local/share/icons")}));
    EXPECT_EQ(handlerLines(), QStringList{});
    expectLinkedHandlerList({});
    std::map<QString, QByteArray> after = snapshot(home);
    std::map<QString, QByteArray> kept = before;
    for (const QString& list : {QStringLiteral("/dotfiles/mimeapps.list"), QStringLiteral("/.config/mimeapps.list")}) {
        after.erase(list);
        kept.erase(list);
    }
    EXPECT_EQ(after, kept);
    EXPECT_TRUE(after.count(QStringLiteral("/.config/Varnolet/Varnolet.json"))) << "the settings went";
    EXPECT_TRUE(QFile::exists(loginItem()));
    EXPECT_FALSE(QFile::exists(binary)) << "the login item's TryExec program is still there";

    // Installed again, the login item works again as it was.
    ASSERT_NO_FATAL_FAILURE(install("after uninstalling"));
    EXPECT_TRUE(QFileInfo(binary).isExecutable());
    EXPECT_EQ(snapshot(home).at(QStringLiteral("/.config/autostart/varnolet.desktop")),
              before.at(QStringLiteral("/.config/autostart/varnolet.desktop")));
    expectLinkedHandlerList({kHandler});
}

INSTANTIATE_TEST_SUITE_P(SetUp, DesktopInstall,
                         testing::Values(InstallCase{"AsRoot", RunAs::root, false},
                                         InstallCase{"AsAUserThroughSudoWithALinkedHandlerList", RunAs::user, true},
                                         InstallCase{"AllThroughSudo", RunAs::userThroughSudo, false}),
                         TestSupport::CaseName());

} // namespace
