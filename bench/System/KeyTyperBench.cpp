// How fast a six-digit code is typed: through XTest into a focused line edit of this process (under
// Xvfb, via `make bench`), and through the queue alone with presses that do nothing. The pauses cap
// the rate at about 66 keys per second.

#include "System/KeyTyper.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

namespace {

const QString code = QStringLiteral("123456");

// Waits in the event loop (the typer asks its permission on the main thread, and the key events
// arrive there) with a 1 ms poll, so the wait adds little to what is measured.
template <typename Predicate>
bool spinUntil(Predicate done, std::chrono::milliseconds deadline = std::chrono::seconds(5))
{
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return done();
}

void keysPerSecond(benchmark::State& state, qint64 nanoseconds)
{
    const double keys = double(code.size()) * double(state.iterations());
    state.counters["keys_per_second"] = nanoseconds > 0 ? keys / (double(nanoseconds) / 1e9) : 0.0;
}

void SixDigitCodeIntoField(benchmark::State& state)
{
    if (QApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X11 display");
        return;
    }
    KeyTyper typer;
    QLineEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    if (!spinUntil([&] { return field.isActiveWindow() && field.hasFocus(); })) {
        state.SkipWithError("the line edit did not get the focus");
        return;
    }
    QElapsedTimer total;
    total.start();
    for (auto _ : state) {
        field.clear();
        typer.type(code, [] { return true; });
        if (!spinUntil([&] { return field.text() == code; })) {
            state.SkipWithError("the code did not arrive in the field");
            return;
        }
    }
    keysPerSecond(state, total.nsecsElapsed());
}

void SixDigitCodeQueueOnly(benchmark::State& state)
{
    KeyTyper typer;
    QElapsedTimer total;
    total.start();
    for (auto _ : state) {
        std::atomic<int> pressed{0};
        typer.type(
            code, [] { return true; }, [] { return false; }, [&](const QString&) { ++pressed; });
        // The last press is followed by its pause; a second, empty request marks the end of it.
        std::atomic<bool> finished{false};
        typer.type(
            QString(),
            [&] {
                finished = true;
                return false;
            },
            [] { return false; }, [](const QString&) {});
        if (!spinUntil([&] { return finished.load(); })) {
            state.SkipWithError("the queue did not finish");
            return;
        }
    }
    keysPerSecond(state, total.nsecsElapsed());
}

BENCHMARK(SixDigitCodeIntoField)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SixDigitCodeQueueOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
