// The .env import of a large file, and what it does to the application's one keyring worker.
//
// BM_Import: EnvImport::importCredentials over a file of N addresses (a quarter of them users of
// listed accounts, in another letter case; the rest new), its keyring writes going to an in-memory
// keyring, so that only the import's own work is timed. The time should grow with N, not with N².
//
// BM_ReadDuringImport: the application's path, Credentials::importEnv, the import running as one
// job on the keyring's worker (its writes to an in-memory keyring), and a password read of the real
// keyring asked for just after it: the time until that read is answered. Needs the keyring of
// scripts/test-env.

#include "Mail/EnvImport.h"
#include "Model/Credentials.h"
#include "System/Secrets.h"

#include "Async.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Items held in memory; the worker and the caller may both reach it.
struct MemoryKeyring {
    std::mutex lock;
    QHash<QString, QString> items;

    EnvImport::Keyring keyring()
    {
        return {
            [this](const QString& value, const QString& key) {
                const std::lock_guard<std::mutex> hold(lock);
                items.insert(key, value);
            },
            [this](const QString& key) -> std::optional<QString> {
                const std::lock_guard<std::mutex> hold(lock);
                const auto found = items.constFind(key);
                return found == items.constEnd() ? std::nullopt : std::optional<QString>(*found);
            },
            [this](const QString& key) {
                const std::lock_guard<std::mutex> hold(lock);
                items.remove(key);
            },
        };
    }
};

// A .env file of `count` addresses and the accounts already listed: every fourth address is the
// user of a listed account, written in upper case in the file.
struct Fixture {
    QTemporaryDir dir;
    QString path;
    std::vector<MailAccount> listed;

    explicit Fixture(int count)
    {
        path = dir.filePath(QStringLiteral("large.env"));
        QByteArray text;
        for (int i = 0; i < count; ++i) {
            const QString user = QStringLiteral("user%1@example%2.org").arg(i).arg(i % 97);
            if (i % 4 == 0) {
                listed.push_back(MailAccount::guess(user));
            }
            const QString written = i % 4 == 0 ? user.toUpper() : user;
            text += QStringLiteral("A%1_USER=%2\nA%1_PASS=password-%1\n").arg(i).arg(written).toUtf8();
        }
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text);
        }
    }
};

void BM_Import(benchmark::State& state)
{
    const Fixture fixture(int(state.range(0)));
    for (auto _ : state) {
        MemoryKeyring memory;
        std::vector<MailAccount> accounts = fixture.listed;
        const int count = EnvImport::importCredentials(fixture.path, accounts, memory.keyring());
        benchmark::DoNotOptimize(count);
        if (count != state.range(0)) {
            state.SkipWithError("not every password was stored");
            break;
        }
    }
    state.counters["addresses"] = double(state.range(0));
}

QCoro::Task<void> readInto(QString key, std::optional<QString>* value, Clock::time_point* answered)
{
    QCoro::Task<std::optional<QString>> reading = Secrets::read(std::move(key));
    *value = co_await reading;
    *answered = Clock::now();
}

QCoro::Task<void> importInto(Credentials* credentials, QString path, std::vector<MailAccount> accounts, bool* done)
{
    QCoro::Task<EnvImport::Imported> importing = credentials->importEnv(std::move(path), std::move(accounts));
    const EnvImport::Imported imported = co_await importing;
    benchmark::DoNotOptimize(imported.count);
    *done = true;
}

void BM_ReadDuringImport(benchmark::State& state)
{
    const Fixture fixture(int(state.range(0)));
    const QString key = QStringLiteral("bench-%1@imap.example.org").arg(QUuid::createUuid().toString(QUuid::Id128));
    if (!TestSupport::awaitVoid(Secrets::set(QStringLiteral("app password"), key))) {
        state.SkipWithError("the keyring did not store the password");
        return;
    }
    double longest = 0;
    for (auto _ : state) {
        MemoryKeyring memory;
        Credentials::Keyring keyring;
        keyring.blocking = memory.keyring();
        Credentials credentials(keyring);
        bool imported = false;
        std::optional<QString> value;
        Clock::time_point answered;
        QCoro::Task<void> importing = importInto(&credentials, fixture.path, fixture.listed, &imported);
        const Clock::time_point asked = Clock::now();
        QCoro::Task<void> reading = readInto(key, &value, &answered);
        if (!TestSupport::spinUntil([&] { return imported && reading.isReady(); }, 3600s) || value != "app password") {
            state.SkipWithError("the read or the import did not end");
            break;
        }
        const double seconds = std::chrono::duration<double>(answered - asked).count();
        longest = std::max(longest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["addresses"] = double(state.range(0));
    state.counters["longest_read_s"] = longest;
    TestSupport::awaitVoid(Secrets::remove(key));
}

} // namespace

BENCHMARK(BM_Import)->Arg(2'000)->Arg(8'000)->Arg(32'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadDuringImport)
    ->Arg(2'000)
    ->Arg(8'000)
    ->Arg(32'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
