// N code mails from distinct senders handed to the model at once, the way a source's catch-up hands
// over a fetched batch (oldest first, one second apart, each with its own code), with the
// application's views alive as they are while it runs: the tray icon and its label, the popover's
// content and window (closed), the recovery view and the arrival banner. Per row:
//   landing_ms     from the first hand-over to the last landing (readingsSettled)
//   handover_ms    the hand-over itself (N calls of ingest() in one go, as a source makes them)
//   longest_gap_ms the longest the main thread went without turning its event loop (a 1 ms
//                  timer's longest gap) after the hand-over, until the last landing
//   per_item_us    landing_ms over N
// Goals: landing grows linearly (20,000 in at most about 5 x the time of 4,000); no gap over 50 ms.
// Measured on the shared 8-core machine at a load of 30-56 (so gaps include waits for a core):
//   N        before: landing  longest gap     after: landing  longest gap
//   500               920 ms       828 ms              129-250 ms    39-84 ms
//   1,000           1,067 ms       760 ms              292-399 ms    44-109 ms
//   2,000           3,983 ms     3,182 ms              295-534 ms    25-46 ms
//   4,000          19,666 ms    19,434 ms              492-1,012 ms  23-82 ms
//   20,000      1,538,870 ms 1,531,980 ms            2,180-3,699 ms  51-160 ms
// (after: 2 to 5 runs each; the medians of 20,000 and 4,000, 2,705 and 717 ms, are 3.8 x apart).
// Before, each landing copied and sorted the whole list and the popover's content copied every
// item, and the readings' results, queued faster than they landed, were taken in one go.
// Runs under scripts/test-env (`make bench`).

#include "App/VarnoletApp.h"
#include "UI/Banner/Banner.h"
#include "UI/MenuBar/MenuBarPopover.h"

#include "AppModelFixture.h"
#include "StallMeter.h"

#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using namespace ModelTest;

struct Application : ModelFixture {
    void TestBody() override {}

    Application()
    {
        popover = std::make_unique<MenuBarPopover>(m());
        app = std::make_unique<VarnoletApp>(m(), *popover);
        realBanner = std::make_unique<Banner>(m());
        m().setBanner(realBanner.get());
        // The extractor compiles its patterns on first use, and the banner's window is made on its
        // first showing: both are paid here, not in the rows.
        ingest(
            codeMailFrom(QStringLiteral("Warm-up"), QStringLiteral("warm-up"), 10, QStringLiteral("111111")));
        m().dismiss(item());
    }

    ~Application() override
    {
        m().setBanner(nullptr);
        realBanner.reset();
        app.reset();
    }

    std::unique_ptr<MenuBarPopover> popover;
    std::unique_ptr<VarnoletApp> app;
    std::unique_ptr<Banner> realBanner;
};

// The longest gap between the ticks of a 1 ms timer while it runs.
void Landing(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::vector<IncomingMessage> messages;
    messages.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        IncomingMessage message =
            codeMailFrom(QStringLiteral("Service %1").arg(i), QStringLiteral("m%1").arg(i), count - i,
                         QString::number(100000 + i));
        message.senderID = QStringLiteral("security@service%1.example").arg(i);
        messages.push_back(std::move(message));
    }
    for (auto _ : state) {
        Application fixture;
        QElapsedTimer landing;
        landing.start();
        for (const IncomingMessage& message : messages) {
            fixture.m().ingest(message);
        }
        const double handover = double(landing.nsecsElapsed()) / 1e6;
        StallMeter meter;
        fixture.awaitReadings();
        const double landed = double(landing.nsecsElapsed()) / 1e6;
        const double gap = meter.longestMs();
        if (fixture.m().items().size() != std::size_t(count)) {
            state.SkipWithError("not every message became an item");
            break;
        }
        state.SetIterationTime(landed / 1000);
        state.counters["landing_ms"] = landed;
        state.counters["handover_ms"] = handover;
        state.counters["longest_gap_ms"] = gap;
        state.counters["longest_busy_ms"] = meter.longestBusyMs();
        state.counters["per_item_us"] = landed * 1000 / count;
    }
}
BENCHMARK(Landing)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
