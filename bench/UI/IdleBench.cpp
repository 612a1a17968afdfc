// What the application costs the processor while nobody touches it, on the application itself
// (bench_popover_app --scene ..., started as its main does, in a process of its own): the share of
// one core it used over a window, from the utime and stime of /proc/<pid>/stat (in clock ticks)
// and, finer, the run time of its threads from /proc/<pid>/task/*/schedstat, and the context
// switches a second of all its threads. One child per scene:
//   PopoverOpen  six rings: three 10-minute codes and three 30-second vault codes (goal <= 1 %)
//   BannerOnly   one banner shown, the popover closed (goal <= 0.5 %)
//   NoWindow     nothing shown, Messages on, 20 items (goal <= 0.1 %)
// The vault codes need an unlock: the child runs in a mount namespace of its own whose system bus
// socket is a private bus on which this bench plays polkit's authority (root only; otherwise the
// popover shows the three codes alone and vault_rings says 0).
//
// Measured under scripts/test-env (Xvfb, no compositor) on a shared 8-core machine, cpu_percent_run,
// before the rings' half-pixel rule and the hidden views' catching up, and then on a quiet machine
// (three runs) once the Messages source skips an unchanged chat.db and its poll shares the tick's
// wake-ups:
//   PopoverOpen  8.4 %, 1,380 switches/s  ->  0.48-0.50 %, 106-110 switches/s
//   BannerOnly   0.42 %, 15 switches/s    ->  0.12-0.14 %, 6-7 switches/s
//   NoWindow     0.42 %, 3 switches/s     ->  0.031-0.054 %, 2.5 switches/s
// On a loaded machine the last figure wanders with the other work (0.19-0.25 % were seen once).

#include "PrivateBus.h"
#include "StandInAuthority.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <optional>

namespace {

using namespace std::chrono_literals;

struct Usage {
    double cpuSeconds = 0;     // utime + stime
    double runSeconds = 0;     // the threads' run time
    qint64 switches = 0;       // voluntary and involuntary, every thread
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Usage usage(qint64 pid)
{
    Usage out;
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    // The command name may hold spaces: the fields start after its closing parenthesis.
    const QByteArray stat = readAll(proc + QStringLiteral("/stat"));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double tick = double(sysconf(_SC_CLK_TCK));
    if (fields.size() > 12) {
        // utime and stime are the 14th and 15th fields, the 12th and 13th after the name.
        out.cpuSeconds = double(fields[11].toLongLong() + fields[12].toLongLong()) / tick;
    }
    const QStringList tasks = QDir(proc + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        const QString folder = proc + QStringLiteral("/task/") + task;
        out.runSeconds += double(readAll(folder + QStringLiteral("/schedstat")).split(' ').value(0).toLongLong()) / 1e9;
        for (const QByteArray& line : readAll(folder + QStringLiteral("/status")).split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:")) {
                out.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
        }
    }
    return out;
}

void wait(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitForLine(QProcess& child, const QByteArray& line, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end && child.state() == QProcess::Running) {
        if (child.canReadLine() && child.readLine().trimmed() == line) {
            return true;
        }
        wait(20ms);
    }
    return false;
}

// The authority on a private bus, where a root child finds the system bus.
struct Authority {
    PrivateBus bus;
    StandInAuthority authority;
    bool serving = geteuid() == 0 && !bus.address().isEmpty() &&
                   authority.serveOn(bus.address(), QStringLiteral("idle-bench-authority"));

    ~Authority() { QDBusConnection::disconnectFromBus(QStringLiteral("idle-bench-authority")); }

    QString socket() const { return bus.address().section(u',', 0, 0).section(u'=', 1); }
};

void Scene(benchmark::State& state, const char* scene, std::chrono::milliseconds window)
{
    std::optional<Authority> authority;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString program = QStringLiteral(VARNOLET_POPOVER_APP);
    const QStringList arguments{QStringLiteral("--scene"), QString::fromLatin1(scene)};
    if (QByteArrayView(scene) == "popover") {
        authority.emplace();
    }
    if (authority && authority->serving) {
        child.start(QStringLiteral("unshare"),
                    QStringList{"--mount", "--propagation", "private", "sh", "-c",
                                "mount -t tmpfs tmpfs /run/dbus && : > /run/dbus/system_bus_socket && "
                                "mount --bind \"$0\" /run/dbus/system_bus_socket && exec \"$@\"",
                                authority->socket(), program} +
                        arguments);
    } else {
        child.start(program, arguments);
    }
    if (!child.waitForStarted(10'000) || !waitForLine(child, "ready", 60s)) {
        state.SkipWithError("the application did not set its scene up");
        child.kill();
        child.waitForFinished();
        return;
    }
    for (auto _ : state) {
        wait(2s); // the arrival's animations end
        const Usage before = usage(child.processId());
        wait(window);
        const Usage after = usage(child.processId());
        const double elapsed = std::chrono::duration<double>(after.at - before.at).count();
        state.counters["cpu_percent_stat"] = 100 * (after.cpuSeconds - before.cpuSeconds) / elapsed;
        state.counters["cpu_percent_run"] = 100 * (after.runSeconds - before.runSeconds) / elapsed;
        state.counters["switches_per_s"] = double(after.switches - before.switches) / elapsed;
        state.counters["window_s"] = elapsed;
    }
    if (authority) {
        state.counters["vault_rings"] = authority->authority.checks.empty() ? 0 : 3;
    }
    child.terminate();
    if (!child.waitForFinished(5000)) {
        child.kill();
        child.waitForFinished();
    }
}

void PopoverOpen(benchmark::State& state)
{
    Scene(state, "popover", 10s);
}
BENCHMARK(PopoverOpen)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BannerOnly(benchmark::State& state)
{
    // The banner hides itself some 25 s after its code arrived.
    Scene(state, "banner", 10s);
}
BENCHMARK(BannerOnly)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void NoWindow(benchmark::State& state)
{
    Scene(state, "idle", 20s);
}
BENCHMARK(NoWindow)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
