// How long a mail takes from its delivery into the Maildir of a local Dovecot to the mail watcher's
// `deliver` callback, while the watcher waits in IDLE. Dovecot announces new mail about 0.5 s after
// it lands (its fixed notify delay), so the goal is that delay plus at most 50 ms: 0.55 s.
// Measured per mail with a monotonic clock, the callback taking the time itself.

#include "Mail/MailWatcher.h"
#include "Values/Defaults.h"
#include "Values/Prefs.h"
#include "System/Secrets.h"

#include "Async.h"
#include "Dovecot.h"
#include "IMAPTestPolicy.h"
#include "TestMail.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void BM_DeliveryToCallback(benchmark::State& state)
{
    Dovecot& server = Dovecot::shared();
    server.clearInbox();
    QTemporaryDir dir;
    Defaults store(dir.filePath("prefs.json"));
    Prefs::registerDefaults(store);

    MailAccount account;
    account.id = QUuid::createUuid();
    account.label = "Bench";
    account.host = "localhost";
    account.port = server.port();
    account.user = server.user();
    Secrets::setBlocking(server.password(), account.credentialKey());

    std::size_t delivered = 0;
    std::optional<Clock::time_point> arrived;
    bool live = false;
    SourceCallbacks callbacks{
        [&](const SourceStatus& status) { live = status == SourceStatus::live(); },
        [&](const IncomingMessage&) {
            arrived = Clock::now();
            ++delivered;
        },
        {},
    };
    MailWatcher::Options options;
    options.connection = IMAPTestPolicy::factory(account.host, server.port(),
                                                 IMAPTestPolicy::make(server.caCertificates(), account.host));
    options.defaults = &store;
    CancelToken cancel;
    QCoro::Task<void> watching = MailWatcher::watch(account, callbacks, cancel, options);
    if (!TestSupport::spinUntil([&] { return live; }, 10s)) {
        state.SkipWithError("the watcher did not go live");
        return;
    }

    double longest = 0;
    int number = 0;
    for (auto _ : state) {
        // Let the watcher finish the previous cycle and enter IDLE again.
        TestSupport::spinUntil([] { return false; }, 300ms);
        const std::size_t before = delivered;
        arrived.reset();
        const Clock::time_point sent = Clock::now();
        server.deliver(TestSupport::testMail("Code", "Your code is 123456.",
                                             QStringLiteral("<%1@bench.example>").arg(++number).toLatin1()));
        if (!TestSupport::spinUntil([&] { return delivered > before; }, 10s) || !arrived) {
            state.SkipWithError("a mail did not arrive");
            break;
        }
        const double seconds = std::chrono::duration<double>(*arrived - sent).count();
        longest = std::max(longest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["longest_ms"] = longest * 1000;

    cancel.cancel();
    TestSupport::spinUntil([&] { return watching.isReady(); }, 5s);
    Secrets::removeBlocking(account.credentialKey());
}
BENCHMARK(BM_DeliveryToCallback)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

} // namespace
