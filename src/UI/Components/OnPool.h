#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

// Runs `work` on `pool` (Qt's global thread pool unless named) and gives its result as a future, which
// a coroutine on the main thread awaits (QCoro resumes it there). `work` must own what it reads: it is
// copied to the pool.
template <typename Work>
QFuture<std::invoke_result_t<Work>> onPool(Work work, QThreadPool* pool = QThreadPool::globalInstance())
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    pool->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}
