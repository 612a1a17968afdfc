// The main of benchmarks that need a Qt event loop: the application object first lives for the whole
// run, so queued calls, timers and sockets work inside the measured code. Widget benchmarks get a
// QApplication (VARNOLET_BENCH_WIDGETS), the others a QCoreApplication, which needs no display.
#ifdef VARNOLET_BENCH_WIDGETS
#include <QApplication>
using Application = QApplication;
#else
#include <QCoreApplication>
using Application = QCoreApplication;
#endif

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    // Google Benchmark takes its own flags out first; Qt sees what is left.
    benchmark::Initialize(&argc, argv);
    Application app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
