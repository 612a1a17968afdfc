#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <optional>
#include <type_traits>

// A serial work queue for blocking database and file work: one thread with a worker object that runs
// posted jobs one after another, in the order they were posted. Timers parented to `context()` tick
// on the queue's thread, and ticks that come while a job runs are merged into one.
//
// Destroying the queue never waits: jobs already posted still run, then the thread ends and cleans
// up after itself. Use from any thread.
class SerialQueue {
public:
    explicit SerialQueue(const QString& label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Posts the job. Once it has run, Qt may destroy the job object on the posting thread, so a job
    // that must release what it captured on the queue (a store, a handle) resets it itself.
    void async(std::function<void()> job);

    // Runs the job on the queue and waits for its result. On the queue's own thread the job runs at
    // once. Never call it from the main thread where the job may be slow.
    template <typename Job> std::invoke_result_t<Job> sync(Job job)
    {
        using Result = std::invoke_result_t<Job>;
        if (isCurrent()) {
            return job();
        }
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(m_worker, std::move(job), Qt::BlockingQueuedConnection);
        } else {
            std::optional<Result> result;
            QMetaObject::invokeMethod(
                m_worker, [&] { result.emplace(job()); }, Qt::BlockingQueuedConnection);
            return std::move(*result);
        }
    }

    // True on the queue's thread.
    bool isCurrent() const;

    // An object living on the queue's thread, as parent and context of timers.
    QObject* context() const { return m_worker; }

private:
    QThread* m_thread;
    QObject* m_worker;
};
