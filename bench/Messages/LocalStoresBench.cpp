// Idle cost of the two local sources: a Messages database and an Apple Mail index of 200,000 rows
// each, with nothing new arriving. Measured twice: one poll of each open store (CPU time per poll),
// and both watchers polling at their real rate of once a second on their own threads (CPU time of
// the whole process per second of wall time; the goal is under 0.1 % of one core).
//
// Also the first query on a large database: opening a Messages store on a chat.db of a million
// messages, warm and with the file dropped from the page cache, with and without the date index.
// Each statement's budget of SQLite CPU time must stay at least ten times what that costs
// (budget_ratio, against the CPU column).

#include "Mail/AppleMailStore.h"
#include "Messages/LocalWatcher.h"
#include "Messages/MessagesStore.h"

#include "Async.h"
#include "SQLiteFile.h"
#include "SourceSchemas.h"
#include "TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace {

constexpr int rows = 200'000;
const QDateTime now = QDateTime::currentDateTimeUtc();

// The user's files of a home folder with both databases filled, made once for the whole run.
class Databases {
public:
    static Databases& shared()
    {
        static Databases databases;
        return databases;
    }

private:
    Databases()
    {
        SQLiteFile chat(MessagesStore::dbPath());
        chat.exec("PRAGMA journal_mode=WAL;");
        chat.exec(TestSupport::messagesSchema);
        chat.exec("CREATE INDEX message_idx_date ON message(date);"
                  "INSERT INTO handle (id) VALUES ('+15551234567');");
        chat.exec("BEGIN");
        const qint64 start = MessagesStore::nanoseconds(now.addDays(-400));
        for (int i = 0; i < rows; ++i) {
            chat.exec(
                "INSERT INTO message (guid, text, date, handle_id, is_from_me) VALUES (?1, ?2, ?3, 1, ?4)",
                {QString("guid-%1").arg(i), QString("Your verification code is %1. Do not share it.").arg(i),
                 start + qint64(i) * 150'000'000'000, qint64(i % 3 == 0)});
        }
        chat.exec("COMMIT");

        SQLiteFile index(AppleMailStore::rootPath() + "/V10/MailData/Envelope Index");
        index.exec("PRAGMA journal_mode=WAL;");
        index.exec(TestSupport::envelopeIndexSchema);
        index.exec("CREATE INDEX date_index ON messages(date_received);"
                   "INSERT INTO mailboxes (url) VALUES ('imap://ACCOUNT/INBOX'), ('imap://ACCOUNT/Archive');"
                   "INSERT INTO addresses (address, comment) VALUES ('no-reply@acme.example', 'Acme');");
        index.exec("BEGIN");
        for (int i = 0; i < rows; ++i) {
            index.exec("INSERT INTO subjects (subject) VALUES (?1)", {QString("Your code %1").arg(i)});
            index.exec("INSERT INTO summaries (summary) VALUES (?1)", {QString("Use %1 to sign in").arg(i)});
            index.exec(
                "INSERT INTO messages (date_received, sender, subject_prefix, subject, summary, mailbox, "
                "deleted) VALUES (?1, 1, '', ?2, ?2, ?3, 0)",
                {now.addDays(-400).toSecsSinceEpoch() + qint64(i) * 150, qint64(i + 1), qint64(1 + i % 2)});
        }
        index.exec("COMMIT");
    }

    TempHome m_home;
};

// One poll of an open store that finds nothing new: the queries of the read, on a warm handle.
template <typename Store> void BM_IdlePoll(benchmark::State& state)
{
    Databases::shared();
    Store store;
    if (store.open(now.addDays(-7))) {
        state.SkipWithError("the store did not open");
        return;
    }
    while (!store.newMessages().empty()) {
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.newMessages());
    }
}
BENCHMARK_TEMPLATE(BM_IdlePoll, MessagesStore)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_IdlePoll, AppleMailStore)->Unit(benchmark::kMicrosecond);

double threadCPUSeconds()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

// A chat.db of a million messages, one every 30 s over the last year, with or without the date
// index Messages keeps; made once per kind for the whole run.
QString largeChatDB(bool dateIndex)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(dateIndex ? "indexed.db" : "plain.db");
    if (!QFile::exists(path)) {
        SQLiteFile chat(path);
        chat.exec(TestSupport::messagesSchema);
        chat.exec("INSERT INTO handle (id) VALUES ('+15551234567');");
        chat.exec("WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r WHERE i < 999999)"
                  " INSERT INTO message (guid, text, attributedBody, date, handle_id, is_from_me)"
                  " SELECT 'guid-' || i, 'Your verification code is ' || i || '. Do not share it.',"
                  " randomblob(200), ?1 + i * 30000000000, 1, i % 3 = 0 FROM r",
                  {MessagesStore::nanoseconds(now.addDays(-366))});
        if (dateIndex) {
            chat.exec("CREATE INDEX message_idx_date ON message(date);");
        }
    }
    return path;
}

// Opens the store on the large database with a window that begins before its first message, so
// the open query goes through every row (the slowest first query there is). Cold: the file's pages
// are dropped from the page cache before each open.
void BM_OpenLargeMessages(benchmark::State& state)
{
    const bool dateIndex = state.range(0) != 0;
    const bool cold = state.range(1) != 0;
    const QString path = largeChatDB(dateIndex);
    double spent = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
            state.ResumeTiming();
        }
        MessagesStore store(QStringLiteral("Messages"), path);
        const double cpu = threadCPUSeconds();
        if (store.open(now.addDays(-400))) {
            state.SkipWithError("the store did not open");
            return;
        }
        spent = std::max(spent, threadCPUSeconds() - cpu);
        benchmark::DoNotOptimize(store.position());
    }
    const double budget = double(SQLiteReader::statementBudget.count()) / 1000;
    state.counters["budget_s"] = budget;
    state.counters["budget_ratio"] = spent > 0 ? budget / spent : 0; // against the costliest open
}
BENCHMARK(BM_OpenLargeMessages)
    ->ArgNames({"date_index", "cold"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Which of the two watchers poll their real store; the others poll an empty one.
enum Stores { both, messagesOnly, mailOnly, neither };

// A store that never has anything: what the watchers cost without any database work.
class EmptyStore : public LocalStore {
public:
    QString name() const override { return "Empty"; }
    qint64 position() const override { return 0; }
    std::optional<QString> open(const QDateTime&) override { return std::nullopt; }
    std::vector<IncomingMessage> newMessages() override { return {}; }
    void close() override {}
};

// The scheduler's exact run time of every thread of the process.
double processCPUSeconds()
{
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

// Both watchers at their real rate, as the application runs them, for `seconds` of wall time once
// both are live and have worked off the lookback window.
void BM_WatchersIdle(benchmark::State& state)
{
    Databases::shared();
    const int seconds = int(state.range(0));
    std::atomic<int> checks = 0;
    auto callbacks = [&] {
        return SourceCallbacks{[](const SourceStatus&) {}, [](const IncomingMessage&) {},
                               [&](const SourceEvent& event) {
                                   checks += event.kind() == SourceEvent::Case::checked;
                               }};
    };
    for (auto _ : state) {
        const Stores stores = Stores(state.range(1));
        LocalWatcher messages(stores == both || stores == messagesOnly
                                  ? std::unique_ptr<LocalStore>(std::make_unique<MessagesStore>())
                                  : std::make_unique<EmptyStore>());
        LocalWatcher mail(stores == both || stores == mailOnly
                              ? std::unique_ptr<LocalStore>(std::make_unique<AppleMailStore>())
                              : std::make_unique<EmptyStore>());
        messages.start(7 * 86400.0, callbacks());
        mail.start(7 * 86400.0, callbacks());
        if (!TestSupport::spinUntil([&] { return checks >= 4; }, std::chrono::seconds(30))) {
            state.SkipWithError("the watchers did not go live");
            return;
        }
        const int before = checks;
        const double cpu = processCPUSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop idle; // one timer, so the main thread itself adds no wake-ups of its own
        QTimer::singleShot(std::chrono::seconds(seconds), &idle, &QEventLoop::quit);
        idle.exec();
        const double cpuSeconds = processCPUSeconds() - cpu;
        const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
        const int polls = checks - before;
        state.counters["polls"] = polls;
        state.counters["cpu_us_per_poll"] = polls ? cpuSeconds * 1e6 / polls : 0;
        state.counters["core_percent"] = 100 * cpuSeconds / wallSeconds;
    }
}
BENCHMARK(BM_WatchersIdle)
    ->ArgNames({"seconds", "stores"})
    ->Args({20, both})
    ->Args({20, messagesOnly})
    ->Args({20, mailOnly})
    ->Args({20, neither})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
