// What one second of the open settings window costs: the model's tick announces a change, and every
// tab brings its rows in line with its presenter. The goal is a refresh of at most 5 % of building the
// window (run with `make bench`, on the test display or offscreen); `refresh_to_build` reports it.

#include "UI/Settings/SettingsView.h"

#include "Model/AppModel.h"
#include "Values/Prefs.h"

#include "RecordingBanner.h"
#include "RecordingClipboard.h"
#include "RecordingDesktop.h"
#include "RecordingHotkeys.h"
#include "RecordingKeyTyper.h"
#include "RecordingMonitor.h"
#include "RecordingPopover.h"
#include "RecordingSound.h"
#include "RecordingSystemEvents.h"
#include "SettledModel.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The clock lambda returns this object's `now`, so the model reads the time that tick() advances.
// The object must therefore stay in place once built. schedule drops all work, so nothing runs
// between measured steps.
struct BenchModel {
    BenchModel()
    {
        model = std::make_unique<AppModel>(AppModel::Services{
            .defaults = defaults,
            .vaultSession = session,
            .monitor = monitor,
            .clipboard = clipboard,
            .keyTyper = typer,
            .hotkeys = hotkeys,
            .systemEvents = events,
            .sound = sound,
            .beep = beep,
            .desktop = desktop,
            .clock = [this] { return now; },
            .schedule = [](std::chrono::milliseconds, AppModel::Work) {},
            .banner = &banner,
            .popover = &popover,
        });
        // Twenty messages with distinct IDs, so the tabs have rows to refresh. For example, i = 3
        // gives code 100003, sender "+15550103" and a date 33 s before now.
        for (int i = 0; i < 20; ++i) {
            IncomingMessage message;
            message.text = QStringLiteral("Your verification code is %1.").arg(100000 + i);
            message.senderID = QStringLiteral("+1555010%1").arg(i);
            message.sourceKey = QStringLiteral("messages");
            message.sourceLabel = QStringLiteral("Messages");
            message.date = now.addSecs(-30 - i);
            message.messageID = QString::number(i);
            model->ingest(message);
        }
        TestSupport::settle(*model);
    }

    // Declaration order is construction order: folder exists before defaults uses its path. model,
    // declared last, is destroyed first, before the services it refers to.
    QTemporaryDir folder;
    Defaults defaults{folder.filePath(QStringLiteral("Varnolet.json"))};
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'718'000'000, Qt::UTC);
    VaultSession session{VaultSession::Operations{}};
    RecordingMonitor monitor;
    RecordingClipboard clipboard;
    RecordingKeyTyper typer;
    RecordingHotkeys hotkeys;
    RecordingSystemEvents events;
    RecordingSound sound;
    RecordingBeep beep;
    RecordingDesktop desktop;
    RecordingBanner banner;
    RecordingPopover popover;
    std::unique_ptr<AppModel> model;
};

// WA_DontShowOnScreen lets show() run polish and layout without mapping a window, on the test
// display or offscreen.
std::unique_ptr<SettingsView> build(BenchModel& bench)
{
    auto window = std::make_unique<SettingsView>(*bench.model, GeneralTabPresenter::Services{true, {}});
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    return window;
}

// The clock moves one second before the tick, so the model sees time pass just as it would in one
// real second.
void tick(BenchModel& bench)
{
    bench.now = bench.now.addSecs(1);
    bench.model->tick();
}

// The returned window is destroyed at the end of each statement, so each measured build includes
// tearing the window down.
void BuildSettingsWindow(benchmark::State& state)
{
    BenchModel bench;
    for (auto _ : state) {
        benchmark::DoNotOptimize(build(bench));
    }
}

// The window is built once outside the loop, so only the ticks are timed.
void TickRefreshOfOpenWindow(benchmark::State& state)
{
    BenchModel bench;
    const auto window = build(bench);
    for (auto _ : state) {
        tick(bench);
    }
}

// Both in one run, so the ratio compares like with like.
void RefreshToBuildRatio(benchmark::State& state)
{
    BenchModel bench;
    constexpr int rounds = 20;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<SettingsView> window;
        // Each assignment destroys the previous window, leaving the last one open, so the ticks
        // below refresh a live window. Destruction falls within the build time.
        for (int i = 0; i < rounds; ++i) {
            window = build(bench);
        }
        const double building = double(timer.nsecsElapsed()) / rounds;
        timer.restart();
        for (int i = 0; i < rounds; ++i) {
            tick(bench);
        }
        const double refreshing = double(timer.nsecsElapsed()) / rounds;
        // Example: 40 ms per build and 1.5 ms per tick give 0.0375, which is within the 5 % goal,
        // so within_goal is 1. Each iteration overwrites both counters.
        state.counters["refresh_to_build"] = refreshing / building;
        state.counters["within_goal"] = refreshing <= 0.05 * building ? 1 : 0;
    }
}

BENCHMARK(BuildSettingsWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(TickRefreshOfOpenWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(RefreshToBuildRatio)->Iterations(3);

} // namespace
