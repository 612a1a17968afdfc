// One Bitwarden import of a large vault (5,000 generated items, about 3 MB, 30 % with a TOTP
// secret) through the stand-in client, against its parts measured alone: the same six commands
// run bare, and VaultCode::fromBitwarden of the list. Goals, reported as counters:
//   time_ratio   = import / (bare commands + fromBitwarden alone)        at most 1.3
//   memory_ratio = peak memory growth during the import / the list size at most 4
//                  (VmHWM after resetting it through /proc/self/clear_refs)
//   stall_ratio  = longest main-thread stall during the import / fromBitwarden alone  at most 0.2
//                  (the list is decoded off the main thread)

#include "Vault/BitwardenCLI.h"
#include "Vault/ChildProcess.h"

#include "Async.h"
#include "StallMeter.h"
#include "StandInBitwarden.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <malloc.h>

namespace {

using namespace std::chrono_literals;
using VarnoletCore::VaultCode;

constexpr int kItems = 5000;
constexpr const char* kPassword = "correct horse battery staple";
constexpr const char* kKey = "S3SSIONKEY0123456789abcdef0123456789abcdef0123456789abcdef=";

QByteArray generatedVault()
{
    QByteArray json = "[";
    for (int i = 0; i < kItems; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray id = QByteArray::number(0x10000000 + i * 7919, 16) + "-5a1e-4c3d-9b2f-" +
                              QByteArray::number(0x100000000000LL + i, 16);
        const QByteArray totp = i % 10 < 3 ? "\"otpauth://totp/Site" + n + ":user" + n +
                                                 "?secret=JBSWY3DPEHPK3PXP&issuer=Site" + n + "\""
                                           : QByteArray("null");
        json += (i ? "," : "");
        json +=
            R"({"passwordHistory":[{"lastUsedDate":"2025-03-04T05:06:07.000Z","password":"old-)" + n +
            R"(-Q7w!x9"}],"revisionDate":"2025-06-07T08:09:10.000Z","object":"item","id":")" + id +
            R"(","organizationId":null,"folderId":null,"type":1,"reprompt":0,"name":"Site )" + n +
            R"(","notes":"Recovery codes are in the safe.","favorite":false,"fields":[{"name":"PIN","value":")" +
            n +
            R"(","type":1,"linkedId":null}],)"
            R"("login":{"fido2Credentials":[],"uris":[{"match":null,"uri":"https://login.site)" +
            n + R"(.example/signin"}],"username":"user)" + n + R"(@mail.example","password":"Pw-)" + n +
            R"(-x8Kq2!zR4vT","totp":)" + totp + R"(,"passwordRevisionDate":null},"collectionIds":[]})";
    }
    json += "]";
    return json;
}

// Resident and peak resident memory of this process, in bytes.
qint64 statusField(const char* name)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name)) {
            return line.mid(static_cast<qsizetype>(strlen(name))).trimmed().split(' ').value(0).toLongLong() *
                   1024;
        }
    }
    return 0;
}

// Returns freed memory to the system first, so that what a step allocates shows in the peak.
void resetPeak()
{
    malloc_trim(0);
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

QCoro::Task<bool> importAll(std::size_t* count)
{
    const std::vector<VaultCode> codes = co_await BitwardenCLI::importCodes(SecretBuffer(QString::fromLatin1(kPassword)), SecretBuffer());
    *count = codes.size();
    co_return true;
}

// The six commands of the import, run one after another with no bridge around them.
QCoro::Task<bool> bareCommands(QString searchPath)
{
    const QStringList commands[] = {
        {"--version"}, {"status"},        {"unlock", "--passwordenv", "VARNOLET_BW_PASSWORD", "--raw"},
        {"sync"},      {"list", "items"}, {"lock"}};
    for (const QStringList& command : commands) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", searchPath);
        env.insert("VARNOLET_BW_PASSWORD", kPassword);
        env.insert("BW_SESSION", kKey);
        const QStringList arguments = QStringList{"bw"} + command + QStringList{"--nointeraction"};
        const ChildProcess::Result result =
            co_await ChildProcess::execute("/usr/bin/env", arguments, env, 120s, 3s);
        if (result.status != 0) {
            co_return false;
        }
    }
    co_return true;
}

void BM_ImportOfALargeVault(benchmark::State& state)
{
    StandInBitwarden bw;
    const QByteArray vault = generatedVault();
    bw.signIn("locked", kPassword, kKey);
    bw.write("items.json", vault);
    BitwardenCLI::Settings settings;
    settings.path = bw.searchPath();
    BitwardenCLI::setSettings(settings);

    double importMs = 0;
    double stallMs = 0;
    double growth = 0;
    std::size_t imported = 0;
    for (auto _ : state) {
        resetPeak();
        const qint64 before = statusField("VmRSS:");
        QElapsedTimer clock;
        clock.start();
        {
            const StallMeter stall;
            if (!TestSupport::await(importAll(&imported), 300s)) {
                state.SkipWithError("the import did not finish");
                return;
            }
            stallMs = stall.longestMs();
        }
        importMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        growth = static_cast<double>(statusField("VmHWM:") - before);
    }

    QElapsedTimer clock;
    clock.start();
    double bareStallMs = 0;
    {
        const StallMeter stall;
        if (!TestSupport::await(bareCommands(bw.searchPath()), 300s).value_or(false)) {
            state.SkipWithError("the bare commands failed");
            return;
        }
        bareStallMs = stall.longestMs();
    }
    const double bareMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;

    clock.restart();
    const std::vector<VaultCode> codes =
        VaultCode::fromBitwarden(std::string_view(vault.constData(), static_cast<std::size_t>(vault.size())));
    const double decodeMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    benchmark::DoNotOptimize(codes);

    state.counters["list_MB"] = static_cast<double>(vault.size()) / 1e6;
    state.counters["codes"] = static_cast<double>(imported);
    state.counters["import_ms"] = importMs;
    state.counters["bare_ms"] = bareMs;
    state.counters["decode_ms"] = decodeMs;
    state.counters["time_ratio"] = importMs / (bareMs + decodeMs);
    state.counters["memory_ratio"] = growth / static_cast<double>(vault.size());
    state.counters["stall_ms"] = stallMs;
    // The same measure while only the bare commands run: what a loaded machine alone causes.
    state.counters["bare_stall_ms"] = bareStallMs;
    state.counters["stall_ratio"] = stallMs / decodeMs;
    BitwardenCLI::setSettings({});
}

// The decoder alone, and the peak memory it adds over the text it reads.
void BM_FromBitwarden(benchmark::State& state)
{
    const QByteArray vault = generatedVault();
    const std::string_view text(vault.constData(), static_cast<std::size_t>(vault.size()));
    double growth = 0;
    for (auto _ : state) {
        resetPeak();
        const qint64 before = statusField("VmRSS:");
        const std::vector<VaultCode> codes = VaultCode::fromBitwarden(text);
        growth = std::max(growth, static_cast<double>(statusField("VmHWM:") - before));
        benchmark::DoNotOptimize(codes);
    }
    state.counters["memory_ratio"] = growth / static_cast<double>(vault.size());
}

} // namespace

BENCHMARK(BM_ImportOfALargeVault)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromBitwarden)->UseRealTime()->Unit(benchmark::kMillisecond);
