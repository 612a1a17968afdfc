#include "LocalWatcher.h"

#include "Values/SerialQueue.h"
#include "Values/SourceTexts.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace {

// Runs the job on the main thread, without waiting for it.
void post(std::function<void()> job)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(job), Qt::QueuedConnection);
}

} // namespace

// Everything the polls touch. Owned by the watcher and, while they run, by the jobs on the queue;
// ticks hold it weakly. Apart from `stopped` it is used on the queue only (after start() set it up).
struct LocalWatcher::State {
    std::unique_ptr<LocalStore> store;
    Clock now;
    double lookback = 0;
    SourceCallbacks callbacks;
    QTimer* timer = nullptr;
    bool isOpen = false;
    std::optional<QDateTime> retryAt; // none: the distant past
    std::optional<SourceStatus> lastStatus;
    std::atomic<bool> stopped = false;

    void poll();
    void retry(const SourceStatus& status);
    void report(const SourceStatus& status);
    void postEvent(const SourceEvent& event);
    void close();
};

void LocalWatcher::State::poll()
{
    if (stopped) {
        return;
    }
    if (!isOpen) {
        const QDateTime at = now();
        if (retryAt && at < *retryAt) {
            return;
        }
        std::optional<QString> problem;
        try {
            problem = store->open(at.addMSecs(-qint64(lookback * 1000)));
        } catch (const std::exception&) {
            retry(SourceStatus::failed(SourceTexts::cannotRead(store->name())));
            return;
        }
        if (problem) {
            retry(SourceStatus::attention(*problem));
            return;
        }
        isOpen = true;
        postEvent(SourceEvent::retry(std::nullopt));
    }

    std::vector<IncomingMessage> messages;
    try {
        messages = store->newMessages();
    } catch (const std::exception&) {
        retry(SourceStatus::failed(SourceTexts::cannotRead(store->name())));
        return;
    }
    const QDateTime checked = now();
    report(SourceStatus::live());
    post([callbacks = callbacks, checked, messages = std::move(messages)] {
        if (callbacks.event) {
            callbacks.event(SourceEvent::checked(checked));
            if (!messages.empty()) {
                const auto newest =
                    std::max_element(messages.begin(), messages.end(),
                                     [](const auto& a, const auto& b) { return a.date < b.date; });
                callbacks.event(SourceEvent::message(newest->date));
            }
        }
        if (callbacks.deliver) {
            for (const IncomingMessage& message : messages) {
                callbacks.deliver(message);
            }
        }
    });
}

void LocalWatcher::State::retry(const SourceStatus& status)
{
    store->close();
    isOpen = false;
    retryAt = now().addSecs(retryDelay.count());
    postEvent(SourceEvent::retry(retryAt));
    report(status);
}

void LocalWatcher::State::report(const SourceStatus& status)
{
    if (lastStatus == status) {
        return;
    }
    lastStatus = status;
    if (callbacks.status) {
        post([callback = callbacks.status, status] { callback(status); });
    }
}

void LocalWatcher::State::postEvent(const SourceEvent& event)
{
    if (callbacks.event) {
        post([callback = callbacks.event, event] { callback(event); });
    }
}

void LocalWatcher::State::close()
{
    delete timer;
    timer = nullptr;
    store->close();
    isOpen = false;
}

LocalWatcher::LocalWatcher(std::unique_ptr<LocalStore> store, Clock now, std::chrono::milliseconds period)
    : m_state(std::make_shared<State>()),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("local-store"))), m_period(period)
{
    m_state->store = std::move(store);
    m_state->now = std::move(now);
}

LocalWatcher::~LocalWatcher()
{
    stop();
    // The last reference goes to the queue, behind the close job, so the store is released there even
    // when the close has already run; the queue lets both jobs run before its thread ends. Jobs drop
    // what they hold themselves: Qt may destroy a finished job on the thread that posted it.
    m_queue->async([state = std::move(m_state)]() mutable { state.reset(); });
    m_queue.reset();
}

void LocalWatcher::start(double lookbackSeconds, SourceCallbacks callbacks)
{
    if (m_started || m_stopped) {
        return;
    }
    m_started = true;
    m_state->lookback = lookbackSeconds;
    m_state->callbacks = std::move(callbacks);
    std::weak_ptr<State> weak = m_state;
    QObject* context = m_queue->context();
    const auto period = m_period;
    m_queue->async([weak, context, period] {
        const auto state = weak.lock();
        if (!state || state->stopped) {
            return;
        }
        state->timer = new QTimer(context);
        // Coarse, as the model's one-second tick is: Qt places both on the same boundaries, so
        // the main thread takes the poll's report in the wake-up of its tick instead of waking
        // once more for it.
        state->timer->setTimerType(Qt::CoarseTimer);
        QObject::connect(state->timer, &QTimer::timeout, state->timer, [weak] {
            if (const auto state = weak.lock()) {
                state->poll();
            }
        });
        state->timer->start(period);
        state->poll();
    });
}

void LocalWatcher::stop()
{
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    // The flag stops a tick that is already due before the close job gets its turn.
    m_state->stopped = true;
    m_queue->async([state = m_state]() mutable {
        state->close();
        state.reset();
    });
}

qint64 LocalWatcher::position() const
{
    return m_queue->sync([state = m_state] { return state->store->position(); });
}
