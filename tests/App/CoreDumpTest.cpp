// The real binary keeps its memory to itself: started under `ulimit -c unlimited` and crashed with
// SIGSEGV, it leaves no core file, and while it runs it is not dumpable (its private /proc entries,
// such as mem, belong to root, so no other process of the user can attach to it or read its memory). An
// ordinary program started and crashed the same way, beside it, shows that the test would see a core and a
// dumpable process: without that, a missing core would prove nothing.
//
// As root the programs run as "nobody", so the owner of their /proc/<pid>/mem tells dumpable
// (nobody) from not dumpable (root).

#include "VarnoletProcess.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

constexpr uid_t nobody = 65534;

QByteArray fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where the kernel writes cores: a file relative to the crashing process's working folder, unless
// the pattern pipes them to a handler or names an absolute path.
bool coresGoToTheWorkingFolder()
{
    const QByteArray pattern = fileText("/proc/sys/kernel/core_pattern").trimmed();
    return !pattern.isEmpty() && !pattern.startsWith('|') && !pattern.startsWith('/');
}

// "Max core file size" of /proc/<pid>/limits: its soft and hard values.
QByteArray coreLimit(qint64 pid)
{
    for (const QByteArray& line : fileText(QStringLiteral("/proc/%1/limits").arg(pid)).split('\n')) {
        if (line.startsWith("Max core file size")) {
            const QList<QByteArray> values = line.mid(26).simplified().split(' ');
            return values.size() >= 2 ? values[0] + ' ' + values[1] : line;
        }
    }
    return "<none>";
}

struct Observed {
    uid_t procOwner = uid_t(-1);
    QByteArray coreLimit;
    bool statusReadableByOthers = false;
    bool crashed = false;
    QStringList cores;
};

// Starts `command` under `ulimit -c unlimited` in `folder` (as nobody when this is root), waits
// until it runs as `name` (and, when `guarded`, until its start-up has put the guard in place: a
// core taken later would hold what it has read), looks at it through /proc, crashes it with SIGSEGV
// and lists the cores left in the folder.
Observed crash(const QString& folder, const QString& name, const QStringList& command, bool guarded)
{
    QStringList arguments{"-c", "ulimit -c unlimited && exec \"$0\" \"$@\""};
    arguments += command;
    QString program = QStringLiteral("sh");
    if (geteuid() == 0) {
        arguments.prepend(program);
        arguments = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + arguments;
        program = QStringLiteral("setpriv");
    }
    QProcess process;
    process.setProcessEnvironment(varnoletEnvironment());
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    Observed observed;
    if (!process.waitForStarted(10'000)) {
        return observed;
    }
    const qint64 pid = process.processId();
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    for (int i = 0; i < 500 && fileText(proc + "/comm").trimmed() != name.toUtf8(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(fileText(proc + "/comm").trimmed(), name.toUtf8());
    // The folder itself keeps the process's owner; the entries only its owner may read do not.
    const auto procOwner = [&] {
        struct stat info {};
        return stat(QFile::encodeName(proc + "/mem").constData(), &info) == 0 ? info.st_uid : uid_t(-1);
    };
    for (int i = 0; guarded && i < 1000 && (procOwner() != 0 || coreLimit(pid) != "0 0"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    observed.procOwner = procOwner();
    struct stat status {};
    observed.statusReadableByOthers =
        stat(QFile::encodeName(proc + "/status").constData(), &status) == 0 && (status.st_mode & S_IROTH);
    observed.coreLimit = coreLimit(pid);
    kill(pid_t(pid), SIGSEGV);
    process.waitForFinished(10'000);
    observed.crashed = process.exitStatus() == QProcess::CrashExit && process.exitCode() == SIGSEGV;
    observed.cores = QDir(folder).entryList({"core*"}, QDir::Files);
    return observed;
}

TEST(CoreDumps, TheProgramLeavesNoCoreAndCannotBeAttachedTo)
{
    TempHome home;
    const uid_t runner = geteuid() == 0 ? nobody : geteuid();
    const struct {
        const char* name;
        QString comm;
        QStringList command;
        bool guarded;
    } cases[] = {
        // Runs for three seconds and more: it waits for the Messages watcher's position to settle.
        {"varnolet --probe-messages", "varnolet", {varnoletBinary(), "--probe-messages"}, true},
        {"an ordinary program", "sleep", {"sleep", "30"}, false},
    };
    for (const auto& row : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        // The crashing program, as nobody, must be able to write its core here, and to look at home.
        ASSERT_EQ(chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);
        ASSERT_EQ(chmod(QFile::encodeName(home.path()).constData(), 0777), 0);
        const Observed observed = crash(folder.path(), row.comm, row.command, row.guarded);
        EXPECT_TRUE(observed.crashed) << row.name;
        EXPECT_EQ(observed.procOwner, row.guarded ? 0 : runner) << row.name;
        EXPECT_EQ(observed.coreLimit, row.guarded ? "0 0" : "unlimited unlimited") << row.name;
        // polkit reads its subject's status (uid) and stat (start time): they stay readable.
        EXPECT_TRUE(observed.statusReadableByOthers) << row.name;
        if (coresGoToTheWorkingFolder()) {
            EXPECT_EQ(observed.cores.isEmpty(), row.guarded)
                << row.name << ": " << observed.cores.join(' ').toStdString();
        }
    }
    if (!coresGoToTheWorkingFolder()) {
        GTEST_SKIP()
            << "kernel.core_pattern does not write cores to the working folder; checked the limits only";
    }
}

} // namespace
