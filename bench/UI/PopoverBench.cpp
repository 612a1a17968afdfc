// Ratios measured within one run, so the machine's speed cancels out (20 caught items, 8 pinned
// logins, unlocked); each is the median of its iterations:
//   OpenOverRedraw  from the tray click to the popover drawn, over drawing the same list once more:
//                   the content is built once, not per opening (goal <= 3). The window draws itself
//                   when it is mapped and the bench's grab draws it again, so about 2 is the floor
//   TickOverBuild   one tick's update of the open popover's widgets over building its content anew
//                   (and tearing it down), neither drawn: the drawing that follows each is not timed
//                   (goal <= 0.1); widgets_made_by_ticks must be 0
//   Memory          app_over_text_tray: the resident set of the application (bench_popover_app:
//                   started as its main does, 20 codes arrived, the banner shown, the popover open;
//                   no vault, so locked and without logins) over that of a minimal Qt tray
//                   application whose menu and popup show 20 lines of text (bench_text_tray: fonts,
//                   HarfBuzz and glyph caches loaded as in any application that draws text), all
//                   started by the bench side by side (goal <= 1.6). app_over_minimal_tray sets it
//                   against a tray icon and one empty window (bench_minimal_tray), which loads no
//                   font. bench_over_minimal_tray is this process's own figure after opening the
//                   popover and showing one banner, Google Benchmark, GoogleTest and the test
//                   fixture included. Run any child with --smaps for where its memory lies.
//                   Measured side by side (resident set, kB): bench_minimal_tray 25,200,
//                   bench_text_tray 29,700. The application: 47,300 before any memory mend, 47,700
//                   after the first ones (1.60 x the text tray); 43,800-43,900 (1.47-1.48 x the text
//                   tray, 1.74 x the minimal one) once libcrypto, libsqlite3 and libpsl open on
//                   first use, the symbols come from the mapped TrueType face instead of an inflated
//                   WOFF2 copy, and the popover keeps Qt's style-sheet, rich-text and regular-
//                   expression machinery out of memory. What it still maps beyond the text tray is
//                   its own code (2.3 MB), GIO and GLib under libsecret, ICU, Qt Network and a larger
//                   heap (fonts' glyphs, the widgets, the extractor's compiled patterns). With
//                   libcrypto linked again (Qt's TLS back-end loads it at the first mail connection
//                   or icon fetch in any case): 45,500-45,800 (1.52-1.54 x the text tray), of which
//                   libcrypto 1,450. app_pss_kb and text_tray_pss_kb give the proportional sets
//                   (about 19,000-20,000 and 10,000-11,000 kB); they move with what other processes
//                   on the machine map of the same libraries.
// Google Benchmark may warn that its library was built as DEBUG: that is Debian's libbenchmark, not
// this build.

#include "App/VarnoletApp.h"
#include "UI/Banner/Banner.h"
#include "UI/MenuBar/MenuBarPopover.h"
#include "UI/MenuBar/MenuContent.h"
#include "UI/MenuBar/MenuContentWidget.h"
#include "UI/MenuBar/PopoverWindow.h"

#include "AppModelFixture.h"
#include "ResidentSet.h"

#include <QApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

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
            ingest(text(QStringLiteral("t%1").arg(i), 10 + 300 * i,
                        QStringLiteral("Your code is %1.").arg(400000 + i)));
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Usage {
    qint64 rss = 0;
    qint64 pss = 0;
};

// What a child bench program prints: its resident and proportional sets in kB, or zeros.
Usage childKB(const QString& program)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {});
    if (!child.waitForFinished(60'000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        child.kill();
        child.waitForFinished();
        return {};
    }
    const QStringList figures = QString::fromUtf8(child.readAllStandardOutput()).simplified().split(u' ');
    return {figures.value(0).toLongLong(), figures.value(1).toLongLong()};
}

void OpenOverRedraw(benchmark::State& state)
{
    Popover fixture;
    PopoverWindow& window = fixture.app->popoverWindow();
    std::vector<double> opens;
    std::vector<double> redraws;
    std::vector<double> ratios;
    for (auto _ : state) {
        window.hide();
        QCoreApplication::processEvents();
        auto start = Clock::now();
        window.toggle(); // what a click on the tray icon does (the bench has no tray, so no icon)
        if (!window.isVisible()) {
            window.open(); // the guard against the closing click
        }
        QCoreApplication::processEvents();
        window.grab();
        const double open = seconds(start);
        start = Clock::now();
        window.grab();
        const double redraw = seconds(start);
        opens.push_back(open);
        redraws.push_back(redraw);
        ratios.push_back(open / redraw);
    }
    state.counters["open_ms"] = median(opens) * 1000;
    state.counters["redraw_ms"] = median(redraws) * 1000;
    state.counters["open_over_redraw"] = median(ratios);
}
BENCHMARK(OpenOverRedraw)->Iterations(15)->Unit(benchmark::kMillisecond);

void TickOverBuild(benchmark::State& state)
{
    Popover fixture;
    PopoverWindow& window = fixture.app->popoverWindow();
    window.open();
    window.repaint();
    // Drawing what changed (not timed) follows a tick, as in the application, and a build, whose
    // teardown would otherwise leave its freed memory for the next tick's allocator to tidy up.
    const auto draw = [&] {
        state.PauseTiming();
        QCoreApplication::processEvents();
        window.repaint();
        state.ResumeTiming();
    };
    std::vector<double> ticks;
    std::vector<double> builds;
    int made = 0;
    for (auto _ : state) {
        const int before = window.content()->widgetsMade();
        auto start = Clock::now();
        fixture.clock.advance(1000);
        fixture.m().tick();
        ticks.push_back(seconds(start));
        made += window.content()->widgetsMade() - before;
        draw();
        start = Clock::now();
        {
            MenuContentWidget fresh(fixture.app->content(), fixture.m());
        }
        builds.push_back(seconds(start));
        draw();
    }
    const double tick = median(ticks);
    const double build = median(builds);
    state.counters["tick_ms"] = tick * 1000;
    state.counters["build_ms"] = build * 1000;
    state.counters["tick_over_build"] = tick / build;
    state.counters["widgets_made_by_ticks"] = made;
}
BENCHMARK(TickOverBuild)->Iterations(15)->Unit(benchmark::kMillisecond);

void Memory(benchmark::State& state)
{
    Popover fixture;
    PopoverWindow& window = fixture.app->popoverWindow();
    Banner banner(fixture.m());
    for (auto _ : state) {
        window.open();
        window.repaint();
        banner.show(fixture.m().items().front().id);
        QCoreApplication::processEvents();
        const qint64 bench = ResidentSet::kB();
        const qint64 minimal = childKB(QStringLiteral(VARNOLET_MINIMAL_TRAY)).rss;
        const Usage text = childKB(QStringLiteral(VARNOLET_TEXT_TRAY));
        const Usage app = childKB(QStringLiteral(VARNOLET_POPOVER_APP));
        const auto over = [minimal](qint64 kB) {
            return minimal > 0 ? double(kB) / double(minimal) : 0;
        };
        state.counters["minimal_tray_rss_kb"] = double(minimal);
        state.counters["text_tray_rss_kb"] = double(text.rss);
        state.counters["text_tray_pss_kb"] = double(text.pss);
        state.counters["app_rss_kb"] = double(app.rss);
        state.counters["app_pss_kb"] = double(app.pss);
        state.counters["app_over_text_tray"] =
            app.rss > 0 && text.rss > 0 ? double(app.rss) / double(text.rss) : 0;
        state.counters["app_over_minimal_tray"] = app.rss > 0 ? over(app.rss) : 0;
        state.counters["bench_rss_kb"] = double(bench);
        state.counters["bench_over_minimal_tray"] = over(bench);
    }
}
BENCHMARK(Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
