#pragma once

// Runs a coroutine to its end inside a local event loop, with a deadline, so an asynchronous test
// fails instead of hanging when the code under test never resumes.

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <optional>
#include <type_traits>

namespace TestSupport {

// Spins the event loop until `done()` holds or the deadline passes; returns done().
template <typename Predicate>
bool spinUntil(Predicate done, std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
    if (!done()) {
        poll.start();
        loop.exec();
    }
    return done();
}

// The task's value, or nothing when it did not finish before the deadline.
template <typename T>
std::optional<T> await(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    auto result = std::make_shared<std::optional<T>>();
    QEventLoop loop;
    QCoro::connect(std::move(task), &loop, [result, &loop](T value) {
        *result = std::move(value);
        loop.quit();
    });
    if (!*result) {
        QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return *result;
}

// For tasks without a value: true when it finished before the deadline.
inline bool awaitVoid(QCoro::Task<void> task, std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    auto finished = std::make_shared<bool>(false);
    QEventLoop loop;
    QCoro::connect(std::move(task), &loop, [finished, &loop]() {
        *finished = true;
        loop.quit();
    });
    if (!*finished) {
        QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return *finished;
}

} // namespace TestSupport
