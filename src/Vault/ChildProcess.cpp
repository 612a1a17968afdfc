#include "ChildProcess.h"

#include "System/SecretBuffer.h"

#include <QCoroSignal>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace ChildProcess {

namespace {

// The child's group, or the child alone while it has not yet made its group (the signal can come
// before the child ran setsid()).
void signalGroup(qint64 pid, int signal)
{
    if (pid <= 0) {
        return;
    }
    if (::kill(-static_cast<pid_t>(pid), signal) != 0) {
        ::kill(static_cast<pid_t>(pid), signal);
    }
}

// How often a group still alive after its child ended is looked at again, until the grace ends.
constexpr std::chrono::milliseconds kGroupLook{20};

bool groupAlive(qint64 pid)
{
    return pid > 0 && ::kill(-static_cast<pid_t>(pid), 0) == 0;
}

// The coroutine resumes inside the signals of these objects, and may end there: they are deleted
// from the event loop, never inside their own signal.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename T> using Owned = std::unique_ptr<T, DeleteLater>;

// Appends what was read. A secret output grows into a buffer of twice the room, the old one zeroed,
// rather than by a reallocation that would leave the old buffer unzeroed in freed memory; the chunk
// read is zeroed once copied.
void append(QByteArray& bytes, QByteArray chunk, Output output)
{
    if (output == Output::secret && bytes.size() + chunk.size() > bytes.capacity()) {
        QByteArray grown;
        grown.reserve(std::max(2 * bytes.capacity(), bytes.size() + chunk.size()));
        grown.append(bytes);
        SecretBuffer::wipe(bytes);
        bytes = std::move(grown);
    }
    bytes.append(chunk);
    if (output == Output::secret) {
        SecretBuffer::wipe(chunk);
    }
}

void drop(QByteArray& bytes, Output output)
{
    if (output == Output::secret) {
        SecretBuffer::wipe(bytes);
    }
    bytes = QByteArray();
}

} // namespace

QCoro::Task<Result> execute(QString program, QStringList arguments, QProcessEnvironment environment,
                            std::chrono::milliseconds timeout, std::chrono::milliseconds grace, Limits limits,
                            Output output)
{
    Owned<QProcess> process(new QProcess);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setChildProcessModifier([] { ::setsid(); });

    auto result = std::make_shared<Result>();
    // Ends the child's group: SIGTERM now, SIGKILL `grace` later. Set once the child runs.
    auto end = std::make_shared<std::function<void()>>();
    QProcess* const child = process.get();
    // Past a limit nothing more is read or kept: the output is dropped (it was not what the caller
    // expects), both channels are closed, and the group is ended, at once or as soon as it exists.
    const auto overflow = [child, result, end, output] {
        if (result->overflowed) {
            return;
        }
        result->overflowed = true;
        drop(result->out, output);
        result->err = QByteArray();
        // From the event loop: this runs inside the channel's own read notification.
        QMetaObject::invokeMethod(
            child,
            [child] {
                child->closeReadChannel(QProcess::StandardOutput);
                child->closeReadChannel(QProcess::StandardError);
            },
            Qt::QueuedConnection);
        if (*end) {
            (*end)();
        }
    };
    // Each output is read as it comes, until it passes its limit.
    const auto drain = [child, result, overflow](QByteArray Result::*kept, QByteArray (QProcess::*read)(),
                                                 qsizetype limit, Output kind) {
        return [child, result, overflow, kept, read, limit, kind] {
            if (result->overflowed) {
                return;
            }
            QByteArray& bytes = (*result).*kept;
            append(bytes, (child->*read)(), kind);
            if (bytes.size() > limit) {
                overflow();
            }
        };
    };
    QObject::connect(child, &QProcess::readyReadStandardOutput, child,
                     drain(&Result::out, &QProcess::readAllStandardOutput, limits.out, output));
    QObject::connect(child, &QProcess::readyReadStandardError, child,
                     drain(&Result::err, &QProcess::readAllStandardError, limits.err, Output::plain));

    process->start(QIODevice::ReadOnly);
    // A program that is not there fails at once; one that cannot be executed, once the fork has
    // tried.
    while (child->state() == QProcess::Starting) {
        co_await qCoro(child, &QProcess::stateChanged);
    }
    if (child->error() == QProcess::FailedToStart) {
        throw LaunchError(child->errorString());
    }
    const qint64 pid = child->processId();

    const Owned<QTimer> kill(new QTimer);
    kill->setSingleShot(true);
    QObject::connect(kill.get(), &QTimer::timeout, child, [pid] {
        if (groupAlive(pid)) {
            signalGroup(pid, SIGKILL);
        }
    });
    *end = [pid, timer = kill.get(), grace] {
        if (!timer->isActive()) {
            signalGroup(pid, SIGTERM);
            timer->start(grace);
        }
    };
    const Owned<QTimer> deadline(new QTimer);
    deadline->setSingleShot(true);
    QObject::connect(deadline.get(), &QTimer::timeout, child, [result, end] {
        result->timedOut = true;
        (*end)();
    });
    deadline->start(timeout);
    if (result->overflowed) {
        (*end)();
    }

    if (child->state() != QProcess::NotRunning) {
        co_await qCoro(child, &QProcess::finished);
    }
    deadline->stop();
    // A group member that outlived the child (it ignored SIGTERM) is still ended in time. Most
    // members end (or are reaped) a moment after the child, so the group is looked at again every
    // little while: the call does not wait out the whole grace for one that is already gone.
    const Owned<QTimer> look(new QTimer);
    look->setInterval(kGroupLook);
    look->start();
    while ((result->timedOut || result->overflowed) && kill->isActive() && groupAlive(pid)) {
        co_await qCoro(look.get(), &QTimer::timeout);
    }
    look->stop();
    kill->stop();
    *end = nullptr;

    if (!result->overflowed) {
        append(result->out, child->readAllStandardOutput(), output);
        append(result->err, child->readAllStandardError(), Output::plain);
        if (result->out.size() > limits.out || result->err.size() > limits.err) {
            result->overflowed = true;
            drop(result->out, output);
            result->err = QByteArray();
        }
    }
    result->signalled = child->exitStatus() == QProcess::CrashExit;
    result->status = child->exitCode();
    child->disconnect();
    co_return std::move(*result);
}

} // namespace ChildProcess
