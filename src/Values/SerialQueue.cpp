#include "SerialQueue.h"

SerialQueue::SerialQueue(const QString& label) : m_thread(new QThread), m_worker(new QObject)
{
    m_thread->setObjectName(label);
    m_worker->moveToThread(m_thread);
    // The worker (and the timers parented to it) goes with the thread's last deferred deletions; the
    // thread object itself is deleted from the thread that made it, once it has finished.
    QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    m_thread->start();
}

SerialQueue::~SerialQueue()
{
    // Posted behind every job already queued, so they all run before the thread ends.
    QThread* thread = m_thread;
    QMetaObject::invokeMethod(
        m_worker, [thread] { thread->quit(); }, Qt::QueuedConnection);
}

void SerialQueue::async(std::function<void()> job)
{
    QMetaObject::invokeMethod(m_worker, std::move(job), Qt::QueuedConnection);
}

bool SerialQueue::isCurrent() const
{
    return QThread::currentThread() == m_thread;
}
