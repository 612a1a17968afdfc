// The Sources tab with 100 accounts: one tick's refresh (every row brought in line, nothing made
// again) against building the tab afresh. The refresh is meant to cost at most a tenth of a build.

#include "UI/Settings/SourcesTabWidget.h"

#include <benchmark/benchmark.h>

namespace {

// The accounts spread over 7 domains. Every account with i % 3 == 0 fails (34 of the 100), and the
// other 66 are live.
SourcesTab::Input hundredAccounts()
{
    SourcesTab::Input input;
    input.now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    input.messagesEnabled = true;
    input.hasVault = true;
    input.importedAt = input.now.addSecs(-90000);
    for (int i = 0; i < 100; ++i) {
        MailAccount account = MailAccount::guess(QStringLiteral("user%1@example%2.org").arg(i).arg(i % 7));
        input.status.insert(account.sourceKey(), i % 3 ? SourceStatus::live()
                                                       : SourceStatus::failed(QStringLiteral("Connection reset")));
        input.accounts.push_back(account);
    }
    return input;
}

// read copies the input on every call and stamps it with *now, so the caller's `now` must outlive
// the widget. health always reports a check 70 s before that time.
SourcesTabWidget::Source source(const SourcesTab::Input& input, QDateTime* now)
{
    SourcesTabWidget::Source s;
    s.read = [input, now] {
        SourcesTab::Input copy = input;
        copy.now = *now;
        return copy;
    };
    s.health = [now](const QString&) {
        SourceHealth health;
        health.lastChecked = now->addSecs(-70);
        return health;
    };
    return s;
}

void Build(benchmark::State& state)
{
    const SourcesTab::Input input = hundredAccounts();
    QDateTime now = input.now;
    for (auto _ : state) {
        SourcesTabWidget tab(source(input, &now), {});
        benchmark::DoNotOptimize(&tab);
    }
}
BENCHMARK(Build)->Unit(benchmark::kMillisecond)->Iterations(5);

// The tab is built once, outside the loop. rebuilds() must still be 1 afterwards, meaning only the
// construction made the rows and no refresh made them again.
void Tick(benchmark::State& state)
{
    const SourcesTab::Input input = hundredAccounts();
    QDateTime now = input.now;
    SourcesTabWidget tab(source(input, &now), {});
    for (auto _ : state) {
        now = now.addSecs(1);
        tab.refresh();
    }
    if (tab.rebuilds() != 1)
        state.SkipWithError("a tick made the account rows again");
}
BENCHMARK(Tick)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
