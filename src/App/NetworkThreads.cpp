#include "NetworkThreads.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <thread>

namespace NetworkThreads {

namespace {

// The names Qt gives them (its object names, cut to the 15 bytes a thread name holds): the
// managers' shared one and a synchronous request's own.
bool isNetworkThread(const QByteArray& name)
{
    return name.startsWith("QNetworkAccessM") || name.startsWith("Qt HTTP synchro");
}

bool anyLeft()
{
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + u'/' + task + QStringLiteral("/comm"));
        // A thread that ended between the listing and the read has no file left to open.
        if (comm.open(QIODevice::ReadOnly) && isNetworkThread(comm.readAll())) {
            return true;
        }
    }
    return false;
}

} // namespace

bool awaitEnd(std::chrono::milliseconds limit)
{
    using namespace std::chrono_literals;
    // A thread leaves /proc/self/task only once it has wholly ended; there is no event for that
    // (Qt starts its threads detached, so none can be joined), and it takes microseconds.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (anyLeft()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace NetworkThreads
