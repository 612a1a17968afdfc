// Ratios measured within one run, so the machine's speed cancels out (20 caught items, 8 pinned
// logins, unlocked):
//   OpenOverRedraw  from the tray click to the popover drawn, over drawing the same list once more:
//                   the content is built once, not per opening (goal < 3)
//   TickOverBuild   one tick's update of the open popover's widgets over building its content anew,
//                   neither drawn (goal < 0.1); widgets_made_by_ticks must be 0
//   Memory          the process's resident set after opening the popover and showing one banner, over
//                   that of a minimal Qt tray application started by the bench (goal < 1.5; the bench
//                   process also holds Google Benchmark and the test support)

#include "App/VarnoletApp.h"
#include "UI/Banner/Banner.h"
#include "UI/MenuBar/MenuBarPopover.h"
#include "UI/MenuBar/MenuContent.h"
#include "UI/MenuBar/MenuContentWidget.h"
#include "UI/MenuBar/PopoverWindow.h"

#include "AppModelFixture.h"

#include <QApplication>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using namespace ModelTest;

struct Popover : ModelFixture {
    void TestBody() override {}

    Popover()
    {
        for (int i = 0; i < 8; ++i) {
            saved.push_back(login("login-" + std::to_string(i)));
        }
        QStringList pins;
        for (const VaultCode& code : saved) {
            pins << QString::fromStdString(code.id);
        }
        set(Prefs::Key::launcherPins, pins);
        set(Prefs::Key::autoCopy, false);
        unlock();
        for (int i = 0; i < 20; ++i) {
            m().ingest(text(QStringLiteral("t%1").arg(i), 10 + 300 * i, QStringLiteral("Your code is %1.").arg(400000 + i)));
        }
        popover = std::make_unique<MenuBarPopover>(m());
        app = std::make_unique<VarnoletApp>(m(), *popover);
        app->content().showAllOlder();
    }

    ~Popover() override { app.reset(); }

    std::unique_ptr<MenuBarPopover> popover;
    std::unique_ptr<VarnoletApp> app;
};

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

qint64 residentKB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

void OpenOverRedraw(benchmark::State& state)
{
    Popover fixture;
    PopoverWindow& window = fixture.app->popoverWindow();
    double ratio = 0;
    for (auto _ : state) {
        window.hide();
        QCoreApplication::processEvents();
        auto start = Clock::now();
        emit fixture.app->trayIcon().activated(QSystemTrayIcon::Trigger);
        if (!window.isVisible()) {
            window.open(); // the guard against the closing click
        }
        QCoreApplication::processEvents();
        window.grab();
        const double open = seconds(start);
        start = Clock::now();
        window.grab();
        const double redraw = seconds(start);
        ratio = open / redraw;
    }
    state.counters["open_over_redraw"] = ratio;
}
BENCHMARK(OpenOverRedraw)->Iterations(5)->Unit(benchmark::kMillisecond);

void TickOverBuild(benchmark::State& state)
{
    Popover fixture;
    PopoverWindow& window = fixture.app->popoverWindow();
    window.open();
    window.repaint();
    double ratio = 0;
    int made = 0;
    for (auto _ : state) {
        const int before = window.content()->widgetsMade();
        auto start = Clock::now();
        fixture.clock.advance(1000);
        fixture.m().tick();
        const double tick = seconds(start);
        made += window.content()->widgetsMade() - before;
        start = Clock::now();
        {
            MenuContentWidget fresh(fixture.app->content(), fixture.m());
        }
        const double build = seconds(start);
        ratio = tick / build;
    }
    state.counters["tick_over_build"] = ratio;
    state.counters["widgets_made_by_ticks"] = made;
}
BENCHMARK(TickOverBuild)->Iterations(5)->Unit(benchmark::kMillisecond);

void Memory(benchmark::State& state)
{
    Popover fixture;
    PopoverWindow& window = fixture.app->popoverWindow();
    Banner banner(fixture.m());
    double ratio = 0;
    for (auto _ : state) {
        window.open();
        window.repaint();
        banner.show(fixture.m().items().front().id);
        QCoreApplication::processEvents();
        const qint64 ours = residentKB();
        QProcess minimal;
        minimal.start(QStringLiteral(VARNOLET_MINIMAL_TRAY), {});
        minimal.waitForFinished(20'000);
        const qint64 theirs = QString::fromUtf8(minimal.readAllStandardOutput()).trimmed().toLongLong();
        ratio = theirs > 0 ? double(ours) / double(theirs) : 0;
        state.counters["rss_kb"] = double(ours);
        state.counters["minimal_tray_rss_kb"] = double(theirs);
    }
    state.counters["rss_over_minimal_tray"] = ratio;
}
BENCHMARK(Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
