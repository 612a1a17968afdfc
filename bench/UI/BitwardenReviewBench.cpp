// The Bitwarden sheet's review of a large import through the stand-in client, at 200, 2,000 and
// 20,000 logins: from "Review Import" to the review drawn. The first import (/0: every login new)
// and a refresh (/1: the same logins saved already, every tenth under an older name). Per size:
//   review_ms    the whole way, the client's commands included
//   stall_ms     the longest gap between the ticks of a 1 ms timer meanwhile (goal: at most 100)
//   busy_ms      the most processor time the main thread spent between two ticks: the work that
//                stalled it, without the waits for a processor that a loaded machine adds to stall_ms
//   peak_MB      the process's resident peak (VmHWM, reset before the import)
//   added_MB     that peak less the resident set just before the import (goal: a few tens of MB)
//   widgets      the widgets the sheet holds once the review is drawn
//   render_ms    drawing the review once more, alone (the difference and the list)
//   bridge_stall_ms, bridge_busy_ms
//                the same two while the bridge alone imports the same vault, with no sheet: the part
//                of them that is not the sheet's
//   save_stall_ms, save_busy_ms
//                the same two from "Save Changes" to the sheet closed (the model over an in-memory
//                store: what the application does with the codes, not the keyring)
// Runs under scripts/test-env.

#include "UI/Settings/BitwardenSheetWidget.h"

#include "Vault/BitwardenCLI.h"

#include "AppModelFixture.h"
#include "Async.h"
#include "StallMeter.h"
#include "StandInBitwarden.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <malloc.h>

namespace {

using namespace std::chrono_literals;

// The model over recording services that the sheet's tests use; no test of its own.
struct Model : ModelTest::ModelFixture {
    void TestBody() override {}
};

// `older`: every tenth login under the name it had before.
QByteArray logins(int count, bool older = false)
{
    QByteArray json = "[";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        json += (i ? "," : "");
        const QByteArray name = (older && i % 10 == 0 ? "Old site " : "Site ") + n;
        json += R"({"object":"item","id":"item-)" + n + R"(","type":1,"name":")" + name +
                R"(","login":{"uris":[{"match":null,"uri":"https://login.site)" + n +
                R"(.example/signin"}],"username":"user)" + n + R"(@mail.example","password":"Pw-)" + n +
                R"(","totp":"otpauth://totp/Site)" + n + R"(?secret=JBSWY3DPEHPK3PXP"}})";
    }
    json += "]";
    return json;
}

qint64 statusKB(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(qsizetype(strlen(name))).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Freed memory back to the system first, so that the peak shows what the import itself takes.
void resetPeak()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QCoro::Task<std::size_t> importAll()
{
    const std::vector<VarnoletCore::VaultCode> codes =
        co_await BitwardenCLI::importCodes(SecretBuffer(QStringLiteral("correct horse")), SecretBuffer());
    co_return codes.size();
}

void BM_ReviewOfALargeImport(benchmark::State& state)
{
    const int count = int(state.range(0));
    StandInBitwarden bw;
    bw.write("items.json", logins(count));
    bw.signIn("locked");
    BitwardenCLI::Settings settings;
    settings.path = bw.searchPath();
    BitwardenCLI::setSettings(settings);
    Model model;
    if (state.range(1)) {
        const QByteArray saved = logins(count, true);
        model.saved = VarnoletCore::VaultCode::fromBitwarden(std::string_view(saved.constData(), std::size_t(saved.size())));
    }
    model.unlock();

    double reviewMs = 0, stallMs = 0, peakMB = 0, addedMB = 0, widgets = 0, saveStallMs = 0, renderMs = 0, busyMs = 0, saveBusyMs = 0;
    for (auto _ : state) {
        BitwardenSheetWidget sheet(model.m());
        sheet.show();
        if (!TestSupport::spinUntil([&] { return sheet.presenter().status && !sheet.presenter().working; }, 20s)) {
            state.SkipWithError("the client's status never came");
            break;
        }
        const QString password = QStringLiteral("correct horse");
        sheet.secretField()->setText(password);
        emit sheet.secretField()->textEdited(password);
        QCoreApplication::processEvents();
        resetPeak();
        const qint64 before = statusKB("VmRSS:");
        QElapsedTimer clock;
        clock.start();
        {
            const StallMeter stall;
            sheet.importCodes();
            if (!TestSupport::spinUntil([&] { return sheet.presenter().pending && !sheet.importing(); }, 300s)) {
                state.SkipWithError("the review never came");
                break;
            }
            // Drawn as the user sees it: the queued showing of the new parts, then a paint.
            QCoreApplication::processEvents();
            sheet.grab();
            stallMs = stall.longestMs();
            busyMs = stall.longestBusyMs();
        }
        reviewMs = double(clock.nsecsElapsed()) / 1e6;
        peakMB = double(statusKB("VmHWM:")) / 1024;
        addedMB = double(statusKB("VmHWM:") - before) / 1024;
        widgets = double(sheet.findChildren<QWidget*>().size());
        if (sheet.presenter().pending->size() != std::size_t(count)) {
            state.SkipWithError("the import lost logins");
            break;
        }
        clock.restart();
        sheet.render();
        renderMs = double(clock.nsecsElapsed()) / 1e6;
        const StallMeter stall;
        sheet.save();
        if (!TestSupport::spinUntil([&] { return sheet.result() == QDialog::Accepted && model.saved.size() == std::size_t(count); }, 300s)) {
            state.SkipWithError("the codes were not saved");
            break;
        }
        saveStallMs = stall.longestMs();
        saveBusyMs = stall.longestBusyMs();
    }
    double bridgeStallMs = 0, bridgeBusyMs = 0;
    {
        const StallMeter stall;
        const std::optional<std::size_t> imported = TestSupport::await(importAll(), 300s);
        bridgeStallMs = stall.longestMs();
        bridgeBusyMs = stall.longestBusyMs();
        if (imported != std::size_t(count))
            state.SkipWithError("the bridge alone lost logins");
    }
    state.counters["bridge_stall_ms"] = bridgeStallMs;
    state.counters["bridge_busy_ms"] = bridgeBusyMs;
    state.counters["review_ms"] = reviewMs;
    state.counters["stall_ms"] = stallMs;
    state.counters["busy_ms"] = busyMs;
    state.counters["peak_MB"] = peakMB;
    state.counters["added_MB"] = addedMB;
    state.counters["widgets"] = widgets;
    state.counters["render_ms"] = renderMs;
    state.counters["save_stall_ms"] = saveStallMs;
    state.counters["save_busy_ms"] = saveBusyMs;
    BitwardenCLI::setSettings({});
}

} // namespace

BENCHMARK(BM_ReviewOfALargeImport)
    ->ArgsProduct({{200, 2000, 20000}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
